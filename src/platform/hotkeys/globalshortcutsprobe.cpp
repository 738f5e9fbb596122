/*
 * Finds out whether the desktop portal's global shortcuts can be used, by reading the interface's
 * version and then opening a trial session. probeGlobalShortcuts() hands an OfferProbe to the
 * context's thread, where start(), openSession() and onResponse() follow one another; answers,
 * errors and timeouts meet in finish(), which reports one GlobalShortcutsOffer and deletes the
 * probe. askGlobalShortcutsVersion() waits for that report in a local event loop, and
 * globalShortcutsVersion() keeps the result for the life of the process.
 */
#include "platform/hotkeys/globalshortcutsprobe.h"

#include "platform/hotkeys/hotkeyslog.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QEventLoop>
#include <QFileInfo>
#include <QPointer>
#include <QRandomGenerator>
#include <QSemaphore>
#include <QThread>
#include <QTimer>

#include <memory>

namespace platform {

namespace {
// Long enough for a portal that is started on demand, short enough that a desktop
// that never answers holds up the first window only briefly.
constexpr int kProbeTimeoutMs = 3000;

const QString kPortalObject = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kShortcuts = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

// Whether this process has a session bus to ask: without one, connecting would try
// to start a bus of its own (D-Bus autolaunch) just to find no portal there.
bool sessionBusKnown()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // Looks for the user bus's usual socket, e.g. /run/user/1000/bus. The emptiness test comes
    // first because an unset variable would make the path "/bus".
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

bool isTimeout(const QDBusError &e)
{
    // Qt reports a missing answer under several error types. Other errors, such as an unknown
    // service, are answers in themselves and do not count as a timeout.
    return e.type() == QDBusError::NoReply || e.type() == QDBusError::Timeout
           || e.type() == QDBusError::TimedOut;
}

// One probe: the version, then a session; ends itself after telling its callback.
class OfferProbe : public QObject
{
    Q_OBJECT
public:
    OfferProbe(const QString &service, int timeoutMs, std::function<void(const GlobalShortcutsOffer &)> done)
        : m_service(service), m_timeoutMs(timeoutMs), m_done(std::move(done)), m_timer(this)
    {
        m_timer.setSingleShot(true);
        // Bounds the wait for the session's Response; the version call before it relies on the
        // timeout given to asyncCall().
        connect(&m_timer, &QTimer::timeout, this, [this] {
            m_offer.timedOut = true;
            finish(QStringLiteral("CreateSession had no answer in time"));
        });
    }

    void start()
    {
        // The order matters: sessionBus() itself opens the connection, so sessionBusKnown() has to
        // rule out a missing bus first.
        if (!sessionBusKnown() || !QDBusConnection::sessionBus().isConnected()) {
            finish(QStringLiteral("no session bus"));
            return;
        }
        QDBusMessage get = QDBusMessage::createMethodCall(m_service, kPortalObject,
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
        get << kShortcuts << QStringLiteral("version");
        auto *w = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(get, m_timeoutMs), this);
        connect(w, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
            call->deleteLater();
            // A reply of another type than a variant shows up as an error here as well.
            const QDBusPendingReply<QDBusVariant> reply = *call;
            if (reply.isError()) {
                m_offer.timedOut = isTimeout(reply.error());
                finish(reply.error().name() + QStringLiteral(" ") + reply.error().message());
                return;
            }
            // toUInt() gives 0 for a value that is no number, so the next test covers that case
            // too.
            m_offer.version = reply.value().variant().toUInt();
            if (m_offer.version == 0) {
                finish(QStringLiteral("version 0"));
                return;
            }
            openSession();
        });
    }

private slots:
    void onResponse(uint code, const QVariantMap &results)
    {
        m_timer.stop();
        unsubscribe();
        if (code != 0) {
            finish(QStringLiteral("the desktop opened no session (response %1)").arg(code));
            return;
        }
        // Code 0 settles the question, even if no handle came with it; the handle is needed just
        // to close the session again.
        m_offer.sessionOpens = true;
        const QVariant handle = results.value(QStringLiteral("session_handle"));
        const QString session =
            handle.canConvert<QDBusObjectPath>() ? handle.value<QDBusObjectPath>().path() : handle.toString();
        // Only a question: the session is dropped at once, whatever the portal replies.
        if (!session.isEmpty())
            QDBusConnection::sessionBus().send(QDBusMessage::createMethodCall(
                m_service, session, QStringLiteral("org.freedesktop.portal.Session"), QStringLiteral("Close")));
        finish(QString());
    }

private:
    void openSession()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        const quint32 nonce = QRandomGenerator::global()->generate();
        const QString token = QStringLiteral("palvento_probe_%1").arg(nonce);
        QString sender = bus.baseService();
        sender.remove(0, 1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        // For the bus name ":1.42" and the nonce 7 the path ends in
        // "/request/1_42/palvento_probe_7".
        m_requestPath = QStringLiteral("%1/request/%2/%3").arg(kPortalObject, sender, token);
        // Subscribed before the call: the answer may come before its reply.
        bus.connect(m_service, m_requestPath, QStringLiteral("org.freedesktop.portal.Request"),
                    QStringLiteral("Response"), this, SLOT(onResponse(uint, QVariantMap)));
        QDBusMessage create = QDBusMessage::createMethodCall(m_service, kPortalObject, kShortcuts,
                                                             QStringLiteral("CreateSession"));
        create << QVariantMap{{QStringLiteral("handle_token"), token},
                              {QStringLiteral("session_handle_token"), QStringLiteral("palvento_probe_s%1").arg(nonce)}};
        // Started before the call, so one span of timeoutMs covers both the reply and the
        // Response.
        m_timer.start(m_timeoutMs);
        auto *w = new QDBusPendingCallWatcher(bus.asyncCall(create, m_timeoutMs), this);
        connect(w, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
            call->deleteLater();
            const QDBusPendingReply<QDBusObjectPath> reply = *call;
            // A good reply ends nothing, as the result comes with the Response. After finish() the
            // probe lives on until its deferred deletion, hence the test of m_finished.
            if (reply.isError() && !m_finished) {
                m_offer.timedOut = isTimeout(reply.error());
                finish(QStringLiteral("CreateSession: ") + reply.error().message());
            }
        });
    }
    void unsubscribe()
    {
        if (m_requestPath.isEmpty())
            return;
        QDBusConnection::sessionBus().disconnect(m_service, m_requestPath,
                                                 QStringLiteral("org.freedesktop.portal.Request"),
                                                 QStringLiteral("Response"), this, SLOT(onResponse(uint, QVariantMap)));
        m_requestPath.clear();
    }
    void finish(const QString &why)
    {
        // The timer, the call's own timeout and the Response can each get here; the first one
        // decides and the callback runs once.
        if (m_finished)
            return;
        m_finished = true;
        m_timer.stop();
        unsubscribe();
        m_offer.why = why;
        if (m_done)
            m_done(m_offer);
        // Deferred, because finish() runs inside this object's own slots and lambdas.
        deleteLater();
    }

