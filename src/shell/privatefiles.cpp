#include "shell/privatefiles.h"

#include "platform/folders/owneronly.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryFile>

namespace {
constexpr QFile::Permissions kFolderRights = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
// QFileInfo also reports the owner's rights as the current user's.
constexpr QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;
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
    // Through the opened file: a link put at the name is refused, never followed.
    return platform::restrictFileToOwner(path);
}

int makeExistingFilesPrivate(const QString &folder, const QStringList &nameFilters, bool withSubfolders)
{
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return 0;
    // Links are neither followed into other folders nor restricted (QDir::System lists
    // the broken ones too, so that they are seen and skipped like the others).
    QDirIterator it(folder, nameFilters, QDir::Files | QDir::Hidden | QDir::System,
                    withSubfolders ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
    int restricted = 0;
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo &info = it.fileInfo();
        if (info.isSymLink() || !info.isFile() || (info.permissions() & ~kOwnerOnly) == 0)
            continue;
        if (platform::restrictFileToOwner(path))
            ++restricted;
    }
    return restricted;
}
