/*
 * Hands out the screen's outputs as frames and waits until something on them has changed. The
 * constructor opens a display connection of its own, starts damage and cursor tracking and reads
 * the outputs once. An acquire drains the X events into per-output flags, polls the pointer, and
 * rereads the output's pixels only when they are marked dirty. The pointer shape is fetched
 * separately, between acquire and release, and its flag stays set until it has been copied. Events
 * are drained only inside an acquire, and one drain marks all the outputs concerned, so the
 * outputs share the connection, the cursor image and the lost flag.
 */
#include "platform/capture/x11duplicationdevice.h"

// Qt first: Xlib's macros break Qt headers that follow them.
#include <QRegion>

#include "platform/capture/capturelog.h"
#include "platform/capture/x11cursor.h"
#include "platform/capture/x11errortrap.h"
#include "platform/capture/x11imagereader.h"
#include "platform/tick.h"
#include "platform/x11/x11display.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>

#include <poll.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace platform {
namespace {

// What one output still owes its caller. The flags start set, so the first acquire returns at once
// with a full image, and they are cleared only once their content has been delivered.
struct OutputState
{
    DuplicationOutput desc;
    // Its own reader: the shared segment holds this output's last image, and is what
    // an acquire hands out (pixels only where SHM cannot be used).
    std::unique_ptr<X11ImageReader> reader;
    // Points into the reader's segment, not owned here; null means the last image is in pixels
    // instead.
    const unsigned char *shared = nullptr;
    int sharedPitch = 0;
    std::vector<unsigned char> pixels;
    bool dirty = true;        // first acquire always delivers the image
    bool wholeDirty = true;   // and all of it
    QRegion damage;           // else what changed, in output coordinates
    bool shapePending = true; // and the pointer shape
    // True from a successful acquire until releaseFrame; a second acquire in between is an
    // InvalidCall.
    bool held = false;
    // Desktop coordinates, unlike damage, which is relative to the output.
    QPoint lastPointer{-1, -1};
    bool lastVisible = false;
};

} // namespace

struct X11DuplicationDevice::Private
{
    Display *display = nullptr;
    Window root = 0;
    int depth = 0;
    // First event number of each extension, assigned by the server; the notify codes are added to
    // it to recognise an event.
    int damageEvent = 0;
    int fixesEvent = 0;
    Damage damage = 0;
    XserverRegion region = 0;
    QSize rootSize;
    bool valid = false;
    // Set when the root window changes size and not reset, so later acquires keep returning
    // AccessLost and the caller needs a new device.
    bool lost = false;
    std::vector<OutputState> outputs;
    CursorImage cursor;
    bool haveCursor = false;

    void readOutputs();
    void pumpEvents();
    QPoint pointer(bool *ok);
};

// Fills outputs with at least one entry: when RandR is missing, fails or lists nothing usable, the
// whole root window becomes a single output named "screen".
void X11DuplicationDevice::Private::readOutputs()
{
    int count = 0;
    XRRMonitorInfo *monitors = nullptr;
    int event = 0, error = 0;
    if (XRRQueryExtension(display, &event, &error)) {
        X11ErrorTrap trap(display);
        monitors = XRRGetMonitors(display, root, True, &count);
        if (trap.check() != Success)
            count = 0;
    }
    for (int i = 0; i < count; ++i) {
        OutputState state;
        char *name = XGetAtomName(display, monitors[i].name);
        state.desc.name = QString::fromLatin1(name ? name : "");
        if (name)
            XFree(name);
        // Clipped to the root window, because reading pixels outside it is a BadMatch error. On a
        // 3000 wide root, a 1920 wide monitor at x 1920 keeps 1080 columns.
        state.desc.desktopRect =
            QRect(monitors[i].x, monitors[i].y, monitors[i].width, monitors[i].height)
                .intersected(QRect(QPoint(0, 0), rootSize));
        state.desc.primary = monitors[i].primary;
        // Monitors with no area on the root are dropped, so an output index is a position in this
        // list and not a RandR monitor number.
        if (!state.desc.desktopRect.isEmpty())
            outputs.push_back(std::move(state));
    }
    if (monitors)
        XRRFreeMonitors(monitors);
    if (outputs.empty()) {
        OutputState state;
        state.desc.name = QStringLiteral("screen");
        state.desc.desktopRect = QRect(QPoint(0, 0), rootSize);
        state.desc.primary = true;
        outputs.push_back(std::move(state));
    }
    // One primary at most, and one at least when there are outputs.
    if (std::none_of(outputs.begin(), outputs.end(),
                     [](const OutputState &o) { return o.desc.primary; }))
        outputs.front().desc.primary = true;
}

