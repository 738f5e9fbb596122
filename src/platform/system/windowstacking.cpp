/*
 * Sets or clears the keep-above state of an X window over one connection that is opened on first
 * use and kept. Which way it goes depends on the map state: an unmapped window has its property
 * edited directly, any other is changed by a request to the window manager. One mutex covers the
 * whole call, so calls from several threads run one after another.
 */
#include "platform/system/windowstacking.h"

#include "platform/capture/x11errortrap.h"
#include "platform/system/x11display.h"

#include <QMutex>
#include <QVector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace platform {

namespace {
QMutex sMutex;
Display *sDisplay = nullptr;

// Call with sMutex held. A failed open leaves the pointer null, so the next call tries again.
Display *display()
{
    if (!sDisplay)
        sDisplay = openX11Display();
    return sDisplay;
}
} // namespace

bool setWindowAbove(WindowHandle window, bool above)
{
    if (!window)
        return false;
    QMutexLocker lock(&sMutex);
    Display *dpy = display();
    if (!dpy)
        return false;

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
        // Format 32 data arrives as an array of long, which is why it can be read as Atom. ABOVE
        // is filtered out here and appended once below, so repeated calls add no duplicates.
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
        // By the EWMH convention, state changes of a managed window are sent to the root window
        // with these two masks, which is where the window manager listens.
        XSendEvent(dpy, DefaultRootWindow(dpy), False,
                   SubstructureRedirectMask | SubstructureNotifyMask, &ev);
        if (above)
            XRaiseWindow(dpy, Window(window));
    }
    return trap.check() == 0;
}

} // namespace platform