    QString m_service;
    int m_timeoutMs;
    std::function<void(const GlobalShortcutsOffer &)> m_done;
    GlobalShortcutsOffer m_offer;
    QString m_requestPath;
    QTimer m_timer; // a child: it moves with the probe to the context's thread
    bool m_finished = false;
};
} // namespace

void probeGlobalShortcuts(const QString &service, int timeoutMs, QObject *context,
                          std::function<void(const GlobalShortcutsOffer &)> done)
{
    // Becomes null when the context is destroyed. It is null from the start for a null context, in
    // which case nothing is asked and done is not called.
    QPointer<QObject> guard(context);
    auto *probe = new OfferProbe(service, timeoutMs, [guard, done](const GlobalShortcutsOffer &offer) {
        if (guard && done)
            done(offer);
    });
    // Moved while it has no parent, as Qt does not move an object that has one, and from the
    // thread it was created on.
    if (context && context->thread() != QThread::currentThread())
        probe->moveToThread(context->thread());
    // A child of the context (on its thread): it ends with the context too.
    QMetaObject::invokeMethod(
        probe,
        [probe, guard] {
            // With the context gone there is no parent left to delete the probe, so it is deleted
            // here.
            if (!guard) {
                delete probe;
                return;
            }
            // Parent and child must live on the same thread, which holds now that this runs on the
            // context's.
            probe->setParent(guard.data());
            probe->start();
        },
        Qt::QueuedConnection);
}

uint askGlobalShortcutsVersion(const QString &service, int timeoutMs)
{
    // Waited for in a loop of its own: only the probe's answers matter to it, and each
    // of its two questions is bounded by timeoutMs.
    GlobalShortcutsOffer offer;
    bool done = false;
    QEventLoop loop;
    // Declared last, so destroyed first: a probe still running goes with it before the locals its
    // callback refers to.
    QObject anchor;
    probeGlobalShortcuts(service, timeoutMs, &anchor, [&](const GlobalShortcutsOffer &o) {
        offer = o;
        done = true;
        loop.quit();
    });
    // Two questions and a second to spare: a timeoutMs of 3000 gives 7000 ms. This ends the wait
    // even if the probe reports nothing.
    QTimer::singleShot(2 * timeoutMs + 1000, &loop, &QEventLoop::quit);
    // The loop runs on the calling thread, where timers and D-Bus answers are still handled; user
    // input is held back until it ends.
    if (!done)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!done)
        offer.why = QStringLiteral("no answer in time");
    // A version without a session that opens also gives 0.
    if (!offer.usable()) {
        qCInfo(lcPlatformHotKeys).noquote() << "the desktop portal offers no GlobalShortcuts:" << offer.why;
        return 0;
    }
    return offer.version;
}

uint globalShortcutsVersion()
{
    // Initialised once, with other threads waiting for it meanwhile. A 0 is kept too, so a portal
    // that appears later is not noticed by this process.
    static const uint version = [] {
        const uint v = askGlobalShortcutsVersion(QStringLiteral("org.freedesktop.portal.Desktop"), kProbeTimeoutMs);
        if (v > 0)
            qCInfo(lcPlatformHotKeys) << "the desktop portal offers GlobalShortcuts, version" << v;
        return v;
    }();
    return version;
}

} // namespace platform

#include "globalshortcutsprobe.moc"
