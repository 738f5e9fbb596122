/*
 * Holds one inhibitor for the whole process and counts its users. The first acquire tries the
 * mechanisms in a fixed order and remembers which one worked, and the last release undoes exactly
 * that one with what was stored for it: a cookie and object path, a descriptor, or an X
 * connection. All this state sits in Private and is guarded by m_mutex, which the public methods
 * lock; the take and give helpers expect it to be held. The D-Bus method calls block their caller,
 * so another thread asking meanwhile waits for them too.
 */
#include "platform/power/idleinhibitor.h"

#include "platform/x11/x11display.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QLoggingCategory>

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

Q_LOGGING_CATEGORY(lcIdle, "palvento.platform.idle")

namespace platform {

namespace {
const char kApp[] = "PalventoClient";
const char kScreenSaverService[] = "org.freedesktop.ScreenSaver";
const char kLogindService[] = "org.freedesktop.login1";
// A missing or stuck service must not hold up the start of a cast.
constexpr int kCallTimeoutMs = 1000;

// An empty address picks Qt's shared connection and "none" a connection that never connects, which
// serviceOnBus then turns away. For any other address Qt registers the connection under name, so a
// later call with the same name finds the connection that the inhibitor was taken on.
QDBusConnection busFor(const QString &address, QDBusConnection::BusType type, const char *name)
{
    if (address.isEmpty())
        return type == QDBusConnection::SessionBus ? QDBusConnection::sessionBus() : QDBusConnection::systemBus();
    if (address == QLatin1String("none"))
        return QDBusConnection(QString());
    return QDBusConnection::connectToBus(address, QLatin1String(name));
}

// Asks whether the name has an owner at this moment. The connection check comes first because
// interface() is null on a bus that is not connected.
bool serviceOnBus(const QDBusConnection &bus, const char *service)
{
    if (!bus.isConnected() || !bus.interface())
        return false;
    const QDBusReply<bool> r = bus.interface()->isServiceRegistered(QLatin1String(service));
    return r.isValid() && r.value();
}
} // namespace

struct IdleInhibitor::Private
{
    QString sessionAddress;
    QString systemAddress;
    // Users at present, counted even when no mechanism could be taken.
    int holds = 0;
    Mechanism mechanism = Mechanism::NotHeld;
    // Number the screen saver service gave for our request; UnInhibit has to name it.
    quint32 cookie = 0;
    // The path that accepted Inhibit, so that UnInhibit goes to the same object.
    QString screenSaverPath;
    // logind keeps the inhibitor for as long as a copy of this descriptor is open.
    QDBusUnixFileDescriptor logindFd;
    // Our own X connection, non-null only while the X11 mechanism is held.
    Display *display = nullptr;

