/*
 * Answers questions about the desktop's windows from X properties and attributes. All calls share
 * one connection, opened on first need, and each public method holds the lock for its whole run,
 * because that connection and its error traps must not be used by two threads at once. The lock is
 * not recursive, so these methods must not call one another; shared work belongs in the helpers,
 * which expect the lock to be held. A missing display, window or property gives an empty or zero
 * answer, or -1 for a process id.
 */
#include "platform/capture/windowsystem.h"

#include "platform/capture/x11errortrap.h"
#include "platform/system/x11display.h"

#include <QMutex>
#include <QMutexLocker>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <vector>

namespace platform {
namespace {

QMutex g_lock;
Display *g_display = nullptr;

// Called under g_lock. The connection stays open for the process's lifetime.
Display *display()
{
    // A failed open leaves the pointer null, so the next call tries again.
    if (!g_display)
        g_display = openX11Display();
    return g_display;
}

Atom atom(Display *dpy, const char *name)
{
    // False means the atom is created if nobody has used the name yet; reading such a property
    // then just finds nothing.
    return XInternAtom(dpy, name, False);
}

// One property as 32-bit items (format 32 comes back as longs) or bytes.
struct Property
{
    Atom type = None;
    int format = 0;
    std::vector<unsigned long> items;
    QByteArray bytes;
};

// Reads up to maxItems 32-bit units, 4 MiB by default, and cuts off anything longer without saying
// so. A missing property is a failure, while an existing one with no items succeeds. Callers
// therefore check both the format and that items is not empty before taking the first one.
bool readProperty(Display *dpy, Window w, Atom name, Property *out, long maxItems = 1 << 20)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    X11ErrorTrap trap(dpy);
    const int status = XGetWindowProperty(dpy, w, name, 0, maxItems, False, AnyPropertyType,
                                          &type, &format, &count, &after, &data);
    if (trap.check() != Success || status != Success || type == None || !data) {
        if (data)
            XFree(data);
        return false;
    }
    out->type = type;
    out->format = format;
    // Xlib hands out format 32 as an array of longs, 8 bytes each on 64-bit Linux, so the data
    // must not be read as quint32. Format 16 fills neither container but still returns true.
    if (format == 32) {
        const auto *items = reinterpret_cast<const unsigned long *>(data);
        out->items.assign(items, items + count);
    } else if (format == 8) {
        out->bytes = QByteArray(reinterpret_cast<const char *>(data), int(count));
    }
    XFree(data);
    return true;
}

// Asks the server for the attributes under a trap, since a stale id raises BadWindow rather than
// just returning zero.
bool exists(Display *dpy, Window w)
{
    if (!w)
        return false;
    XWindowAttributes attrs;
    X11ErrorTrap trap(dpy);
    const Status ok = XGetWindowAttributes(dpy, w, &attrs);
    return trap.check() == Success && ok;
}

} // namespace

WindowHandle WindowSystem::desktopWindow()
{
    QMutexLocker lock(&g_lock);
    Display *dpy = display();
    return dpy ? WindowHandle(DefaultRootWindow(dpy)) : 0;
}

QList<WindowHandle> WindowSystem::topLevelWindows()
{
    QMutexLocker lock(&g_lock);
    QList<WindowHandle> list;
    Display *dpy = display();
    if (!dpy)
        return list;
    const Window root = DefaultRootWindow(dpy);
    Property p;
    // The stacking list runs from the bottom window to the top one. The fallback list is in order
    // of mapping, so callers cannot rely on stacking order in every case.
    if (!readProperty(dpy, root, atom(dpy, "_NET_CLIENT_LIST_STACKING"), &p)
        && !readProperty(dpy, root, atom(dpy, "_NET_CLIENT_LIST"), &p))
        return list;
    if (p.format != 32)
        return list;
    for (unsigned long w : p.items)
        if (w)
            list << WindowHandle(w);
    return list;
}

WindowHandle WindowSystem::activeWindow()
{
    QMutexLocker lock(&g_lock);
    Display *dpy = display();
    if (!dpy)
        return 0;
    Property p;
    if (!readProperty(dpy, DefaultRootWindow(dpy), atom(dpy, "_NET_ACTIVE_WINDOW"), &p)
        || p.format != 32 || p.items.empty())
        return 0;
    // With no window active the property may hold None, which comes back as 0 like a failed read.
    return WindowHandle(p.items.front());
}

bool WindowSystem::isWindow(WindowHandle window)
{
    QMutexLocker lock(&g_lock);
    Display *dpy = display();
    return dpy && exists(dpy, Window(window));
}

QString WindowSystem::title(WindowHandle window)
{
    QMutexLocker lock(&g_lock);
    Display *dpy = display();
    if (!dpy || !window)
        return QString();
    Property p;
    // The window manager hint is defined as UTF-8, so it is preferred to the older name, whose
    // encoding depends on its type.
    if (readProperty(dpy, Window(window), atom(dpy, "_NET_WM_NAME"), &p) && p.format == 8)
        return QString::fromUtf8(p.bytes);
    Property legacy;
    // The property's type names the encoding here: UTF8_STRING is decoded as such, everything else
    // as Latin-1.
    if (readProperty(dpy, Window(window), XA_WM_NAME, &legacy) && legacy.format == 8)
        return legacy.type == atom(dpy, "UTF8_STRING") ? QString::fromUtf8(legacy.bytes)
                                                       : QString::fromLatin1(legacy.bytes);
    return QString();
}

