#include "platform/desktopcapabilities.h"

#include "platform/backends.h"
#include "platform/input/waylandinputprobe.h"
#include "platform/screencast/waylandsession.h"

namespace platform {

DesktopCapabilities sessionCapabilities(bool wayland)
{
    DesktopCapabilities c;
    if (!wayland)
        return c;
    c.screen = ScreenSource::Portal;
    c.globalKeys = false;
    c.injectInput = waylandInput() != WaylandInput::None;
    c.liveWindows = false;
    c.extendedScreen = false;
    return c;
}

DesktopCapabilities sessionCapabilities()
{
    return sessionCapabilities(isWaylandSession());
}

DesktopCapabilities desktopCapabilities()
{
    const std::shared_ptr<const Backends> set = backends();
    if (set->desktop)
        return *set->desktop;
    return sessionCapabilities();
}

} // namespace platform
