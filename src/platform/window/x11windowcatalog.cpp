/*
 * Answers questions about the windows of an X display over one xcb connection, opened by the first
 * query and shared by the threads that ask. A timed query turns its bound into one deadline, gets
 * the atoms it needs from a cache or the server, sends its requests, flushes them and then
 * collects the replies by sequence number. Sending before waiting lets several answers share one
 * round trip. Errors that name a bad window become NoWindow, and a missing answer becomes TimedOut
 * or the empty value. The atom cache has its own mutex; xcb itself allows use from several
 * threads.
 */
#include "platform/window/x11windowcatalog.h"

#include "platform/window/windowlog.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <mutex>

namespace platform {
namespace {

// A reply read off the connection, freed with the struct.
template <typename T>
struct Reply
{
    T *value = nullptr;
    xcb_generic_error_t *error = nullptr;
    // Also set when the connection broke, since no answer can come then either.
    bool timedOut = false;
    Reply() = default;
    // A copy would free the same reply and error a second time.
    Reply(const Reply &) = delete;
    Reply &operator=(const Reply &) = delete;
    ~Reply()
    {
        std::free(value);
        std::free(error);
    }
    // A dead window is reported as a bad window by most requests but as a bad drawable by the
    // geometry request, which accepts pixmaps too.
    bool badWindow() const { return error && (error->error_code == XCB_WINDOW || error->error_code == XCB_DRAWABLE); }
};

// Waits for one request's reply until the deadline. Other threads may read the
// socket meanwhile and queue our reply, so the socket is watched in short slices.
template <typename T>
void waitFor(xcb_connection_t *c, unsigned int sequence, const QDeadlineTimer &deadline, Reply<T> *out)
{
    for (;;) {
        if (xcb_connection_has_error(c)) {
            out->timedOut = true;
            return;
        }
        void *reply = nullptr;
        xcb_generic_error_t *error = nullptr;
        // Asked before the deadline is looked at, so a reply that is already here is taken even
        // with no time left. Reply and error are malloc'ed by xcb and pass to `out`, which frees
        // them.
        if (xcb_poll_for_reply(c, sequence, &reply, &error)) {
            out->value = static_cast<T *>(reply);
            out->error = error;
            return;
        }
        // Zero means expired. A deadline that never expires gives -1 and keeps waiting in slices
        // of 10 ms.
        const qint64 left = deadline.remainingTime();
        if (left == 0) {
            // Tells xcb to throw the reply away when it does come; otherwise it would stay queued
            // for the life of the connection.
            xcb_discard_reply(c, sequence);
            out->timedOut = true;
            return;
        }
        pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
        // Sleeps at most 10 ms: with 500 ms left it waits 10, with 3 left it waits 3. If another
        // thread has read our reply off the socket, poll sees nothing, and the next turn of the
        // loop finds the reply in xcb's queue.
        poll(&p, 1, int(left < 0 ? 10 : std::min<qint64>(left, 10)));
    }
}

// Window types that set WindowFacts::toolWindow; facts() turns the names into atoms when it meets
// a window that has a type.
const char *const kToolTypes[] = {
    "_NET_WM_WINDOW_TYPE_UTILITY", "_NET_WM_WINDOW_TYPE_TOOLBAR",      "_NET_WM_WINDOW_TYPE_MENU",
    "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", "_NET_WM_WINDOW_TYPE_POPUP_MENU", "_NET_WM_WINDOW_TYPE_TOOLTIP",
    "_NET_WM_WINDOW_TYPE_NOTIFICATION", "_NET_WM_WINDOW_TYPE_COMBO",    "_NET_WM_WINDOW_TYPE_DND",
    "_NET_WM_WINDOW_TYPE_DOCK",         "_NET_WM_WINDOW_TYPE_DESKTOP",  "_NET_WM_WINDOW_TYPE_SPLASH",
};

const quint32 kWmStateIconic = 3;
// Larger icon data arrives cut off: a 512 by 512 image needs 262144 items plus 2 for its size,
// which is over the limit, and pickSmallIcon then stops at it.
const long kMaxIconItems = 1 << 18; // 1 MiB of icon data at most

} // namespace

struct X11WindowCatalog::Private
{
    // Runs the connection attempt once for the object, so a failed attempt is final and later
    // queries return their empty answers.
    std::once_flag once;
    // Null until ready() has succeeded. The other members of this struct use it unchecked, so call
    // ready() first.
    xcb_connection_t *c = nullptr;
    xcb_window_t root = 0;
    QMutex atomLock;
    QHash<QByteArray, xcb_atom_t> atoms;