// Handles what is queued without waiting for more. It only sets flags and collects damage; pixels
// and cursor are read later by the acquire.
void X11DuplicationDevice::Private::pumpEvents()
{
    while (XPending(display)) {
        XEvent event;
        XNextEvent(display, &event);
        // The damage object reports only its change from empty to non-empty, so it must be emptied
        // here or no further event would come.
        if (event.type == damageEvent + XDamageNotify) {
            // Take the damaged parts out of the damage object and mark the outputs they touch.
            XDamageSubtract(display, damage, None, region);
            int count = 0;
            XRectangle bounds;
            XRectangle *rects = XFixesFetchRegionAndBounds(display, region, &count, &bounds);
            for (int i = 0; i < count; ++i) {
                const QRect r(rects[i].x, rects[i].y, rects[i].width, rects[i].height);
                // A rectangle may touch several outputs, and each gets its own part in its own
                // coordinates. With an output at (1920, 0), damage of 100x50 at (1900, 10) becomes
                // 80x50 at (0, 10) there.
                for (OutputState &o : outputs)
                    if (o.desc.desktopRect.intersects(r)) {
                        o.dirty = true;
                        o.damage += r.intersected(o.desc.desktopRect).translated(-o.desc.desktopRect.topLeft());
                    }
            }
            if (rects)
                XFree(rects);
        } else if (event.type == fixesEvent + XFixesCursorNotify) {
            // There is one cursor for the display, but each output reports the new shape to its
            // own caller.
            for (OutputState &o : outputs)
                o.shapePending = true;
        } else if (event.type == ConfigureNotify && event.xconfigure.window == root) {
            if (QSize(event.xconfigure.width, event.xconfigure.height) != rootSize)
                lost = true;
        }
    }
}

QPoint X11DuplicationDevice::Private::pointer(bool *ok)
{
    Window r = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    *ok = XQueryPointer(display, root, &r, &child, &rx, &ry, &wx, &wy, &mask);
    return QPoint(rx, ry);
}

// Each early return leaves valid false, and acquires then return Failed. The destructor copes with
// whatever had been created by then.
X11DuplicationDevice::X11DuplicationDevice() : d(new Private)
{
    d->display = openX11Display();
    if (!d->display)
        return;
    d->root = DefaultRootWindow(d->display);
    const int screen = DefaultScreen(d->display);
    d->depth = DefaultDepth(d->display, screen);
    d->rootSize = QSize(DisplayWidth(d->display, screen), DisplayHeight(d->display, screen));

    int damageError = 0, fixesError = 0;
    if (!XDamageQueryExtension(d->display, &d->damageEvent, &damageError)
        || !XFixesQueryExtension(d->display, &d->fixesEvent, &fixesError)) {
        qCWarning(lcPlatformCapture) << "duplication: XDamage or XFixes missing";
        return;
    }
    // These requests return before the server has handled them, so errors show up only in check(),
    // which syncs.
    X11ErrorTrap trap(d->display);
    d->damage = XDamageCreate(d->display, d->root, XDamageReportNonEmpty);
    d->region = XFixesCreateRegion(d->display, nullptr, 0);
    XFixesSelectCursorInput(d->display, d->root, XFixesDisplayCursorNotifyMask);
    XSelectInput(d->display, d->root, StructureNotifyMask);
    if (trap.check() != Success) {
        qCWarning(lcPlatformCapture) << "duplication: cannot track damage";
        return;
    }
    d->readOutputs();
    for (OutputState &o : d->outputs)
        o.reader.reset(new X11ImageReader(d->display, true));
    d->valid = true;
}

