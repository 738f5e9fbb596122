/*
 * Keeps a table of thumbnails that callers edit under m_lock and a single painter thread works
 * through. The first valid registration opens the display connection and starts that thread. Each
 * pass copies the table, paints or releases entries without the lock, then takes it again to
 * publish errors and erase what was released. The X resources of an entry belong to the painter,
 * so unregistering only marks the entry. Shutdown marks all entries, waits for the painter and
 * closes the connection last.
 */
#include "platform/thumbnail/xcompositethumbnails.h"

#include "platform/capture/x11errortrap.h"
#include "platform/x11/x11display.h"

#include <QLoggingCategory>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xrender.h>
#include <X11/extensions/shape.h>

#include <chrono>
#include <vector>

Q_LOGGING_CATEGORY(lcPlatformThumbnail, "pc.platform.thumbnail")

namespace platform {

namespace {
Display *dpyOf(void *p)
{
    return static_cast<Display *>(p);
}
} // namespace

XCompositeThumbnails::XCompositeThumbnails() = default;

// m_stop and the removed marks are set under one lock, so the pass that sees the stop also
// releases every entry. The connection must stay open until the join, because that last pass still
// uses it.
XCompositeThumbnails::~XCompositeThumbnails()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stop = true;
        for (auto &e : m_entries)
            e.second->removed = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    if (m_display)
        XCloseDisplay(dpyOf(m_display));
}

// A 1600x900 source in the area (10, 20, 200x200) scales to 200x112 and lands at (10, 64). An
// empty source or area gives an empty rectangle, which paint() treats as nothing to show.
QRect XCompositeThumbnails::fitted(const QSize &source, const QRect &area)
{
    if (source.isEmpty() || area.isEmpty())
        return QRect();
    const QSize size = source.scaled(area.size(), Qt::KeepAspectRatio);
    // Very flat sources can scale to zero: 4000x10 in 100x100 gives a height of 0, raised to 1
    // because X rejects windows without extent.
    const QSize s(qMax(1, size.width()), qMax(1, size.height()));
    return QRect(area.x() + (area.width() - s.width()) / 2, area.y() + (area.height() - s.height()) / 2,
                 s.width(), s.height());
}

// Under m_lock.
bool XCompositeThumbnails::start()
{
    // The start is tried once per object; a failure is remembered and later registrations get the
    // same answer.
    if (m_state != 0)
        return m_state > 0;
    // Set before the checks, so each early return below leaves the failed state behind.
    m_state = -1;
    Display *dpy = openX11Display();
    if (!dpy) {
        qCWarning(lcPlatformThumbnail) << "no X display for thumbnails";
        return false;
    }
    int event = 0, error = 0, major = 0, minor = 2;
    // XCompositeNameWindowPixmap, which paint() relies on, came with version 0.2 of the extension.
    const bool composite = XCompositeQueryExtension(dpy, &event, &error)
        && XCompositeQueryVersion(dpy, &major, &minor) && (major > 0 || minor >= 2);
    const bool render = XRenderQueryExtension(dpy, &event, &error);
    const bool shape = XShapeQueryExtension(dpy, &event, &error);
    if (!composite || !render || !shape) {
        qCWarning(lcPlatformThumbnail) << "thumbnails need the Composite, Render and Shape extensions";
        XCloseDisplay(dpy);
        return false;
    }
    m_display = dpy;
    m_state = 1;
    // The caller still holds m_lock, so the thread's first pass waits until the new entry is in
    // the table.
    m_thread = std::thread([this] { run(); });
    return true;
}

int XCompositeThumbnails::registerThumbnail(WindowHandle destination, WindowHandle source, ThumbnailId *id)
{
    *id = 0;
    // X window ids fit in 32 bits, so a larger handle cannot name a window here.
    if (!destination || !source || source > 0xffffffffULL || destination > 0xffffffffULL)
        return ThumbnailBadWindow;
    std::lock_guard<std::mutex> lock(m_lock);
    if (!start())
        return ThumbnailUnavailable;
    auto e = std::make_shared<Entry>();
    e->destination = destination;
    e->source = source;
    e->properties.visible = false; // nothing is drawn before the first update
    *id = m_next++;
    m_entries[*id] = e;
    return ThumbnailOk;
}