    bool ready()
    {
        std::call_once(once, [this] {
            int screenNumber = 0;
            xcb_connection_t *conn = xcb_connect(nullptr, &screenNumber);
            if (!conn || xcb_connection_has_error(conn)) {
                qCWarning(lcPlatformWindowList) << "no X display for the window list";
                if (conn)
                    xcb_disconnect(conn);
                return;
            }
            xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn));
            // Steps to the screen that the display name selected; `rem` reaching zero means the
            // server has no screen of that number.
            for (int i = 0; i < screenNumber && it.rem; ++i)
                xcb_screen_next(&it);
            if (!it.rem) {
                xcb_disconnect(conn);
                return;
            }
            root = it.data->root;
            c = conn;
        });
        return c != nullptr;
    }

    // XCB_ATOM_NONE when the server did not answer in time.
    xcb_atom_t atom(const char *name, const QDeadlineTimer &deadline)
    {
        const QByteArray key(name);
        {
            // The lock covers the lookup and the insertion but not the round trip between them, so
            // a slow server does not block threads whose atoms are cached. Two threads may then
            // ask for the same name; both get the same atom, and the second insertion changes
            // nothing.
            QMutexLocker lock(&atomLock);
            auto it = atoms.constFind(key);
            if (it != atoms.constEnd())
                return it.value();
        }
        // The 0 has the server create an unknown name, so a missing atom points to a missing
        // answer and not to an unused name. Failures are not cached and are asked again next time.
        const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(c, 0, uint16_t(key.size()), key.constData());
        xcb_flush(c);
        Reply<xcb_intern_atom_reply_t> r;
        waitFor(c, cookie.sequence, deadline, &r);
        if (!r.value)
            return XCB_ATOM_NONE;
        QMutexLocker lock(&atomLock);
        atoms.insert(key, r.value->atom);
        return r.value->atom;
    }

    unsigned int property(xcb_window_t w, xcb_atom_t name, uint32_t maxItems)
    {
        // Queues the request and returns its number without flushing; the caller must call
        // xcb_flush before waiting. The length counts 32-bit units whatever the property's format,
        // so 256 allows 1024 bytes of text.
        return xcb_get_property(c, 0, w, name, XCB_GET_PROPERTY_TYPE_ANY, 0, maxItems).sequence;
    }
};

namespace {

QByteArray propertyBytes(const xcb_get_property_reply_t *r)
{
    // A property the window lacks comes back as a valid reply of type none, so it is tested apart
    // from a null reply.
    if (!r || r->type == XCB_ATOM_NONE || r->format != 8)
        return QByteArray();
    return QByteArray(static_cast<const char *>(xcb_get_property_value(r)),
                      xcb_get_property_value_length(r));
}

// 32-bit items of a format-32 property.
const quint32 *propertyItems(const xcb_get_property_reply_t *r, long *count)
{
    *count = 0;
    // The returned pointer lies inside the reply and is valid no longer than that. A property that
    // exists but is empty gives a non-null pointer with count 0, so callers that read the first
    // item check the count as well.
    if (!r || r->type == XCB_ATOM_NONE || r->format != 32)
        return nullptr;
    *count = xcb_get_property_value_length(r) / 4;
    return static_cast<const quint32 *>(xcb_get_property_value(r));
}

} // namespace

X11WindowCatalog::X11WindowCatalog() : d(new Private) {}

X11WindowCatalog::~X11WindowCatalog()
{
    // Stays null when no query was made or the connection failed.
    if (d->c)
        xcb_disconnect(d->c);
}

WindowHandle X11WindowCatalog::desktopWindow()
{
    return d->ready() ? WindowHandle(d->root) : 0;
}