// The readers detach their segments through this connection, so they go before it is closed.
X11DuplicationDevice::~X11DuplicationDevice()
{
    for (OutputState &o : d->outputs)
        o.reader.reset();
    if (d->display) {
        {
            // The inner scope ends the trap before XCloseDisplay, since its destructor still syncs
            // on the connection.
            X11ErrorTrap trap(d->display);
            if (d->damage)
                XDamageDestroy(d->display, d->damage);
            if (d->region)
                XFixesDestroyRegion(d->display, d->region);
            trap.check();
        }
        XCloseDisplay(d->display);
    }
}

bool X11DuplicationDevice::isValid() const
{
    return d->valid;
}

QList<DuplicationOutput> X11DuplicationDevice::outputs()
{
    QList<DuplicationOutput> list;
    for (const OutputState &o : d->outputs)
        list << o.desc;
    return list;
}

// Waits for a change of pixels, pointer shape or pointer position, then fills info and surface.
// Events are drained at least once, so a time-out of zero or less still finds a change that is
// already queued.
DuplicationResult X11DuplicationDevice::acquireNextFrame(int output, int timeoutMs,
                                                         DuplicationFrameInfo *info,
                                                         DuplicationSurface *surface)
{
    if (!d->valid)
        return DuplicationResult::Failed;
    if (output < 0 || output >= int(d->outputs.size()) || !info || !surface)
        return DuplicationResult::InvalidCall;
    OutputState &o = d->outputs[size_t(output)];
    if (o.held)
        return DuplicationResult::InvalidCall;

    const quint32 start = tickMs();
    bool moved = false;
    QPoint pos;
    bool pointerOk = false;
    for (;;) {
        d->pumpEvents();
        if (d->lost)
            return DuplicationResult::AccessLost;
        pos = d->pointer(&pointerOk);
        const bool visible = pointerOk && o.desc.desktopRect.contains(pos);
        // Compares desktop positions, so motion outside this output ends the wait too, as does the
        // pointer entering or leaving it.
        moved = pointerOk && (pos != o.lastPointer || visible != o.lastVisible);
        if (o.dirty || o.shapePending || moved)
            break;
        // Unsigned subtraction stays right when the tick counter wraps: from 4294967290 to 10
        // gives 16.
        const quint32 elapsed = quint32(tickMs() - start);
        if (elapsed >= quint32(std::max(timeoutMs, 0)))
            return DuplicationResult::WaitTimeout;
        // Damage arrives as events; pointer motion is not reported to us, so look again soon.
        pollfd pfd{ConnectionNumber(d->display), POLLIN, 0};
        // Sleeps at most 10 ms and never past the time-out: with 16 ms allowed, 10 and then about
        // 6. The time-out is positive here, as others have returned above.
        poll(&pfd, 1, int(std::min<quint32>(quint32(timeoutMs) - elapsed, 10)));
    }

    const QRect rect = o.desc.desktopRect;
    // With only a pointer change, the image of the previous read is handed out again.
    if (o.dirty) {
        // Into the output's shared segment, which is then handed out as it is; where SHM
        // cannot be used, copied out into pixels.
        int pitch = 0;
        o.shared = o.reader->readShared(d->root, d->depth, rect.x(), rect.y(), rect.width(), rect.height(),
                                        &pitch);
        o.sharedPitch = pitch;
        if (o.shared) {
            std::vector<unsigned char>().swap(o.pixels);
        } else {
            const int error = o.reader->lastError();
            const long long bytes = (long long)rect.width() * rect.height() * 4;
            if (o.pixels.size() != size_t(bytes))
                o.pixels.assign(size_t(bytes), 0);
            // Errors about the drawable or area would only repeat, so the second read is skipped.
            // On failure dirty and damage stay set, and the next acquire tries again.
            if (error == BadMatch || error == BadWindow || error == BadDrawable
                || !o.reader->read(d->root, d->depth, rect.x(), rect.y(), rect.width(), rect.height(),
                                   o.pixels.data(), bytes)) {
                // The screen no longer holds this output's area: the duplication is stale.
                return o.reader->lastError() == BadMatch ? DuplicationResult::AccessLost
                                                         : DuplicationResult::Failed;
            }
        }
    }

    *info = DuplicationFrameInfo{};
    // The first frame counts as wholly changed and lists no rectangles. A later frame caused by
    // the pointer alone is marked as known, with none added.
    if (!o.wholeDirty) {
        info->dirtyRectsKnown = true;
        if (o.dirty)
            info->dirtyRects = QVector<QRect>(o.damage.begin(), o.damage.end());
    }
    // Cleared only after the read succeeded. Damage that arrives after the drain is still queued
    // and marks the output again next time.
    o.dirty = false;
    o.wholeDirty = false;
    o.damage = QRegion();
    // The flag stays set while a shape is available, so acquires return without waiting until
    // getFramePointerShape has copied it.
    if (o.shapePending) {
        d->haveCursor = readX11Cursor(d->display, &d->cursor);
        if (d->haveCursor)
            info->pointerShapeBufferSize = d->cursor.image.width() * d->cursor.image.height() * 4;
        else
            o.shapePending = false;
    }
    if (moved || info->pointerShapeBufferSize > 0) {
        // Kept at 1 or more, so that an update made at tick 0 still has a non-zero time.
        info->lastMouseUpdateTime = std::max<quint64>(tickMs(), 1);
        // Relative to the output: a pointer at (2000, 100) is at (80, 100) on an output starting
        // at x 1920. It can be negative when the pointer is elsewhere.
        info->pointerPosition = pos - rect.topLeft();
        info->pointerVisible = pointerOk && rect.contains(pos);
        o.lastPointer = pos;
        o.lastVisible = info->pointerVisible;
    }
    surface->pixels = o.shared ? o.shared : o.pixels.data();
    surface->width = rect.width();
    surface->height = rect.height();
    surface->pitch = o.shared ? o.sharedPitch : rect.width() * 4;
    o.held = true;
    return DuplicationResult::Ok;
}

