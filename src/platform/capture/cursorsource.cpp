/*
 * Answers what the pointer looks like and where it is, from a source the constructor picks once:
 * the active cast stream on a Wayland session, otherwise an X connection of its own. Later calls
 * branch on that choice, and a portal object never opens a display. On X the shape needs XFixes,
 * while the position needs only the core protocol.
 */
#include "platform/capture/cursorsource.h"

#include "platform/capture/x11cursor.h"
#include "platform/screencast/activestream.h"
#include "platform/screencast/waylandsession.h"
#include "platform/x11/x11display.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace platform {

struct CursorSource::Private
{
    Display *display = nullptr;
    bool fixes = false;
    // A Wayland desktop: XWayland sees the pointer over its own windows only, so the
    // pointer is the one the cast's portal stream describes in its metadata.
    bool portal = false;
};

CursorSource::CursorSource() : d(new Private)
{
    d->portal = isWaylandSession();
    if (d->portal)
        return;
    d->display = openX11Display();
    if (d->display) {
        int event = 0, error = 0;
        // Without XFixes the object still counts as open: current() fails, but pointerPosition()
        // keeps working.
        d->fixes = XFixesQueryExtension(d->display, &event, &error);
    }
}

CursorSource::~CursorSource()
{
    if (d->display)
        XCloseDisplay(d->display);
}

bool CursorSource::isOpen() const
{
    return d->portal || d->display != nullptr;
}

bool CursorSource::current(CursorImage *out)
{
    if (d->portal)
        return activeStreamCursor(out);
    if (!d->display || !d->fixes || !out)
        return false;
    return readX11Cursor(d->display, out);
}

bool CursorSource::pointerPosition(QPoint *out)
{
    if (d->portal) {
        CursorImage cursor;
        if (!out || !current(&cursor))
            return false;
        *out = cursor.position;
        return true;
    }
    if (!d->display || !out)
        return false;
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    // False here means the pointer is on another X screen than this root, so rx and ry would not
    // apply.
    if (!XQueryPointer(d->display, DefaultRootWindow(d->display), &root, &child, &rx, &ry, &wx,
                       &wy, &mask))
        return false;
    *out = QPoint(rx, ry);
    return true;
}

} // namespace platform
