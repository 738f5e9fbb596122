/*
 * Tells whether windows can be blended with what lies below: the installed back-end's setting
 * decides when it is not negative, otherwise the X server is asked over a connection opened for
 * this one call.
 */
#include "platform/window/compositing.h"

#include "platform/backends.h"
#include "platform/x11/x11display.h"

#include <QByteArray>

#include <X11/Xlib.h>

namespace platform {

bool compositingManagerRunning()
{
    const int forced = backends()->compositing;
    if (forced >= 0)
        return forced == 1;
    Display *dpy = openX11Display();
    if (!dpy)
        return false;
    // A compositing manager owns the selection _NET_WM_CM_S<screen>.
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(dpy));
    // The name ends in the screen number, so screen 0 gives _NET_WM_CM_S0. False lets the server
    // create the atom when nobody has used it yet.
    const Atom selection = XInternAtom(dpy, name.constData(), False);
    const bool running = XGetSelectionOwner(dpy, selection) != None;
    XCloseDisplay(dpy);
    return running;
}

} // namespace platform