// An error reported here was found by an earlier painter pass, so a window that is gone shows up
// only after that pass. In that case the new properties are not stored.
int XCompositeThumbnails::updateThumbnail(ThumbnailId id, const ThumbnailProperties &properties)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        auto it = m_entries.find(id);
        if (it == m_entries.end() || it->second->removed)
            return ThumbnailBadId;
        if (it->second->error != ThumbnailOk)
            return it->second->error;
        it->second->properties = properties;
    }
    m_wake.notify_all();
    return ThumbnailOk;
}

int XCompositeThumbnails::unregisterThumbnail(ThumbnailId id)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        auto it = m_entries.find(id);
        if (it == m_entries.end() || it->second->removed)
            return ThumbnailBadId;
        // The id is invalid for callers from now on, but the entry stays until the painter has
        // freed its X resources.
        it->second->removed = true;
    }
    m_wake.notify_all();
    return ThumbnailOk;
}

void XCompositeThumbnails::run()
{
    std::unique_lock<std::mutex> lock(m_lock);
    while (true) {
        // The shared pointers keep the entries alive while the lock is released.
        std::vector<std::pair<ThumbnailId, std::shared_ptr<Entry>>> work(m_entries.begin(), m_entries.end());
        const bool stopping = m_stop;
        // The painting talks to the server; the table stays free for the GUI thread meanwhile.
        struct Snapshot
        {
            ThumbnailProperties properties;
            bool removed;
        };
        std::vector<Snapshot> snaps;
        for (auto &w : work)
            snaps.push_back({w.second->properties, w.second->removed});
        lock.unlock();
        std::vector<ThumbnailId> gone;
        for (size_t i = 0; i < work.size(); ++i) {
            Entry &e = *work[i].second;
            if (snaps[i].removed) {
                release(e);
                gone.push_back(work[i].first);
                continue;
            }
            // A paint error is final: the entry is not painted again and just waits to be
            // unregistered.
            if (e.paintError == ThumbnailOk)
                paint(e, snaps[i].properties);
        }
        lock.lock();
        // Callers read error under the lock, while paintError is written without it; this copy is
        // the only link between the two.
        for (auto &w : work)
            w.second->error = w.second->paintError;
        for (ThumbnailId id : gone)
            m_entries.erase(id);
        if (stopping)
            return;
        // A notification cuts the wait short. One that arrives during painting finds nobody
        // waiting, and its change is picked up by the next pass, after the interval at the latest.
        m_wake.wait_for(lock, std::chrono::milliseconds(PaintIntervalMs));
    }
}