QList<WindowHandle> X11WindowCatalog::zOrder(int timeoutMs)
{
    QList<WindowHandle> list;
    if (!d->ready())
        return list;
    // One deadline covers both property attempts and the fallback, so the bound holds for the call
    // as a whole.
    const QDeadlineTimer deadline(timeoutMs);
    // A manager that keeps no stacking list still lists its clients, in mapping order.
    for (const char *name : {"_NET_CLIENT_LIST_STACKING", "_NET_CLIENT_LIST"}) {
        const xcb_atom_t clients = d->atom(name, deadline);
        if (clients == XCB_ATOM_NONE)
            continue;
        const unsigned int seq = d->property(d->root, clients, 1 << 16);
        xcb_flush(d->c);
        Reply<xcb_get_property_reply_t> r;
        waitFor(d->c, seq, deadline, &r);
        // Gives up with an empty list, as the time for the other sources is used up too.
        if (r.timedOut)
            return list;
        long count = 0;
        // Reading backwards puts the topmost first: items 5, 7, 9 become 9, 7, 5, and zeros are
        // skipped. With the mapping-order list the same loop puts the newest window first. A list
        // that exists but is empty is an answer as well and ends the search.
        if (const quint32 *items = propertyItems(r.value, &count)) {
            // The manager lists bottom first.
            for (long i = count - 1; i >= 0; --i)
                if (items[i])
                    list << WindowHandle(items[i]);
            return list;
        }
    }
    // No window manager: the root's children are the top-level windows, bottom first.
    const xcb_query_tree_cookie_t cookie = xcb_query_tree(d->c, d->root);
    xcb_flush(d->c);
    Reply<xcb_query_tree_reply_t> tree;
    waitFor(d->c, cookie.sequence, deadline, &tree);
    if (!tree.value)
        return list;
    const xcb_window_t *children = xcb_query_tree_children(tree.value);
    for (int i = xcb_query_tree_children_length(tree.value) - 1; i >= 0; --i)
        list << WindowHandle(children[i]);
    return list;
}

