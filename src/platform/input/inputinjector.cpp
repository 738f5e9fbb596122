#include "platform/input/inputinjector.h"

#include "platform/backends.h"
#include "platform/input/portalinputinjector.h"
#include "platform/input/waylandinputprobe.h"
#include "platform/input/wlrootsinputinjector.h"
#include "platform/input/xtestinputinjector.h"

namespace platform {

InputInjector *inputInjector()
{
    if (InputInjector *o = backends()->input)
        return o;
    // Chosen once, from what the desktop offers, as the capture path is. Without
    // either Wayland path XTest still reaches the desktop's X clients (XWayland).
    switch (waylandInput()) {
    case WaylandInput::Portal: {
        static PortalInputInjector portal;
        return &portal;
    }
    case WaylandInput::Wlroots: {
        static WlrootsInputInjector wlroots;
        return &wlroots;
    }
    case WaylandInput::Nothing:
        break;
    }
    static XTestInputInjector xtest;
    return &xtest;
}

} // namespace platform
