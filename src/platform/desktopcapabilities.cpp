#include "platform/desktopcapabilities.h"

#include "platform/backends.h"
#include "platform/hotkeys/globalshortcutsprobe.h"
#include "platform/input/waylandinputprobe.h"
#include "platform/screencast/waylandsession.h"
#include "platform/vdisplay/virtualsourceprobe.h"

namespace platform {

DesktopCapabilities sessionCapabilities(bool wayland)
{
    DesktopCapabilities c;
    if (!wayland)
        return c;
    c.screen = ScreenSource::Portal;
    c.globalKeys = globalShortcutsVersion() > 0; // the portal binds them with the desktop's consent
    c.injectInput = waylandInput() != WaylandInput::Nothing; // the RemoteDesktop portal or wlroots' virtual devices
    c.liveWindows = false;
    c.extendedScreen = portalOffersVirtualSource(); // a monitor the desktop adds for the cast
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
