#include "platform/screencast/waylandsession.h"

#include "platform/screencast/screencastlog.h"

#include <QtGlobal>

#include <atomic>

namespace platform {

bool isWaylandSession(const QString &sessionType, const QString &waylandDisplay)
{
    const QString type = sessionType.trimmed().toLower();
    if (type == QLatin1String("wayland"))
        return true;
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
    if (said.exchange(true))
        return;
    qCInfo(lcPlatformScreenCast) << "Wayland desktop: the screen and single windows are cast through the desktop"
                                    " portal; global hot keys (X key grabs), the receiver's input (XTest), live window"
                                    " thumbnails (XComposite) and the extended screen are not available here";
}

} // namespace platform
