/*
 * Copies a fixed area of the root window into the caller's buffer. The constructor opens the
 * connection, notes the root's depth and builds the reader; each capture() then hands the same
 * area to that reader. A failed open leaves both display and reader null, and the other methods
 * test for that instead of failing later.
 */
#include "platform/capture/screencapture.h"

#include "platform/capture/capturelog.h"
#include "platform/capture/x11imagereader.h"
#include "platform/x11/x11display.h"

#include <X11/Xlib.h>

namespace platform {

struct ScreenCapture::Private
{
    Display *display = nullptr;
    Window root = 0;
    int depth = 0;
    QRect area;
    std::unique_ptr<X11ImageReader> reader;
};

ScreenCapture::ScreenCapture(const QRect &area, Shm shm) : d(new Private)
{
    d->area = area;
    d->display = openX11Display();
    if (!d->display) {
        qCWarning(lcPlatformCapture) << "ScreenCapture: cannot open the X display";
        return;
    }
    d->root = DefaultRootWindow(d->display);
    d->depth = DefaultDepth(d->display, DefaultScreen(d->display));
    d->reader.reset(new X11ImageReader(d->display, shm == Shm::Auto));
}

ScreenCapture::~ScreenCapture()
{
    // The reader works on this connection, so it must go before the connection closes.
    d->reader.reset();
    if (d->display)
        XCloseDisplay(d->display);
}

bool ScreenCapture::isOpen() const
{
    return d->display != nullptr;
}

QRect ScreenCapture::area() const
{
    return d->area;
}

bool ScreenCapture::usingShm() const
{
    return d->reader && d->reader->usingShm();
}

bool ScreenCapture::capture(unsigned char *dst, long long dstBytes)
{
    // A null reader stands for a display that did not open. An empty area is refused before any
    // request is made.
    if (!d->reader || d->area.isEmpty())
        return false;
    return d->reader->read(d->root, d->depth, d->area.x(), d->area.y(), d->area.width(),
                           d->area.height(), dst, dstBytes);
}

QSize ScreenCapture::desktopSize()
{
    Display *display = openX11Display();
    if (!display)
        return QSize();
    const int screen = DefaultScreen(display);
    const QSize size(DisplayWidth(display, screen), DisplayHeight(display, screen));
    XCloseDisplay(display);
    return size;
}

} // namespace platform
