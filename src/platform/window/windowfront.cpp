/*
 * Brings a window to the front in two stages. A private X connection maps it, raises it and asks
 * the window manager to activate it; after that connection is closed, the above state is set and,
 * unless it should stay, taken away again. The second stage runs only when the window was found.
 */
#include "platform/window/windowfront.h"

#include "platform/capture/x11errortrap.h"
#include "platform/system/windowstacking.h"
#include "platform/system/x11display.h"

#include <X11/Xlib.h>

namespace platform {

bool raiseWindow(WindowHandle window, bool stayOnTop)
{
    if (!window)
        return false;
    Display *dpy = openX11Display();
    if (!dpy)
        return false;
    bool ok = false;
    {
        X11ErrorTrap trap(dpy);
        XWindowAttributes attrs;
        const Window w = Window(window);
        ok = XGetWindowAttributes(dpy, w, &attrs) != 0;
        if (ok) {
            XMapRaised(dpy, w);
            XEvent ev{};
            ev.xclient.type = ClientMessage;
            ev.xclient.window = w;
            ev.xclient.message_type = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
            ev.xclient.format = 32;
            ev.xclient.data.l[0] = 2; // from a pager-like source: honoured by window managers
            XSendEvent(dpy, attrs.root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
            // Makes the server work through the requests while the trap still stands, so an error
            // for a window that vanished meanwhile arrives inside this block.
            XSync(dpy, False);
        }
    }
    XCloseDisplay(dpy);
    // Topmost for a moment brings it over everything; it stays there only when asked.
    if (ok) {
        setWindowAbove(window, true);
        if (!stayOnTop)
            setWindowAbove(window, false);
    }
    return ok;
}

} // namespace platform
