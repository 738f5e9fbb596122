/*
 * Takes the first non-empty choice of override, environment and temp folder, and creates it if
 * needed. Only the override is shared state.
 */
#include "platform/system/runtimedir.h"

#include <QDir>
#include <QMutex>

#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {
QMutex sMutex;
QString sOverride;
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
        dir = QDir::tempPath() + QStringLiteral("/palvento-runtime-%1").arg(uint(getuid()));
    if (!QDir(dir).exists()) {
        // mkpath leaves the mode to the umask, so it is narrowed to the owner afterwards.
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
