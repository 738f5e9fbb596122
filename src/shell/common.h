#pragma once
// Small helpers shared by several subsystems. They keep no state between calls.

#include "platform/windowhandle.h"

#include <QString>

// Printf-style trace into the log at debug level; the text is cut at 4094 characters.
void debugPrintf(const char *format, ...) __attribute__((format(printf, 1, 2)));

// The stored playback volume ("/other/volume" of settings.ini), 100 by default.
int readVolumeSetting();

// True when the whole text is one dotted IPv4 address.
bool isIpAddress(const QString &text);

// True when no listening TCP socket of another process holds the port.
bool isPortAvailable(int port, int ownProcessId);

// The program's log folder; its parent, the client's data folder, is created
// when missing and kept private (shell/privatefiles.h).
QString getLogDirPath();
// Start-up pass over the client's own files in its data folder (the settings,
// the connection history, the update settings, the "Get Logs" archives and
// the legacy log and dump files) and
// everything in its log folder: files an older version left readable by
// others become owner-only; the three settings files are made so from their
// creation. Nothing else of the folder (what the user saved there) is touched.
// Returns how many existing files it restricted.
int makeClientFilesPrivate();

// Shows and raises a top-level window; returns 0 when the handle names no window.
int bringWindowToFront(platform::WindowHandle window, bool stayOnTop);

// The install folder record that the driver installer reads.
void saveInstallPath(const QString &folder);
QString readInstallPath();