QueryStatus X11WindowCatalog::facts(WindowHandle window, WindowFacts *out, int timeoutMs)
{
    *out = WindowFacts();
    // X window ids have 32 bits. A larger handle would be cut by the cast below and could name
    // another window: 0x100000005 would become 5.
    if (!d->ready() || !window || window > 0xffffffffULL)
        return QueryStatus::NoWindow;
    const QDeadlineTimer deadline(timeoutMs);
    const xcb_atom_t wmState = d->atom("WM_STATE", deadline);
    const xcb_atom_t netState = d->atom("_NET_WM_STATE", deadline);
    const xcb_atom_t hidden = d->atom("_NET_WM_STATE_HIDDEN", deadline);
    const xcb_atom_t type = d->atom("_NET_WM_WINDOW_TYPE", deadline);
    // Past this point an atom may be missing, and a property request without a valid name would
    // come back as an error.
    if (deadline.hasExpired())
        return QueryStatus::TimedOut;

    const auto w = xcb_window_t(window);
    // The seven requests leave with one flush, so together they cost about one round trip instead
    // of seven.
    const unsigned int attrsSeq = xcb_get_window_attributes(d->c, w).sequence;
    const unsigned int treeSeq = xcb_query_tree(d->c, w).sequence;
    const unsigned int transientSeq = d->property(w, XCB_ATOM_WM_TRANSIENT_FOR, 1);
    const unsigned int classSeq = d->property(w, XCB_ATOM_WM_CLASS, 256);
    const unsigned int wmStateSeq = d->property(w, wmState, 2);
    const unsigned int netStateSeq = d->property(w, netState, 64);
    const unsigned int typeSeq = d->property(w, type, 16);
    xcb_flush(d->c);

    Reply<xcb_get_window_attributes_reply_t> attrs;
    Reply<xcb_query_tree_reply_t> tree;
    Reply<xcb_get_property_reply_t> transient, cls, state, net, types;
    // Each reply is waited for before any is judged. Returning after the first failure would leave
    // the others unread in xcb's queue.
    waitFor(d->c, attrsSeq, deadline, &attrs);
    waitFor(d->c, treeSeq, deadline, &tree);
    waitFor(d->c, transientSeq, deadline, &transient);
    waitFor(d->c, classSeq, deadline, &cls);
    waitFor(d->c, wmStateSeq, deadline, &state);
    waitFor(d->c, netStateSeq, deadline, &net);
    waitFor(d->c, typeSeq, deadline, &types);
    if (attrs.badWindow() || tree.badWindow())
        return QueryStatus::NoWindow;
    if (!attrs.value || !tree.value || transient.timedOut || cls.timedOut || state.timedOut
        || net.timedOut || types.timedOut)
        return QueryStatus::TimedOut;

    long count = 0;
    quint32 stateValue = 0;
    if (const quint32 *items = propertyItems(state.value, &count); items && count > 0)
        stateValue = items[0];
    // A window manager puts WM_STATE on the windows it manages, so its mere presence counts here,
    // whatever state it holds.
    const bool managed = state.value && state.value->type != XCB_ATOM_NONE;
    bool isHidden = false;
    if (const quint32 *items = propertyItems(net.value, &count))
        isHidden = std::find(items, items + count, quint32(hidden)) != items + count;
    // Either sign is enough, as managers differ in which one they set.
    out->minimised = stateValue == kWmStateIconic || isHidden;
    out->viewable = attrs.value->map_state == XCB_MAP_STATE_VIEWABLE;
    // Input-only windows show nothing and do not count. An iconified window is usually unmapped,
    // so it gets visible true through minimised while viewable stays false.
    out->visible = attrs.value->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT
        && (attrs.value->map_state != XCB_MAP_STATE_UNMAPPED || out->minimised);

    // A managed client sits inside its manager's frame; only an unmanaged
    // window below another one counts as a child window.
    if (tree.value->parent != d->root && !managed)
        out->parent = tree.value->parent;
    // A dialog that belongs to a whole group may name the root as its owner; that is no particular
    // window, so owner stays 0.
    if (const quint32 *items = propertyItems(transient.value, &count); items && count > 0
        && items[0] != d->root)
        out->owner = items[0];

    // WM_CLASS holds an instance name and a class name, each ended by a zero byte.
    // "xterm\0XTerm\0" splits into "xterm", "XTerm" and an empty part, and the second is taken.
    // Text without a zero byte gives one part, which is used as it is.
    const QByteArray classBytes = propertyBytes(cls.value);
    const QList<QByteArray> parts = classBytes.split('\0');
    if (parts.size() >= 2)
        out->className = QString::fromLatin1(parts.at(1));
    else if (!parts.isEmpty())
        out->className = QString::fromLatin1(parts.at(0));

    // Windows that bypass the window manager, such as menus and tooltips, count as tool windows
    // even without a declared type.
    out->toolWindow = attrs.value->override_redirect != 0;
    if (const quint32 *items = propertyItems(types.value, &count)) {
        // A window may list several types, and one match is enough. The atoms come from the cache
        // after their first use; one that does not arrive within the deadline is passed over.
        for (const char *name : kToolTypes) {
            const xcb_atom_t a = d->atom(name, deadline);
            if (a != XCB_ATOM_NONE && std::find(items, items + count, quint32(a)) != items + count)
                out->toolWindow = true;
        }
    }
    return QueryStatus::Ok;
}

