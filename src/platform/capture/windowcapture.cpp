/*
 * Copies one window's pixels into a buffer whose layout is fixed by the size read at construction.
 * The constructor redirects the window when Offscreen is asked for, and the destructor undoes it.
 * Each capture() asks for the window's attributes again, works out which part can be read now,
 * picks the window or its backing pixmap as the source, and places the rows at their spot in the
 * buffer. Requests that name the window run under an error trap, since it can vanish at any
 * moment.
 */
#include "platform/capture/windowcapture.h"

#include "platform/capture/capturelog.h"
#include "platform/capture/x11errortrap.h"
#include "platform/capture/x11imagereader.h"
#include "platform/x11/x11display.h"

#include <QRect>

#include <X11/Xlib.h>
#include <X11/extensions/Xcomposite.h>

#include <algorithm>
#include <vector>

namespace platform {

struct WindowCapture::Private
{
    Display *display = nullptr;
    Window window = 0;
    QSize size;
    bool composite = false;
    bool redirected = false;
    std::unique_ptr<X11ImageReader> reader;
    std::vector<unsigned char> scratch;
};

WindowCapture::WindowCapture(WindowHandle window, Mode mode) : d(new Private)
{
    d->window = Window(window);
    d->display = openX11Display();
    if (!d->display || !d->window)
        return;
    XWindowAttributes attrs;
    {
        X11ErrorTrap trap(d->display);
        // On this return size stays empty and the reader null, so every later capture() fails at
        // its first check.
        if (!XGetWindowAttributes(d->display, d->window, &attrs) || trap.check() != Success)
            return;
    }
    d->size = QSize(attrs.width, attrs.height);
    d->reader.reset(new X11ImageReader(d->display, true));

    // Naming a window's pixmap came with Composite 0.2, so that version is requested, and the
    // server's answer must be at least that.
    int event = 0, error = 0, major = 0, minor = 2;
    d->composite = XCompositeQueryExtension(d->display, &event, &error)
        && XCompositeQueryVersion(d->display, &major, &minor) && (major > 0 || minor >= 2);
    if (mode == Mode::Offscreen && d->composite) {
        // Automatic redirection keeps the screen as it was and gives the window a
        // pixmap of its own, which stays whole while other windows cover it.
        X11ErrorTrap trap(d->display);
        XCompositeRedirectWindow(d->display, d->window, CompositeRedirectAutomatic);
        // Only a confirmed redirection is recorded: offscreen capture and the destructor's undo
        // both depend on this flag.
        d->redirected = trap.check() == Success;
    }
}

WindowCapture::~WindowCapture()
{
    d->reader.reset();
    if (d->display) {
        if (d->redirected) {
            // The window may be gone by now, and Xlib's default handler would end the process on
            // the resulting BadWindow.
            X11ErrorTrap trap(d->display);
            XCompositeUnredirectWindow(d->display, d->window, CompositeRedirectAutomatic);
            trap.check();
        }
        XCloseDisplay(d->display);
    }
}

QSize WindowCapture::size() const
{
    return d->size;
}

bool WindowCapture::offscreenAvailable() const
{
    return d->redirected;
}

WindowCapture::Result WindowCapture::capture(Mode mode, unsigned char *dst, long long dstBytes)
{
    if (!d->display || !d->reader || d->size.isEmpty())
        return Result::Failed;
    // An object made for Onscreen never redirected its window, so it cannot serve Offscreen
    // captures later.
    if (mode == Mode::Offscreen && !d->redirected)
        return Result::Failed;

    XWindowAttributes attrs;
    {
        X11ErrorTrap trap(d->display);
        const Status ok = XGetWindowAttributes(d->display, d->window, &attrs);
        const int err = trap.check();
        // A zero status without an X error also counts as a vanished window; other errors are
        // plain failures.
        if (err == BadWindow || (!ok && err == Success))
            return Result::WindowGone;
        if (err != Success)
            return Result::Failed;
    }
    if (mode == Mode::Onscreen && attrs.map_state != IsViewable)
        return Result::Failed;

    // The smaller of the two sizes, so a grown window cannot overrun the buffer and a shrunken one
    // is not read past its edge.
    const int w = std::min(attrs.width, d->size.width());
    const int h = std::min(attrs.height, d->size.height());
    if (w <= 0 || h <= 0)
        return Result::Failed;
    // The stride follows the original width, whatever the window measures now. For 800 x 600 it is
    // 3200 bytes, and dst must hold 1,920,000 even if fewer rows get filled.
    const long long rowBytes = (long long)d->size.width() * 4;
    if (rowBytes * d->size.height() > dstBytes)
        return Result::Failed;

    // The part to read, in window coordinates. The screen holds only what lies
    // on it; the window's own pixmap holds all of it.
    QRect part(0, 0, w, h);
    if (mode == Mode::Onscreen) {
        int x = 0, y = 0;
        Window child = 0;
        X11ErrorTrap trap(d->display);
        XTranslateCoordinates(d->display, d->window, attrs.root, 0, 0, &x, &y, &child);
        if (trap.check() != Success)
            return Result::Failed;
        const int screen = DefaultScreen(d->display);
        // The screen's rectangle seen from the window's origin. An 800 x 600 window at (-100, 50)
        // on a 1920 x 1080 screen gives (100, -50, 1920, 1080), which cuts part to 700 x 600
        // starting at x = 100.
        part &= QRect(-x, -y, DisplayWidth(d->display, screen), DisplayHeight(d->display, screen));
        if (part.isEmpty())
            return Result::Failed;
    }

    Drawable source = d->window;
    Pixmap pixmap = 0;
    if (mode == Mode::Offscreen) {
        X11ErrorTrap trap(d->display);
        // The server gives the window a new pixmap when it is resized or mapped again, so the name
        // is fetched for each capture and freed below.
        pixmap = XCompositeNameWindowPixmap(d->display, d->window);
        if (trap.check() != Success || !pixmap)
            return Result::Failed; // unmapped windows have no pixmap
        source = pixmap;
    }

    bool ok;
    // A part of full width has the buffer's own stride, so it can be read straight into place,
    // starting at its first row.
    if (part.x() == 0 && part.width() == d->size.width()) {
        ok = d->reader->read(source, attrs.depth, 0, part.y(), part.width(), part.height(),
                             dst + rowBytes * part.y(), dstBytes - rowBytes * part.y());
    } else {
        // Narrower than the buffer: read packed, then place the rows.
        const size_t partRow = size_t(part.width()) * 4;
        // The scratch buffer is a member, so repeated captures of a clipped window reuse its
        // memory.
        d->scratch.resize(partRow * size_t(part.height()));
        ok = d->reader->read(source, attrs.depth, part.x(), part.y(), part.width(), part.height(),
                             d->scratch.data(), (long long)d->scratch.size());
        if (ok)
            for (int row = 0; row < part.height(); ++row)
                std::copy_n(d->scratch.data() + partRow * size_t(row), partRow,
                            dst + rowBytes * (part.y() + row) + (long long)part.x() * 4);
    }
    const int readError = d->reader->lastError();
    if (pixmap) {
        X11ErrorTrap trap(d->display);
        XFreePixmap(d->display, pixmap);
        trap.check();
    }
    if (ok)
        return Result::Ok;
    if (readError == BadWindow)
        return Result::WindowGone;
    return Result::Failed;
}

} // namespace platform
