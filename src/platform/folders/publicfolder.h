#pragma once
#include <QString>
#include <QStringList>

namespace platform {

// The public settings live in two layers. An ordinary account can write neither
// /var/lib nor /etc, so what the program writes goes to a folder of the user's
// own, and what an administrator sets for the whole machine is only read.

// The user's folder for the public settings' writes: $PALVENTO_PUBLIC_DIR when
// set, else the generic data folder (~/.local/share; the media layer uses its
// VornixClient folder too).
QString publicFolder();

// Tests use a folder of their own; empty restores the default.
void setPublicFolderOverride(const QString &folder);

// The machine-wide folders, read only, the first that holds the file wins:
// /var/lib/palvento/public when it exists, then each folder of $XDG_CONFIG_DIRS
// (/etc/xdg).
QStringList machinePublicFolders();

// Tests name folders of their own; an empty list restores the default.
void setMachinePublicFoldersOverride(const QStringList &folders);

} // namespace platform
