/*
 * Turns two logind signals from the system bus into sessionLocked() and aboutToSuspend(). The
 * constructor subscribes the two private slots, which then emit the events, and sessionEvents()
 * picks the source the process uses.
 */
#include "platform/session/sessionevents.h"

#include "platform/backends.h"

#include <QDBusConnection>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcSessionEvents, "palvento.platform.session")

namespace platform {

namespace {
const char kLogin1[] = "org.freedesktop.login1";
} // namespace

LogindSessionEvents::LogindSessionEvents(QObject *parent) : SessionEvents(parent)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        qCDebug(lcSessionEvents) << "no system bus: lock and suspend are not reported";
        return;
    }
    // Slots are matched by their text at run time, so a renamed slot or a changed parameter still
    // compiles but no longer receives the signal.
    const bool sleep = bus.connect(QLatin1String(kLogin1), QStringLiteral("/org/freedesktop/login1"),
                                   QStringLiteral("org.freedesktop.login1.Manager"),
                                   QStringLiteral("PrepareForSleep"), this, SLOT(onPrepareForSleep(bool)));
    // "auto" is the session this process belongs to.
    const bool lock = bus.connect(QLatin1String(kLogin1), QStringLiteral("/org/freedesktop/login1/session/auto"),
                                  QStringLiteral("org.freedesktop.login1.Session"), QStringLiteral("Lock"), this,
                                  SLOT(onLock()));
    // The two subscriptions are independent, and one is enough to count as listening.
    mListening = sleep || lock;
    qCDebug(lcSessionEvents) << "logind suspend signal" << sleep << "lock signal" << lock;
}

void LogindSessionEvents::onPrepareForSleep(bool start)
{
    qCDebug(lcSessionEvents) << "PrepareForSleep" << start;
    // logind sends this signal with true before the sleep and with false after waking; the second
    // is only logged.
    if (start)
        emit aboutToSuspend();
}

void LogindSessionEvents::onLock()
{
    qCDebug(lcSessionEvents) << "session Lock";
    emit sessionLocked();
}

SessionEvents *sessionEvents()
{
    if (SessionEvents *installed = backends()->sessionEvents)
        return installed;
    // Never deleted. It belongs to the thread of the first call that gets here, and that thread
    // needs a running event loop for the slots to be called.
    static LogindSessionEvents *logind = new LogindSessionEvents;
    return logind;
}

} // namespace platform
