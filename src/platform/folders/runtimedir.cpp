#include "platform/folders/runtimedir.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QMutex>
#include <QStandardPaths>

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcRuntimeDir, "palvento.platform.runtimedir")

namespace platform {

namespace {
QMutex sMutex;
QString sOverride;

// A real folder (not a symlink) of this user that nobody else may enter.
bool isPrivateFolder(const QByteArray &path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()
           && (st.st_mode & 07777) == 0700;
}

// Makes path a private folder. What stands there and is not one is removed
// first when it is ours; anything else (another user's entry) is refused.
bool makePrivateFolder(const QString &folder)
{
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), 0700) == 0 || errno == EEXIST) {
        if (isPrivateFolder(path))
            return true;
    }
    struct stat st;
    if (::lstat(path.constData(), &st) == 0) {
        if (st.st_uid != ::getuid() && ::getuid() != 0) {
            qCWarning(lcRuntimeDir) << "runtime folder" << folder << "belongs to someone else; not used";
            return false;
        }
        // Others may have put things in it: start again with an empty folder.
        qCWarning(lcRuntimeDir) << "runtime folder" << folder << "was not private; made again";
        if (S_ISDIR(st.st_mode))
            QDir(folder).removeRecursively();
        else
            ::unlink(path.constData());
        if (::mkdir(path.constData(), 0700) != 0)
            return false;
    }
    return isPrivateFolder(path);
}

QString fallbackFolder()
{
    const QString name = QStringLiteral("palvento-runtime-%1").arg(uint(::getuid()));
    const QString inTemp = QDir::tempPath() + QLatin1Char('/') + name;
    if (makePrivateFolder(inTemp))
        return inTemp;
    // The temp entry is taken by someone else: a folder in the user's own cache.
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (!cache.isEmpty() && QDir().mkpath(cache)) {
        const QString inCache = cache + QLatin1Char('/') + name;
        if (makePrivateFolder(inCache))
            return inCache;
    }
    // Last resort: a fresh private folder (later starts will not share it).
    QByteArray templ = QFile::encodeName(inTemp + QStringLiteral("-XXXXXX"));
    if (::mkdtemp(templ.data()))
        return QFile::decodeName(templ);
    qCCritical(lcRuntimeDir) << "no private runtime folder could be made";
    return inTemp;
}
} // namespace

QString runtimeDir()
{
    QString dir;
    {
        QMutexLocker lock(&sMutex);
        dir = sOverride;
    }
    if (dir.isEmpty())
        dir = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
    if (dir.isEmpty())
        return fallbackFolder();
    if (!QDir(dir).exists()) {
        QDir().mkpath(dir);
        ::chmod(QFile::encodeName(dir).constData(), 0700);
    }
    return dir;
}

void setRuntimeDirOverride(const QString &folder)
{
    QMutexLocker lock(&sMutex);
    sOverride = folder;
}

} // namespace platform
