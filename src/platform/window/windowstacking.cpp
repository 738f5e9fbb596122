/*
 * Changes the stacking, activation and placement of top-level windows over one X connection that
 * is opened on first use and kept. The public functions reject a null handle, take the mutex,
 * fetch the connection and pass it to helpers that expect the lock to be held. Raising goes
 * through setAbove twice unless the window is to stay on top, and restoring a placement ends in
 * the same raise. Windows that are mapped are changed by asking the window manager; for unmapped
 * ones the state property is written directly.
 */
#include "platform/window/windowstacking.h"

#include "platform/capture/x11errortrap.h"
#include "platform/x11/x11display.h"

#include <QMutex>
#include <QVector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace platform {

namespace {
// Guards both the opening of sDisplay and each use of it. It is not recursive, so code that
// already holds it must call setAbove or raiseLocked, not the public functions, which would lock
// it again and hang.
QMutex sMutex;
Display *sDisplay = nullptr;

Display *display()
{
    // A failed opening leaves the pointer null, so the next call tries again.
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
    // The manager reads the property when the window gets mapped; once it manages the window,
    // changes have to be asked for by message instead.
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
            // Xlib hands out format-32 data as an array of longs, whatever their size, which is
            // why the items are read as Atom and not as 32-bit integers. ABOVE is left out here
            // and appended below when wanted, so it cannot appear twice: a window with MODAL and
            // ABOVE ends with MODAL alone when above is false.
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
        // Sent to the root with the substructure masks, which is where a window manager listens
        // for such requests.
        XSendEvent(dpy, DefaultRootWindow(dpy), False,
                   SubstructureRedirectMask | SubstructureNotifyMask, &ev);
        if (above)
            XRaiseWindow(dpy, Window(window));
    }
    // An error trapped from the requests above, such as the window being destroyed meanwhile,
    // turns the result into false.
    return trap.check() == 0;
}

// Under sMutex. Whether the window is minimised (ICCCM's iconic state or the window
// manager's hidden state) and whether it is maximised both ways.
void placement(Display *dpy, Window w, bool *minimised, bool *maximised)
{
    *minimised = *maximised = false;
    const Atom wmState = XInternAtom(dpy, "WM_STATE", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    // WM_STATE is its own property type. Its first item is the state, so an empty property leaves
    // minimised false.
    if (XGetWindowProperty(dpy, w, wmState, 0, 2, False, wmState, &type, &format, &count, &after, &data) == Success
        && data) {
        if (format == 32 && count > 0)
            *minimised = reinterpret_cast<long *>(data)[0] == IconicState;
        XFree(data);
    }
    // Cleared because the first block may have freed it; a failed second query must not lead to
    // reading or freeing the old pointer.
    data = nullptr;
    const Atom hidden = XInternAtom(dpy, "_NET_WM_STATE_HIDDEN", False);
    const Atom vert = XInternAtom(dpy, "_NET_WM_STATE_MAXIMIZED_VERT", False);
    const Atom horz = XInternAtom(dpy, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
    // Hidden adds to what WM_STATE said and does not replace it. Maximised needs both directions:
    // a window stretched only vertically gives v true, h false, and so counts as not maximised.
    if (XGetWindowProperty(dpy, w, XInternAtom(dpy, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM, &type,
                           &format, &count, &after, &data) == Success
        && data) {
        bool v = false, h = false;
        if (type == XA_ATOM && format == 32) {
            for (unsigned long i = 0; i < count; ++i) {
                const Atom a = Atom(reinterpret_cast<long *>(data)[i]);
                *minimised = *minimised || a == hidden;
                v = v || a == vert;
                h = h || a == horz;
            }
        }
        *maximised = v && h;
        XFree(data);
    }
}

// Under sMutex.
bool raiseLocked(Display *dpy, WindowHandle window, bool stayOnTop)
{
    {
        // The block ends this trap before setAbove sets up its own on the same connection.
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
        // Waits until the server has handled the map and the activation, so their errors arrive
        // before the trap goes away.
        XSync(dpy, False);
    }
    // Topmost for a moment brings it over everything; it stays there only when asked.
    setAbove(dpy, window, true);
    // Adding and removing again leaves the window without the above state, also when it had that
    // state before the call.
    if (!stayOnTop)
        setAbove(dpy, window, false);
    // The connection stays open, so requests left in Xlib's buffer would otherwise wait there
    // until its next use.
    XFlush(dpy);
    return true;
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
    return dpy && raiseLocked(dpy, window, stayOnTop);
}

bool restoreWindowPlacement(WindowHandle window)
{
    if (!window)
        return false;
    QMutexLocker lock(&sMutex);
    Display *dpy = display();
    if (!dpy)
        return false;
    bool minimised = false, maximised = false;
    {
        X11ErrorTrap trap(dpy);
        XWindowAttributes attrs;
        if (XGetWindowAttributes(dpy, Window(window), &attrs) == 0 || trap.check() != 0)
            return false;
        placement(dpy, Window(window), &minimised, &maximised);
        // Only this pair needs a message. A maximised window that is not minimised skips it and
        // keeps its state, and a minimised one that was not maximised has nothing to remove. The
        // removal goes out before the mapping below, so that the window comes back at its normal
        // size.
        if (minimised && maximised) {
            // Restored from the task bar, then shown normal: the manager drops both
            // maximised states.
            XEvent ev{};
            ev.xclient.type = ClientMessage;
            ev.xclient.window = Window(window);
            ev.xclient.message_type = XInternAtom(dpy, "_NET_WM_STATE", False);
            ev.xclient.format = 32;
            ev.xclient.data.l[0] = 0; // remove
            ev.xclient.data.l[1] = long(XInternAtom(dpy, "_NET_WM_STATE_MAXIMIZED_VERT", False));
            ev.xclient.data.l[2] = long(XInternAtom(dpy, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
            ev.xclient.data.l[3] = 1; // from an application
            XSendEvent(dpy, attrs.root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
        }
        // Leaves before anything is raised when the window went away during the questions above.
        if (trap.check() != 0)
            return false;
    }
    // Mapping it de-iconifies it; a maximised one keeps its state.
    return raiseLocked(dpy, window, false);
}

} // namespace platform