void XCompositeThumbnails::paint(Entry &e, const ThumbnailProperties &p)
{
    Display *dpy = dpyOf(m_display);
    X11ErrorTrap trap(dpy);
    const Window source = Window(e.source);
    const Window destination = Window(e.destination);
    // Unmapping keeps the child window, so showing the thumbnail again needs no new one.
    auto hide = [&] {
        if (e.child && e.mapped) {
            XUnmapWindow(dpy, e.child);
            e.mapped = false;
        }
    };

    XWindowAttributes attrs;
    if (!XGetWindowAttributes(dpy, source, &attrs) || trap.check() != Success) {
        e.paintError = ThumbnailBadWindow;
        hide();
        return;
    }
    if (!e.redirected) {
        // Automatic redirection: the screen looks as before, and the window
        // gets a picture of its own that other windows cannot cover.
        XCompositeRedirectWindow(dpy, source, CompositeRedirectAutomatic);
        // If redirection fails, the flag stays false and the next pass tries again.
        e.redirected = trap.check() == Success;
    }
    const QRect place = fitted(QSize(attrs.width, attrs.height), p.destination);
    // An unmapped (minimised, hidden) window has no picture: the tile shows its still one.
    if (!p.visible || place.isEmpty() || attrs.map_state != IsViewable) {
        hide();
        return;
    }

    if (!e.child) {
        const int screen = DefaultScreen(dpy);
        XSetWindowAttributes wa;
        wa.background_pixel = 0xEEEEEE;
        wa.border_pixel = 0;
        wa.colormap = DefaultColormap(dpy, screen);
        e.child = XCreateWindow(dpy, destination, place.x(), place.y(), unsigned(place.width()),
                                unsigned(place.height()), 0, DefaultDepth(dpy, screen), InputOutput,
                                DefaultVisual(dpy, screen), CWBackPixel | CWBorderPixel | CWColormap, &wa);
        // A child that cannot be created is taken to mean that the destination is gone.
        if (trap.check() != Success) {
            e.child = 0;
            e.paintError = ThumbnailBadWindow;
            return;
        }
        // Clicks fall through to the tile underneath.
        XShapeCombineRectangles(dpy, e.child, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
        e.placed = place;
    } else if (e.placed != place) {
        XMoveResizeWindow(dpy, e.child, place.x(), place.y(), unsigned(place.width()), unsigned(place.height()));
        e.placed = place;
    }
    if (!e.mapped) {
        XMapRaised(dpy, e.child);
        e.mapped = true;
    }

    // The name is fetched anew in each pass, because the server gives the window a new pixmap when
    // it is resized or mapped again.
    const Pixmap pixmap = XCompositeNameWindowPixmap(dpy, source);
    XRenderPictFormat *sourceFormat = XRenderFindVisualFormat(dpy, attrs.visual);
    XRenderPictFormat *childFormat = XRenderFindVisualFormat(dpy, DefaultVisual(dpy, DefaultScreen(dpy)));
    // These failures leave paintError alone, so the tile is only hidden and the next pass tries
    // again.
    if (trap.check() != Success || !pixmap || !sourceFormat || !childFormat) {
        if (pixmap)
            XFreePixmap(dpy, pixmap);
        hide();
        return;
    }
    XRenderPictureAttributes pa;
    pa.subwindow_mode = IncludeInferiors;
    const Picture from = XRenderCreatePicture(dpy, pixmap, sourceFormat, CPSubwindowMode, &pa);
    const Picture to = XRenderCreatePicture(dpy, e.child, childFormat, 0, nullptr);
    // The transform maps target to source coordinates, hence source size over target size: 1600
    // pixels shown in 200 give a factor of 8.
    XTransform scale = {{{XDoubleToFixed(double(attrs.width) / place.width()), 0, 0},
                         {0, XDoubleToFixed(double(attrs.height) / place.height()), 0},
                         {0, 0, XDoubleToFixed(1.0)}}};
    XRenderSetPictureTransform(dpy, from, &scale);
    XRenderSetPictureFilter(dpy, from, FilterBilinear, nullptr, 0);
    Picture mask = None;
    if (p.opacity < 255) {
        // Multiplying by 257 spreads 0..255 over the 16-bit range: 255 becomes 65535 and 128
        // becomes 32896.
        XRenderColor alpha{0, 0, 0, quint16(qBound(0, p.opacity, 255) * 257)};
        mask = XRenderCreateSolidFill(dpy, &alpha);
    }
    // Opaque sources replace the child's pixels; ARGB ones blend over the tile colour.
    const int op = (mask != None || attrs.depth == 32) ? PictOpOver : PictOpSrc;
    // Without clearing, a translucent frame would blend over the previous one instead of the tile
    // colour.
    if (op == PictOpOver)
        XClearWindow(dpy, e.child);
    XRenderComposite(dpy, op, from, mask, to, 0, 0, 0, 0, 0, 0, unsigned(place.width()), unsigned(place.height()));
    if (mask != None)
        XRenderFreePicture(dpy, mask);
    XRenderFreePicture(dpy, from);
    XRenderFreePicture(dpy, to);
    XFreePixmap(dpy, pixmap);
    const int err = trap.check();
    if (err != Success)
        qCDebug(lcPlatformThumbnail) << "thumbnail paint error" << err;
}

// Runs on the painter thread. The windows may already be gone, as a destroyed destination takes
// its child along, so errors are collected and ignored.
void XCompositeThumbnails::release(Entry &e)
{
    Display *dpy = dpyOf(m_display);
    X11ErrorTrap trap(dpy);
    if (e.child)
        XDestroyWindow(dpy, e.child);
    if (e.redirected)
        XCompositeUnredirectWindow(dpy, Window(e.source), CompositeRedirectAutomatic);
    trap.check();
    e.child = 0;
    e.redirected = false;
}

} // namespace platform
