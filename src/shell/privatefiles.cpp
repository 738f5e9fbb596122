#include "shell/privatefiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryFile>

namespace {
constexpr QFile::Permissions kFolderRights = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
constexpr QFile::Permissions kFileRights = QFile::ReadOwner | QFile::WriteOwner;
} // namespace

bool makePrivateDir(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QString target = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // The missing folders, innermost first; each is restricted as soon as it exists.
    QStringList missing;
    for (QString at = target; !QFileInfo::exists(at);) {
        missing.prepend(at);
        const QString parent = QFileInfo(at).absolutePath();
        if (parent == at)
            break;
        at = parent;
    }
    for (const QString &folder : qAsConst(missing)) {
        if (!QDir().mkdir(folder) && !QFileInfo(folder).isDir())
            return false;
        QFile::setPermissions(folder, kFolderRights);
    }
    return QFileInfo(target).isDir() && QFile::setPermissions(target, kFolderRights);
}

bool makePrivateFile(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    if (!info.exists()) {
        if (!QFileInfo(info.absolutePath()).isDir() && !makePrivateDir(info.absolutePath()))
            return false;
        // A temporary file is made 0600; renamed into place it never had wider rights.
        QTemporaryFile fresh(info.absoluteFilePath() + QStringLiteral(".XXXXXX"));
        if (!fresh.open())
            return false;
        fresh.close();
        if (fresh.rename(info.absoluteFilePath()))
            fresh.setAutoRemove(false);
        // Else another writer made it meanwhile: the temporary goes, the file is restricted below.
    }
    return QFile::setPermissions(path, kFileRights);
}