QueryStatus X11WindowCatalog::title(WindowHandle window, QString *out, int maxChars, int timeoutMs)
{
    out->clear();
    if (!d->ready() || !window || window > 0xffffffffULL)
        return QueryStatus::NoWindow;
    const QDeadlineTimer deadline(timeoutMs);
    const xcb_atom_t netName = d->atom("_NET_WM_NAME", deadline);
    const xcb_atom_t utf8 = d->atom("UTF8_STRING", deadline);
    if (deadline.hasExpired())
        return QueryStatus::TimedOut;
    const auto w = xcb_window_t(window);
    // Up to four bytes a character in UTF-8.
    const uint32_t longs = uint32_t(std::max(1, maxChars));
    // Both names are requested together, so falling back to the older one needs no further round
    // trip.
    const unsigned int netSeq = d->property(w, netName, longs);
    const unsigned int nameSeq = d->property(w, XCB_ATOM_WM_NAME, longs);
    xcb_flush(d->c);
    Reply<xcb_get_property_reply_t> net, legacy;
    waitFor(d->c, netSeq, deadline, &net);
    waitFor(d->c, nameSeq, deadline, &legacy);
    if (net.badWindow() || legacy.badWindow())
        return QueryStatus::NoWindow;
    if (net.timedOut || legacy.timedOut)
        return QueryStatus::TimedOut;
    // The newer property wins whenever it exists, even with empty text. The older one is read as
    // UTF-8 or Latin-1 depending on its declared type.
    if (net.value && net.value->type != XCB_ATOM_NONE && net.value->format == 8)
        *out = QString::fromUtf8(propertyBytes(net.value));
    else if (legacy.value && legacy.value->format == 8)
        *out = legacy.value->type == utf8 ? QString::fromUtf8(propertyBytes(legacy.value))
                                          : QString::fromLatin1(propertyBytes(legacy.value));
    // The request was sized in bytes, so more characters may have come: a limit of 100 fetches up
    // to 400 bytes, which is 400 characters of Latin-1.
    out->truncate(maxChars);
    return QueryStatus::Ok;
}

// The data is a run of images, each a width, a height and then width times height pixels. Picks
// the smallest image at least 22 wide or, when there is none, the largest below that. Of 16, 32
// and 48 square, 32 replaces 16 for reaching 22, and 48 then loses for being larger; of 16 and 20,
// 20 wins.
QImage X11WindowCatalog::pickSmallIcon(const quint32 *items, long count)
{
    long bestAt = -1;
    quint32 bestW = 0, bestH = 0;
    long i = 0;
    while (i + 2 <= count) {
        const quint32 w = items[i], h = items[i + 1];
        i += 2;
        // Here `i` is already past the two sizes, so count - i is the number of pixels left. An
        // image that claims more would be read beyond the data, and without a valid size the next
        // image cannot be found, so the search ends with the best so far.
        if (w == 0 || h == 0 || w > 1024 || h > 1024 || qint64(w) * h > count - i)
            break;
        // Despite its name, true for images that are wide enough.
        const bool small = w >= 22;
        const bool bestSmall = bestW >= 22;
        bool better;
        if (bestAt < 0)
            better = true;
        else if (small != bestSmall)
            better = small;
        else
            better = small ? qint64(w) * h < qint64(bestW) * bestH : qint64(w) * h > qint64(bestW) * bestH;
        if (better) {
            // Index of the image's first pixel, not of its size fields. Equal sizes keep the
            // earlier image, since both comparisons are strict.
            bestAt = i;
            bestW = w;
            bestH = h;
        }
        i += long(w) * long(h);
    }
    if (bestAt < 0)
        return QImage();
    QImage image(int(bestW), int(bestH), QImage::Format_ARGB32);
    for (quint32 y = 0; y < bestH; ++y) {
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(int(y)));
        // Copied row by row into the image's own memory, so the result outlives the reply. In a 32
        // wide icon, row 2 starts 64 items after bestAt.
        std::copy_n(items + bestAt + long(y) * bestW, bestW, line);
    }
    return image;
}

QueryStatus X11WindowCatalog::smallIcon(WindowHandle window, QImage *out, int timeoutMs)
{
    *out = QImage();
    if (!d->ready() || !window || window > 0xffffffffULL)
        return QueryStatus::NoWindow;
    const QDeadlineTimer deadline(timeoutMs);
    const xcb_atom_t iconAtom = d->atom("_NET_WM_ICON", deadline);
    if (iconAtom == XCB_ATOM_NONE)
        return QueryStatus::TimedOut;
    const unsigned int seq = d->property(xcb_window_t(window), iconAtom, kMaxIconItems);
    xcb_flush(d->c);
    Reply<xcb_get_property_reply_t> r;
    waitFor(d->c, seq, deadline, &r);
    if (r.badWindow())
        return QueryStatus::NoWindow;
    if (r.timedOut)
        return QueryStatus::TimedOut;
    long count = 0;
    // A window without the property gives null here, which leaves the null image and still returns
    // Ok.
    if (const quint32 *items = propertyItems(r.value, &count))
        *out = pickSmallIcon(items, count);
    return QueryStatus::Ok;
}

