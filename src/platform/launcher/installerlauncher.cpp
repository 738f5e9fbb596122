/*
 * Records installer requests in call order, repeats included, in a mutex-guarded list that can be
 * copied out or cleared.
 */
#include "platform/launcher/installerlauncher.h"

#include <QLoggingCategory>
#include <QMutex>

Q_LOGGING_CATEGORY(lcInstaller, "pc.platform.installer")

namespace platform {

namespace {
QMutex sMutex;
QStringList sRequested;
} // namespace

void openInstaller(const QString &path)
{
    {
        QMutexLocker lock(&sMutex);
        sRequested.append(path);
    }
    qCInfo(lcInstaller) << "installer" << path
                        << "not started: its components are built in on this platform, nothing to install";
}

QStringList requestedInstallers()
{
    QMutexLocker lock(&sMutex);
    // The copy is made before the lock is released, so the caller can go through it without
    // locking.
    return sRequested;
}

void clearRequestedInstallers()
{
    QMutexLocker lock(&sMutex);
    sRequested.clear();
}

} // namespace platform
