/*
 * Works out where public settings are written and which machine-wide folders are read. Each call
 * looks at the override first, then at the environment and the disk again, so a changed variable
 * or a new shared folder counts from the next call. The mutex guards the overrides only.
 */
#include "platform/folders/publicfolder.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>

namespace platform {

namespace {
QMutex sMutex;
QString sOverride;
bool sMachineOverridden = false;
QStringList sMachineOverride;

// The folder installers used to create group-writable for every user.
const char kSharedFolder[] = "/var/lib/palvento/public";
} // namespace

QString publicFolder()
{
    {
        QMutexLocker lock(&sMutex);
        if (!sOverride.isEmpty())
            return sOverride;
    }
    const QString env = QString::fromLocal8Bit(qgetenv("PALVENTO_PUBLIC_DIR"));
    if (!env.isEmpty())
        return env;
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

void setPublicFolderOverride(const QString &folder)
{
    QMutexLocker lock(&sMutex);
    sOverride = folder;
}

QStringList machinePublicFolders()
{
    {
        QMutexLocker lock(&sMutex);
        // Flag and list are set together under the lock.
        if (sMachineOverridden)
            return sMachineOverride;
    }
    QStringList folders;
    if (QFileInfo(QString::fromLatin1(kSharedFolder)).isDir())
        folders << QString::fromLatin1(kSharedFolder);
    // $XDG_CONFIG_DIRS (/etc/xdg): the first entry of the list is the user's own folder.
    const QString own = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // With the user's ~/.config first and /etc/xdg after it, only /etc/xdg is added; a repeated
    // folder keeps its first place. These folders are not checked for existence.
    for (const QString &dir : QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation)) {
        if (dir != own && !folders.contains(dir))
            folders << dir;
    }
    return folders;
}

void setMachinePublicFoldersOverride(const QStringList &folders)
{
    QMutexLocker lock(&sMutex);
    sMachineOverridden = !folders.isEmpty();
    sMachineOverride = folders;
}

} // namespace platform
