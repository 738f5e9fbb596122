#include "platform/hotkeys/globalshortcutsprobe.h"

#include "platform/hotkeys/hotkeyslog.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFileInfo>

namespace platform {

namespace {
// Long enough for a portal that is started on demand, short enough that a desktop
// that never answers holds up the first window only briefly.
constexpr int kProbeTimeoutMs = 3000;

// Whether this process has a session bus to ask: without one, connecting would try
// to start a bus of its own (D-Bus autolaunch) just to find no portal there.
bool sessionBusKnown()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}
} // namespace

uint askGlobalShortcutsVersion(const QString &service, int timeoutMs)
{
    if (!sessionBusKnown())
        return 0;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return 0;
    QDBusMessage get =
        QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/portal/desktop"),
                                       QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QStringLiteral("org.freedesktop.portal.GlobalShortcuts") << QStringLiteral("version");
    const QDBusMessage reply = bus.call(get, QDBus::Block, timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        qCInfo(lcPlatformHotKeys) << "the desktop portal offers no GlobalShortcuts:" << reply.errorName()
                                  << reply.errorMessage();
        return 0;
    }
    bool ok = false;
    const uint version = reply.arguments().first().value<QDBusVariant>().variant().toUInt(&ok);
    return ok ? version : 0;
}

uint globalShortcutsVersion()
{
    static const uint version = [] {
        const uint v = askGlobalShortcutsVersion(QStringLiteral("org.freedesktop.portal.Desktop"), kProbeTimeoutMs);
        if (v > 0)
            qCInfo(lcPlatformHotKeys) << "the desktop portal offers GlobalShortcuts, version" << v;
        return v;
    }();
    return version;
}

} // namespace platform