// Returns Ok with required 0 when there is no new shape. With too small a buffer it returns
// MoreData and the size needed, and leaves the shape pending for another call; a 32x32 cursor
// needs 4096 bytes.
DuplicationResult X11DuplicationDevice::getFramePointerShape(int output, int bufferSize,
                                                             unsigned char *buffer, int *required,
                                                             PointerShapeInfo *info)
{
    if (output < 0 || output >= int(d->outputs.size()) || !required || !info)
        return DuplicationResult::InvalidCall;
    OutputState &o = d->outputs[size_t(output)];
    *info = PointerShapeInfo{};
    *required = 0;
    if (!o.shapePending || !d->haveCursor)
        return DuplicationResult::Ok;
    const QImage &image = d->cursor.image;
    const int needed = image.width() * image.height() * 4;
    *required = needed;
    if (bufferSize < needed || !buffer)
        return DuplicationResult::MoreData;
    // XFixes gives premultiplied ARGB; colour pointer shapes are straight ARGB.
    const QImage straight = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < straight.height(); ++y)
        std::memcpy(buffer + y * straight.width() * 4, straight.constScanLine(y),
                    size_t(straight.width()) * 4);
    info->type = int(PointerShapeType::Color);
    info->width = image.width();
    info->height = image.height();
    info->pitch = image.width() * 4;
    info->hotSpot = d->cursor.hotSpot;
    o.shapePending = false;
    return DuplicationResult::Ok;
}

// Only ends the hold; the pixels stay in place until a later acquire rereads this output.
DuplicationResult X11DuplicationDevice::releaseFrame(int output)
{
    if (output < 0 || output >= int(d->outputs.size()))
        return DuplicationResult::InvalidCall;
    OutputState &o = d->outputs[size_t(output)];
    if (!o.held)
        return DuplicationResult::InvalidCall;
    o.held = false;
    return DuplicationResult::Ok;
}

} // namespace platform