QueryStatus X11WindowCatalog::classIcon(WindowHandle window, QImage *out, int timeoutMs)
{
    // X keeps icons per window only; a class has none.
    *out = QImage();
    // isWindow also says true when the server is silent, so a timeout comes out as Ok with a null
    // image.
    return isWindow(window, timeoutMs) ? QueryStatus::Ok : QueryStatus::NoWindow;
}

bool X11WindowCatalog::isWindow(WindowHandle window, int timeoutMs)
{
    if (!d->ready() || !window || window > 0xffffffffULL)
        return false;
    const QDeadlineTimer deadline(timeoutMs);
    // The attributes serve merely as a probe: a live window yields a reply, a dead one an error.
    const unsigned int seq = xcb_get_window_attributes(d->c, xcb_window_t(window)).sequence;
    xcb_flush(d->c);
    Reply<xcb_get_window_attributes_reply_t> r;
    waitFor(d->c, seq, deadline, &r);
    // A server that does not answer cannot tell: the window is taken to be there.
    return r.value != nullptr || r.timedOut;
}

QueryStatus X11WindowCatalog::geometry(WindowHandle window, QRect *out, int timeoutMs)
{
    *out = QRect();
    if (!d->ready() || !window || window > 0xffffffffULL)
        return QueryStatus::NoWindow;
    const QDeadlineTimer deadline(timeoutMs);
    const auto w = xcb_window_t(window);
    const unsigned int geometrySeq = xcb_get_geometry(d->c, w).sequence;
    // The geometry reply gives a position relative to the parent, which may be the manager's
    // frame. Translating the window's own (0, 0) to the root gives desktop coordinates: a client
    // at (4, 24) inside a frame at (100, 100) yields (104, 124).
    const unsigned int originSeq = xcb_translate_coordinates(d->c, w, d->root, 0, 0).sequence;
    xcb_flush(d->c);
    Reply<xcb_get_geometry_reply_t> size;
    Reply<xcb_translate_coordinates_reply_t> origin;
    waitFor(d->c, geometrySeq, deadline, &size);
    waitFor(d->c, originSeq, deadline, &origin);
    if (size.badWindow() || origin.badWindow())
        return QueryStatus::NoWindow;
    if (!size.value || !origin.value)
        return QueryStatus::TimedOut;
    *out = QRect(origin.value->dst_x, origin.value->dst_y, size.value->width, size.value->height);
    return QueryStatus::Ok;
}

WindowHandle X11WindowCatalog::activeWindow(int timeoutMs)
{
    if (!d->ready())
        return 0;
    const QDeadlineTimer deadline(timeoutMs);
    const xcb_atom_t active = d->atom("_NET_ACTIVE_WINDOW", deadline);
    if (active == XCB_ATOM_NONE)
        return 0;
    const unsigned int seq = d->property(d->root, active, 1);
    xcb_flush(d->c);
    Reply<xcb_get_property_reply_t> r;
    waitFor(d->c, seq, deadline, &r);
    long count = 0;
    const quint32 *items = propertyItems(r.value, &count);
    // A timeout, a missing property and an active window of 0 all end as 0.
    return items && count > 0 ? WindowHandle(items[0]) : 0;
}

qint64 X11WindowCatalog::processId(WindowHandle window, int timeoutMs)
{
    if (!d->ready() || !window || window > 0xffffffffULL)
        return -1;
    const QDeadlineTimer deadline(timeoutMs);
    const xcb_atom_t pid = d->atom("_NET_WM_PID", deadline);
    if (pid == XCB_ATOM_NONE)
        return -1;
    const unsigned int seq = d->property(xcb_window_t(window), pid, 1);
    xcb_flush(d->c);
    Reply<xcb_get_property_reply_t> r;
    waitFor(d->c, seq, deadline, &r);
    long count = 0;
    const quint32 *items = propertyItems(r.value, &count);
    // Zero is passed on if the client wrote it; -1 stands for a missing property, a dead window or
    // no answer in time.
    return items && count > 0 ? qint64(items[0]) : -1;
}

} // namespace platform