    bool takeScreenSaver(const QString &reason)
    {
        QDBusConnection bus = busFor(sessionAddress, QDBusConnection::SessionBus, "palvento-idle-session");
        if (!serviceOnBus(bus, kScreenSaverService))
            return false;
        // Desktops answer on one of two object paths.
        for (const char *path : {"/org/freedesktop/ScreenSaver", "/ScreenSaver"}) {
            QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kScreenSaverService),
                                                               QLatin1String(path),
                                                               QLatin1String(kScreenSaverService),
                                                               QStringLiteral("Inhibit"));
            call << QString::fromLatin1(kApp) << reason;
            // The reply is invalid on an error, on a timeout and when the answer is not a single
            // unsigned number; each of these moves on to the next path.
            const QDBusReply<quint32> reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
            if (reply.isValid()) {
                cookie = reply.value();
                screenSaverPath = QLatin1String(path);
                return true;
            }
            qCDebug(lcIdle) << "screen saver inhibit on" << path << "failed:" << reply.error().message();
        }
        return false;
    }

    void giveScreenSaver()
    {
        QDBusConnection bus = busFor(sessionAddress, QDBusConnection::SessionBus, "palvento-idle-session");
        QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kScreenSaverService), screenSaverPath,
                                                           QLatin1String(kScreenSaverService),
                                                           QStringLiteral("UnInhibit"));
        call << cookie;
        const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
        // A failure is just logged: release() still sets the mechanism to NotHeld, and the next
        // first acquire starts afresh.
        if (reply.type() == QDBusMessage::ErrorMessage)
            qCWarning(lcIdle) << "screen saver uninhibit failed:" << reply.errorMessage();
    }

    bool takeLogind(const QString &reason)
    {
        QDBusConnection bus = busFor(systemAddress, QDBusConnection::SystemBus, "palvento-idle-system");
        if (!serviceOnBus(bus, kLogindService))
            return false;
        // Sleep as well as idle when we may; an unprivileged user still gets idle.
        for (const char *what : {"idle:sleep", "idle"}) {
            QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kLogindService),
                                                               QStringLiteral("/org/freedesktop/login1"),
                                                               QStringLiteral("org.freedesktop.login1.Manager"),
                                                               QStringLiteral("Inhibit"));
            // The mode "block" holds sleep off until the descriptor closes, where "delay" would
            // only postpone it for a short while.
            call << QString::fromLatin1(what) << QString::fromLatin1(kApp) << reason << QStringLiteral("block");
            const QDBusReply<QDBusUnixFileDescriptor> reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
            if (reply.isValid() && reply.value().isValid()) {
                // The copy shares the descriptor with the reply, so it stays open after the reply
                // is gone.
                logindFd = reply.value();
                return true;
            }
            qCDebug(lcIdle) << "logind inhibit" << what << "failed:" << reply.error().message();
        }
        return false;
    }

    bool takeX11()
    {
        display = openX11Display();
        if (!display)
            return false;
        int event = 0, error = 0;
        // Without the extension there is nothing to suspend. The pointer is cleared after closing
        // so that the destructor does not close the connection again.
        if (!XScreenSaverQueryExtension(display, &event, &error)) {
            XCloseDisplay(display);
            display = nullptr;
            return false;
        }
        XScreenSaverSuspend(display, True);
        // The suspend request has no answer to wait for and would otherwise stay in Xlib's output
        // buffer.
        XFlush(display);
        return true;
    }

    void giveX11()
    {
        // Suspension ends with the connection that asked for it.
        XScreenSaverSuspend(display, False);
        XCloseDisplay(display);
        display = nullptr;
    }
};

IdleInhibitor::IdleInhibitor() : d(new Private) {}

IdleInhibitor::~IdleInhibitor()
{
    // The X connection is a raw pointer and needs closing by hand; the logind descriptor closes
    // with Private.
    if (d->display)
        XCloseDisplay(d->display);
}

IdleInhibitor *IdleInhibitor::instance()
{
    static IdleInhibitor inhibitor;
    return &inhibitor;
}

void IdleInhibitor::setBusAddresses(const QString &session, const QString &system)
{
    QMutexLocker lock(&m_mutex);
    d->sessionAddress = session;
    d->systemAddress = system;
}

void IdleInhibitor::acquire(const QString &reason)
{
    QMutexLocker lock(&m_mutex);
    // With holds at 0 this goes on and leaves 1; with 1 it leaves 2 and returns, so the reason of
    // a nested hold is not passed on. If the first hold found no mechanism, nested ones do not try
    // again until the count has been back at 0.
    if (d->holds++ > 0)
        return;
    if (d->takeScreenSaver(reason))
        d->mechanism = Mechanism::ScreenSaver;
    else if (d->takeLogind(reason))
        d->mechanism = Mechanism::Logind;
    else if (d->takeX11())
        d->mechanism = Mechanism::X11;
    else
        d->mechanism = Mechanism::NotHeld;
    if (d->mechanism == Mechanism::NotHeld)
        qCWarning(lcIdle) << "nothing here keeps the display awake";
    else
        qCInfo(lcIdle) << "display kept awake by" << int(d->mechanism);
}

void IdleInhibitor::release()
{
    QMutexLocker lock(&m_mutex);
    // A release without a hold is ignored, which keeps the count from going negative. From 2 the
    // count drops to 1 and the inhibitor stays; from 1 it drops to 0 and the inhibitor is given
    // back.
    if (d->holds == 0 || --d->holds > 0)
        return;
    switch (d->mechanism) {
    case Mechanism::ScreenSaver:
        d->giveScreenSaver();
        break;
    case Mechanism::Logind:
        d->logindFd = QDBusUnixFileDescriptor(); // closing our copy ends the inhibitor
        break;
    case Mechanism::X11:
        d->giveX11();
        break;
    case Mechanism::NotHeld:
        break;
    }
    d->mechanism = Mechanism::NotHeld;
    qCInfo(lcIdle) << "display may sleep again";
}

IdleInhibitor::Mechanism IdleInhibitor::mechanism() const
{
    QMutexLocker lock(&m_mutex);
    return d->mechanism;
}

int IdleInhibitor::holds() const
{
    QMutexLocker lock(&m_mutex);
    return d->holds;
}

} // namespace platform
