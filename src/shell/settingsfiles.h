#pragma once
// The client's settings files, each named here once. Their names and folders are
// where every earlier version kept the user's settings (and where administrators
// put the public file), so they never change: a new setting goes into one of them.

#include <QString>
#include <QStringList>

enum class SettingsFile {
    Palvento, // Palvento.ini: client name, hot keys, connection history, receiving-service keys
    Settings, // settings.ini: volume, encoding and the other switches, API port, portal token
    Vornix,   // Vornix.ini: the update service, skipped version, casting frame rate
};

namespace settingsfiles {

// The client's own folder (~/.local/share/PalventoClient with the XDG defaults).
QString dataFolder();
// The file's name in that folder, e.g. "settings.ini".
QString fileName(SettingsFile file);
// The file's whole path.
QString path(SettingsFile file);
// Every settings file's name, for start-up's owner-only pass.
QStringList fileNames();
// Makes the file owner-only (shell/privatefiles.h), creating it empty when missing,
// so every later write keeps those rights.
bool makePrivate(SettingsFile file);

// The public settings file under one public folder (platform/folders/publicfolder.h):
// <folder>/VornixClient/Palvento.ini. It keeps the rights the folder gives it.
QString publicFile(const QString &publicFolder);

} // namespace settingsfiles
