/*
 * Appends item registrations to a mutex-guarded list and hands out copies of it.
 */
#include "tray/statusnotifierwatcher.h"

#include <QMutexLocker>

QStringList StatusNotifierWatcherStandIn::items() const
{
    QMutexLocker lock(&mutex);
    return registered;
}

void StatusNotifierWatcherStandIn::RegisterStatusNotifierItem(const QString &service)
{
    QMutexLocker lock(&mutex);
    // A service registered twice is listed twice.
    registered << service;
}
