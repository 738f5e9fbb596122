/*
 * Decides from two environment variables whether the desktop is Wayland, and logs what its portals
 * offer and lack. The overload without parameters reads the environment on every call and leaves
 * the whole rule to the other one. The log function does not test for Wayland itself, so that is
 * up to its caller.
 */
#include "platform/screencast/waylandsession.h"

#include "platform/desktopcapabilities.h"
#include "platform/screencast/screencastlog.h"

#include <QStringList>

#include <QtGlobal>

#include <atomic>

namespace platform {

bool isWaylandSession(const QString &sessionType, const QString &waylandDisplay)
{
    const QString type = sessionType.trimmed().toLower();
    if (type == QLatin1String("wayland"))
        return true;
    // The session type outranks the display: "x11" with "wayland-0" gives false, while "tty" or an
    // empty type with "wayland-0" falls through and gives true.
    if (type == QLatin1String("x11"))
        return false;
    return !waylandDisplay.trimmed().isEmpty();
}

bool isWaylandSession()
{
    return isWaylandSession(qEnvironmentVariable("XDG_SESSION_TYPE"), qEnvironmentVariable("WAYLAND_DISPLAY"));
}

void logWaylandLimitsOnce()
{
    static std::atomic<bool> said{false};
    // The flag is set and its old value read in one step, so one thread alone gets past here.
    if (said.exchange(true))
        return;
    // What this desktop's portals offer, as the capability value has it.
    const DesktopCapabilities c = desktopCapabilities();
    QStringList offered, missing;
    (c.globalKeys ? offered : missing) << QStringLiteral("global hot keys");
    (c.injectInput ? offered : missing) << QStringLiteral("the receiver's input");
    (c.liveWindows ? offered : missing) << QStringLiteral("live window thumbnails");
    (c.extendedScreen ? offered : missing) << QStringLiteral("the extended screen");
    qCInfo(lcPlatformScreenCast).noquote().nospace()
        << "Wayland desktop: the screen and single windows are cast through the desktop portal"
        << (offered.isEmpty() ? QString() : QStringLiteral("; offered here: ") + offered.join(QStringLiteral(", ")))
        << (missing.isEmpty() ? QString()
                              : QStringLiteral("; not available here: ") + missing.join(QStringLiteral(", ")));
}

} // namespace platform