QRect WindowSystem::geometry(WindowHandle window)
{
    QMutexLocker lock(&g_lock);
    Display *dpy = display();
    if (!dpy || !window)
        return QRect();
    XWindowAttributes attrs;
    X11ErrorTrap trap(dpy);
    if (!XGetWindowAttributes(dpy, Window(window), &attrs) || trap.check() != Success)
        return QRect();
    int x = 0, y = 0;
    Window child = 0;
    // The attributes give a position relative to the parent, which is often the window manager's
    // frame, so the window's own origin is translated to root coordinates instead.
    XTranslateCoordinates(dpy, Window(window), attrs.root, 0, 0, &x, &y, &child);
    if (trap.check() != Success)
        return QRect();
    return QRect(x, y, attrs.width, attrs.height);
}

bool WindowSystem::isVisible(WindowHandle window)
{
    QMutexLocker lock(&g_lock);
    Display *dpy = display();
    if (!dpy || !window)
        return false;
    XWindowAttributes attrs;
    X11ErrorTrap trap(dpy);
    if (!XGetWindowAttributes(dpy, Window(window), &attrs) || trap.check() != Success)
        return false;
    // IsViewable needs the window and all its ancestors mapped. A window fully covered by others
    // still counts as visible.
    return attrs.map_state == IsViewable;
}

bool WindowSystem::isMinimised(WindowHandle window)
{
    QMutexLocker lock(&g_lock);
    Display *dpy = display();
    if (!dpy || !window)
        return false;
    Property state;
    // A state list without the hidden atom does not settle the matter; the older WM_STATE below is
    // asked as well.
    if (readProperty(dpy, Window(window), atom(dpy, "_NET_WM_STATE"), &state)
        && state.format == 32) {
        const Atom hidden = atom(dpy, "_NET_WM_STATE_HIDDEN");
        for (unsigned long a : state.items)
            if (a == hidden)
                return true;
    }
    Property wmState;
    const Atom wmStateAtom = atom(dpy, "WM_STATE");
    // The first item of WM_STATE is the state number, and the second, an icon window, is not
    // needed.
    if (readProperty(dpy, Window(window), wmStateAtom, &wmState) && wmState.format == 32
        && !wmState.items.empty())
        return wmState.items.front() == IconicState;
    return false;
}

QImage WindowSystem::icon(WindowHandle window)
{
    QMutexLocker lock(&g_lock);
    Display *dpy = display();
    if (!dpy || !window)
        return QImage();
    Property p;
    if (!readProperty(dpy, Window(window), atom(dpy, "_NET_WM_ICON"), &p) || p.format != 32)
        return QImage();
    // A list of (width, height, width*height ARGB values); take the largest whole one.
    QImage best;
    size_t i = 0;
    // Needs room for a whole width and height pair, so a stray last item is ignored.
    while (i + 2 <= p.items.size()) {
        const unsigned long w = p.items[i], h = p.items[i + 1];
        i += 2;
        // The side limit keeps w * h small enough not to overflow before it is compared with what
        // is left. With 6 items, a 2 x 2 icon has 4 left after its header and just fits; a 2 x 3
        // icon does not. A bad entry ends the walk, as the next one's start cannot be trusted, but
        // the best icon so far is kept.
        if (w == 0 || h == 0 || w > 1024 || h > 1024 || w * h > p.items.size() - i)
            break;
        // Strictly larger by area, so the first of several equally large icons wins.
        if (best.isNull() || qint64(w * h) > qint64(best.width()) * best.height()) {
            QImage image(int(w), int(h), QImage::Format_ARGB32);
            for (unsigned long y = 0; y < h; ++y) {
                auto *line = reinterpret_cast<quint32 *>(image.scanLine(int(y)));
                // Each pixel occupies a whole long, of which only the low 32 bits carry the ARGB
                // value.
                for (unsigned long x = 0; x < w; ++x)
                    line[x] = quint32(p.items[i + y * w + x] & 0xffffffffUL);
            }
            best = image;
        }
        // Skips the pixels, also of icons not taken, to land on the next header.
        i += w * h;
    }
    return best;
}

qint64 WindowSystem::processId(WindowHandle window)
{
    QMutexLocker lock(&g_lock);
    Display *dpy = display();
    if (!dpy || !window)
        return -1;
    Property p;
    if (!readProperty(dpy, Window(window), atom(dpy, "_NET_WM_PID"), &p) || p.format != 32
        || p.items.empty())
        return -1;
    // This is the number the window's client stored itself; clients that set none give -1 above.
    return qint64(p.items.front());
}

} // namespace platform
