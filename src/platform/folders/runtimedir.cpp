#include "platform/folders/runtimedir.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QMutex>
#include <QStandardPaths>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcRuntimeDir, "palvento.platform.runtimedir")

namespace platform {

namespace {
QMutex sMutex;
QString sOverride;

// The folder decided on, and what it was decided from: asked again with the same
// session folder and temp folder, the answer is the same without looking again.
struct Decision
{
    bool made = false;
    QString session;
    QString temp;
    QString folder;
};
Decision sDecision;

// What failed, as the system says it (taken before logging may change errno).
QByteArray lastError() { return QByteArray(std::strerror(errno)); }

// A real folder (not a symlink) of this user that nobody else may enter.
bool isPrivateFolder(const QByteArray &path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()
           && (st.st_mode & 07777) == 0700;
}

// mkdir with exactly 0700, whatever the umask.
bool makeFolder(const QByteArray &path)
{
    return ::mkdir(path.constData(), 0700) == 0 && ::chmod(path.constData(), 0700) == 0;
}

// Makes folder a private folder and says why not where it cannot. What stands
// there and is not one is removed first when it is ours; another user's entry is
// refused.
bool makePrivateFolder(const QString &folder)
{
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), 0700) == 0) {
        if (::chmod(path.constData(), 0700) == 0 && isPrivateFolder(path))
            return true;
    } else if (errno != EEXIST) {
        const QByteArray error = lastError();
        qCWarning(lcRuntimeDir) << "runtime folder" << folder << "cannot be made:" << error.constData();
        return false;
    } else if (isPrivateFolder(path)) {
        return true;
    }
    struct stat st;
    if (::lstat(path.constData(), &st) != 0) {
        const QByteArray error = lastError();
        qCWarning(lcRuntimeDir) << "runtime folder" << folder << "cannot be examined:" << error.constData();
        return false;
    }
    if (st.st_uid != ::getuid() && ::getuid() != 0) {
        qCWarning(lcRuntimeDir) << "runtime folder" << folder << "belongs to someone else; not used";
        return false;
    }
    // Others may have put things in it: start again with an empty folder.
    const bool removed = S_ISDIR(st.st_mode) ? QDir(folder).removeRecursively() : ::unlink(path.constData()) == 0;
    if (!removed) {
        qCWarning(lcRuntimeDir) << "runtime folder" << folder << "was not private and cannot be removed; not used";
        return false;
    }
    if (!makeFolder(path) || !isPrivateFolder(path)) {
        const QByteArray error = lastError();
        qCWarning(lcRuntimeDir) << "runtime folder" << folder << "was not private and cannot be made again:"
                                << error.constData();
        return false;
    }
    qCWarning(lcRuntimeDir) << "runtime folder" << folder << "was not private; made again";
    return true;
}

QString fallbackFolder(const QString &temp)
{
    const QString name = QStringLiteral("palvento-runtime-%1").arg(uint(::getuid()));
    const QString inTemp = temp + QLatin1Char('/') + name;
    if (makePrivateFolder(inTemp))
        return inTemp;
    // The temp entry cannot be used: a folder in the user's own cache.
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

Decision decide(const QString &session, const QString &temp)
{
    Decision d{true, session, temp, session};
    // The session's folder is the session's to keep; one that is missing is made.
    if (!session.isEmpty()) {
        const QByteArray path = QFile::encodeName(session);
        if (QFileInfo(session).isDir()
            || (QDir().mkpath(session) && ::chmod(path.constData(), 0700) == 0 && isPrivateFolder(path))) {
            qCInfo(lcRuntimeDir) << "runtime folder" << session << "used";
            return d;
        }
        const QByteArray error = lastError();
        qCWarning(lcRuntimeDir) << "runtime folder" << session << "(XDG_RUNTIME_DIR) cannot be made:" << error.constData();
    }
    d.folder = fallbackFolder(temp);
    qCInfo(lcRuntimeDir) << "runtime folder" << d.folder << "used";
    return d;
}
} // namespace

QString runtimeDir()
{
    QMutexLocker lock(&sMutex);
    if (!sOverride.isEmpty())
        return sOverride;
    const QString session = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
    const QString temp = QDir::tempPath();
    if (!sDecision.made || sDecision.session != session || sDecision.temp != temp)
        sDecision = decide(session, temp);
    return sDecision.folder;
}

void setRuntimeDirOverride(const QString &folder)
{
    QMutexLocker lock(&sMutex);
    sOverride = folder;
    sDecision = Decision();
}

} // namespace platform
