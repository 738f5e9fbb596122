#include "platform/window/windowfront.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace platform {

namespace {
int ignoreErrors(Display *, XErrorEvent *) { return 0; }

void sendWmState(Display *dpy, Window root, Window w, long action, Atom state)
{
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(dpy, "_NET_WM_STATE", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = action; // 0 remove, 1 add
    ev.xclient.data.l[1] = long(state);
    ev.xclient.data.l[3] = 1;
    XSendEvent(dpy, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
}
} // namespace

bool raiseWindow(WindowHandle window, bool stayOnTop)
{
    if (!window)
        return false;
    Display *dpy = XOpenDisplay(nullptr);
    if (!dpy)
        return false;
    auto oldHandler = XSetErrorHandler(ignoreErrors);
    XWindowAttributes attrs;
    const Window w = Window(window);
    bool ok = XGetWindowAttributes(dpy, w, &attrs) != 0;
    if (ok) {
        const Window root = attrs.root;
        XMapRaised(dpy, w);
        const Atom above = XInternAtom(dpy, "_NET_WM_STATE_ABOVE", False);
        sendWmState(dpy, root, w, 1, above);
        if (!stayOnTop)
            sendWmState(dpy, root, w, 0, above);
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = w;
        ev.xclient.message_type = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = 2; // from a pager-like source: honoured by window managers
        XSendEvent(dpy, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
        XSync(dpy, False);
    }
    XSetErrorHandler(oldHandler);
    XCloseDisplay(dpy);
    return ok;
}

} // namespace platform
