#include "platform/window/windowstacking.h"

#include "platform/capture/x11errortrap.h"
#include "platform/x11/x11display.h"

#include <QMutex>
#include <QVector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace platform {

namespace {
QMutex sMutex;
Display *sDisplay = nullptr;

Display *display()
{
    if (!sDisplay)
        sDisplay = openX11Display();
    return sDisplay;
}

// Under sMutex.
bool setAbove(Display *dpy, WindowHandle window, bool above)
{
    X11ErrorTrap trap(dpy);
    XWindowAttributes attributes;
    if (XGetWindowAttributes(dpy, Window(window), &attributes) == 0 || trap.check() != 0)
        return false;
    const Atom state = XInternAtom(dpy, "_NET_WM_STATE", False);
    const Atom aboveAtom = XInternAtom(dpy, "_NET_WM_STATE_ABOVE", False);
    if (attributes.map_state == IsUnmapped) {
        // A window the window manager does not manage yet carries its state itself.
        // Keep the other states it carries; add or drop only ABOVE.
        QVector<Atom> states;
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char *data = nullptr;
        if (XGetWindowProperty(dpy, Window(window), state, 0, 64, False, XA_ATOM, &type, &format,
                               &count, &after, &data) == Success
            && data) {
            if (type == XA_ATOM && format == 32)
                for (unsigned long i = 0; i < count; ++i)
                    if (reinterpret_cast<Atom *>(data)[i] != aboveAtom)
                        states << reinterpret_cast<Atom *>(data)[i];
            XFree(data);
        }
        if (above)
            states << aboveAtom;
        XChangeProperty(dpy, Window(window), state, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(states.constData()), states.size());
    } else {
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = Window(window);
        ev.xclient.message_type = state;
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = above ? 1 : 0; // add / remove
        ev.xclient.data.l[1] = long(aboveAtom);
        ev.xclient.data.l[2] = 0;
        ev.xclient.data.l[3] = 1; // from an application
        XSendEvent(dpy, DefaultRootWindow(dpy), False,
                   SubstructureRedirectMask | SubstructureNotifyMask, &ev);
        if (above)
            XRaiseWindow(dpy, Window(window));
    }
    return trap.check() == 0;
}

} // namespace

bool setWindowAbove(WindowHandle window, bool above)
{
    if (!window)
        return false;
    QMutexLocker lock(&sMutex);
    Display *dpy = display();
    return dpy && setAbove(dpy, window, above);
}

bool raiseWindow(WindowHandle window, bool stayOnTop)
{
    if (!window)
        return false;
    QMutexLocker lock(&sMutex);
    Display *dpy = display();
    if (!dpy)
        return false;
    {
        X11ErrorTrap trap(dpy);
        XWindowAttributes attrs;
        const Window w = Window(window);
        if (XGetWindowAttributes(dpy, w, &attrs) == 0 || trap.check() != 0)
            return false;
        XMapRaised(dpy, w);
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = w;
        ev.xclient.message_type = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = 2; // from a pager-like source: honoured by window managers
        XSendEvent(dpy, attrs.root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
        XSync(dpy, False);
    }
    // Topmost for a moment brings it over everything; it stays there only when asked.
    setAbove(dpy, window, true);
    if (!stayOnTop)
        setAbove(dpy, window, false);
    XFlush(dpy);
    return true;
}

} // namespace platform
