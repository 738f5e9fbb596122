/*
 * Registers system-wide hot keys, through key grabs on an X connection of its own or, in a Wayland
 * session, through the desktop's global shortcuts portal. backend() picks the way; keys asked for
 * before the desktop's probe has answered wait in sPortalKeys, and decided() then binds, grabs or
 * refuses them. A press from either side is passed to Qt's native event filters, where
 * hotKeyFromNativeEvent() turns it back into virtual key and flags while sDelivering points at it.
 * The state is plain statics without a lock, so all calls belong on the GUI thread.
 */
#include "platform/hotkeys/globalhotkeys.h"

#include "platform/desktopcapabilities.h"
#include "platform/hotkeys/globalshortcutsportal.h"
#include "platform/hotkeys/hotkeyslog.h"
#include "platform/hotkeys/hotkeykeysyms.h"
#include "platform/screencast/waylandsession.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QHash>
#include <QPair>
#include <QSocketNotifier>
#include <QTimer>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <algorithm>
#include <cstdlib>

namespace platform {
namespace globalhotkeys {

namespace {

// What was asked of the X server, without the lock bits. Kept so that the ungrab names the same
// key code the grab did.
struct Grab
{
    xcb_keycode_t keycode;
    quint16 xmods;
};

// Filled as a whole by connectDisplay(); a null c means there is no connection. failed is set
// after one refused attempt and stops further ones.
struct Connection
{
    xcb_connection_t *c = nullptr;
    xcb_window_t root = 0;
    xcb_key_symbols_t *symbols = nullptr;
    QSocketNotifier *notifier = nullptr;
    bool failed = false;
};

Connection sX;
// Holds complete grabs only: an entry is made once all the lock key combinations are granted.
QHash<QPair<quint32, quint32>, Grab> sGrabs; // (virtual key, flags) -> grab
const void *sDelivering = nullptr;            // the event being handed to the filters

// Lock keys must not stop a hot key: each grab is made for their combinations too.
const quint16 IgnoredMods[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2,
                               XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
// The modifiers a hot key can ask for. Masking a press with them drops Caps Lock, Mod2 and the
// mouse button bits.
const quint16 UsedMods = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

void deliverEvents()
{
    if (!sX.c)
        return;
    // One wake-up of the notifier can stand for several events, so the queue is emptied. Each
    // event is ours to free.
    while (xcb_generic_event_t *ev = xcb_poll_for_event(sX.c)) {
        // Only key presses concern the filters; other events of this connection
        // (mapping changes, ...) would only confuse filters that expect the
        // toolkit's own connection.
        if ((ev->response_type & 0x7F) != XCB_KEY_PRESS) {
            std::free(ev);
            continue;
        }
        // The filters see the same event type name for the toolkit's own X events, so this pointer
        // is what tells ours apart. It is cleared before the free, as a later event may get the
        // same address.
        sDelivering = ev;
        if (QAbstractEventDispatcher *d = QAbstractEventDispatcher::instance()) {
            long result = 0;
            d->filterNativeEvent(QByteArrayLiteral("xcb_generic_event_t"), ev, &result);
        }
        sDelivering = nullptr;
        std::free(ev);
    }
}

// Writing to or waiting on the connection also reads what the server has sent
// meanwhile (a key press among it) into xcb's queue, where the socket's notifier
// no longer sees it: the event loop delivers it next.
void deliverQueuedLater()
{
    // Run from the event loop, so no filter is called in the middle of a registration. The
    // notifier as context drops the call if it is destroyed first.
    QTimer::singleShot(0, sX.notifier, deliverEvents);
}

bool connectDisplay()
{
    if (sX.c)
        return true;
    // A missing application object is not remembered as a failure: a later call can still connect.
    if (sX.failed || !QCoreApplication::instance())
        return false;
    int screenNumber = 0;
    xcb_connection_t *c = xcb_connect(nullptr, &screenNumber);
    // xcb reports a failed connect through the error state of the connection it returns, which
    // must still be disconnected to be freed.
    if (!c || xcb_connection_has_error(c)) {
        if (c)
            xcb_disconnect(c);
        sX.failed = true;
        return false;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    // The iterator starts at screen 0, so DISPLAY=:0.1 (screenNumber 1) takes one step to the
    // second screen, whose root window gets the grabs.
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    sX.c = c;
    sX.root = it.data->root;
    sX.symbols = xcb_key_symbols_alloc(c);
    sX.notifier = new QSocketNotifier(xcb_get_file_descriptor(c), QSocketNotifier::Read,
                                      QCoreApplication::instance());
    QObject::connect(sX.notifier, &QSocketNotifier::activated, sX.notifier, deliverEvents);
    return true;
}

// Flags other than these four are dropped; nativeFlags() is the way back for a press.
quint16 xModifiers(quint32 flags)
{
    quint16 m = 0;
    if (flags & ModAlt)
        m |= XCB_MOD_MASK_1;
    if (flags & ModControl)
        m |= XCB_MOD_MASK_CONTROL;
    if (flags & ModShift)
        m |= XCB_MOD_MASK_SHIFT;
    if (flags & ModWin)
        m |= XCB_MOD_MASK_4;
    return m;
}

quint32 nativeFlags(quint16 xmods)
{
    quint32 f = 0;
    if (xmods & XCB_MOD_MASK_1)
        f |= ModAlt;
    if (xmods & XCB_MOD_MASK_CONTROL)
        f |= ModControl;
    if (xmods & XCB_MOD_MASK_SHIFT)
        f |= ModShift;
    if (xmods & XCB_MOD_MASK_4)
        f |= ModWin;
    return f;
}

// Releases the first variants entries of IgnoredMods, in the order they were grabbed. The requests
// are only queued; the caller flushes.
void ungrab(const Grab &g, int variants)
{
    for (int i = 0; i < variants; ++i)
        xcb_ungrab_key(sX.c, g.keycode, sX.root, quint16(g.xmods | IgnoredMods[i]));
}

// All or nothing: false for a combination already registered, a key without a keysym or key code,
// or one that another client holds in any lock state.
bool x11Register(quint32 virtualKey, quint32 modifiers)
{
    const auto key = qMakePair(virtualKey, modifiers);
    if (sGrabs.contains(key) || !connectDisplay())
        return false;
    const quint32 keysym = keysymForVirtualKey(virtualKey);
    if (!keysym)
        return false;
    // The list ends with XCB_NO_SYMBOL and only its first key code is grabbed, even if the keysym
    // is on several keys.
    xcb_keycode_t *codes = xcb_key_symbols_get_keycode(sX.symbols, keysym);
    if (!codes)
        return false;
    const xcb_keycode_t keycode = codes[0];
    std::free(codes);
    if (keycode == XCB_NO_SYMBOL)
        return false;

    const Grab g{keycode, xModifiers(modifiers)};
    int done = 0;
    bool ok = true;
    for (quint16 extra : IgnoredMods) {
        // The checked request and the wait for its reply make a refusal known here. Control+Alt
        // (0x0C) is asked for as 0x0C, 0x0E, 0x1C and 0x1E.
        xcb_void_cookie_t cookie = xcb_grab_key_checked(sX.c, 1, sX.root, quint16(g.xmods | extra),
                                                        keycode, XCB_GRAB_MODE_ASYNC,
                                                        XCB_GRAB_MODE_ASYNC);
        if (xcb_generic_error_t *error = xcb_request_check(sX.c, cookie)) {
            std::free(error); // BadAccess: another client holds it
            ok = false;
            break;
        }
        ++done;
    }
    if (!ok) {
        // If the third combination is refused, done is 2 and just the first two are released.
        ungrab(g, done);
        xcb_flush(sX.c);
    } else {
        sGrabs.insert(key, g);
    }
    // Needed after a refusal too, since the checks above have waited on the connection either way.
    deliverQueuedLater();
    return ok;
}

bool x11Unregister(quint32 virtualKey, quint32 modifiers)
{
    const auto key = qMakePair(virtualKey, modifiers);
    if (!sX.c || !sGrabs.contains(key))
        return false;
    // A stored grab has all four lock combinations. The flush sends the releases at once instead
    // of leaving them in xcb's buffer.
    ungrab(sGrabs.take(key), 4);
    xcb_flush(sX.c);
    deliverQueuedLater();
    return true;
}

bool x11FromEvent(void *message, quint32 *virtualKey, quint32 *modifiers)
{
    auto *ev = static_cast<xcb_generic_event_t *>(message);
    if ((ev->response_type & 0x7F) != XCB_KEY_PRESS)
        return false;
    auto *press = reinterpret_cast<xcb_key_press_event_t *>(ev);
    // Control+Alt with Num Lock on Mod2 arrives as 0x1C; masked with 0x4D it is 0x0C, as stored in
    // the grab.
    const quint16 mods = press->state & UsedMods;
    // The table is keyed by virtual key while the event carries a key code, hence the search
    // through the values.
    for (auto it = sGrabs.constBegin(); it != sGrabs.constEnd(); ++it) {
        if (it->keycode == press->detail && it->xmods == mods) {
            *virtualKey = it.key().first;
            *modifiers = nativeFlags(mods);
            return true;
        }
    }
    return false;
}

// The portal's shortcuts: one for each registered hot key, named after its combination
// so that a changed combination is a new shortcut to the desktop (which keeps what the
// user assigned to a name it knows, over the trigger we prefer).
struct PortalKey
{
    // Empty until describeHotKey() sets it; the trigger text is shown instead.
    QString description;
};
// The message given to the filters for a portal press. It lives on the stack of
// deliverPortalPress(), so a filter must not keep the pointer.
struct PortalPress
{
    quint32 virtualKey;
    quint32 modifiers;
};
const QByteArray kPortalEventType = QByteArrayLiteral("pc_portal_hotkey");

QHash<QPair<quint32, quint32>, PortalKey> sPortalKeys;
GlobalShortcutsPortal *sPortal = nullptr;
std::function<void()> sTriggerHandler;
std::function<void(quint32, quint32)> sRefusalHandler;

// The key is in hex with at least two digits, the flags in decimal: key 9 with flags 2 gives
// "hotkey-09-2".
QString shortcutId(quint32 virtualKey, quint32 modifiers)
{
    return QStringLiteral("hotkey-%1-%2").arg(virtualKey, 2, 16, QLatin1Char('0')).arg(modifiers);
}

// An id that matches no registered key, such as one unregistered meanwhile, is ignored.
void deliverPortalPress(const QString &id)
{
    for (auto it = sPortalKeys.constBegin(); it != sPortalKeys.constEnd(); ++it) {
        if (shortcutId(it.key().first, it.key().second) != id)
            continue;
        PortalPress press{it.key().first, it.key().second};
        sDelivering = &press;
        if (QAbstractEventDispatcher *d = QAbstractEventDispatcher::instance()) {
            long result = 0;
            d->filterNativeEvent(kPortalEventType, &press, &result);
        }
        sDelivering = nullptr;
        // A filter may have registered or unregistered keys, so the iterator must not be used
        // again after the delivery.
        return;
    }
}

template <typename Refused>
void reportRefused(Refused refused)
{
    // Collected before any handler runs, because a handler may change sPortalKeys. Sorting gives a
    // fixed order where the hash has none. The entries themselves stay in the table.
    QList<QPair<quint32, quint32>> keys;
    for (auto it = sPortalKeys.constBegin(); it != sPortalKeys.constEnd(); ++it)
        if (refused(shortcutId(it.key().first, it.key().second)))
            keys << it.key();
    std::sort(keys.begin(), keys.end());
    for (const auto &k : qAsConst(keys))
        if (sRefusalHandler)
            sRefusalHandler(k.first, k.second);
}

// Made at first use and owned by the application object; null while there is none.
GlobalShortcutsPortal *portal()
{
    if (!sPortal && QCoreApplication::instance()) {
        sPortal =
            new GlobalShortcutsPortal(QStringLiteral("org.freedesktop.portal.Desktop"), QCoreApplication::instance());
        QObject::connect(sPortal, &GlobalShortcutsPortal::activated, sPortal, deliverPortalPress);
        QObject::connect(sPortal, &GlobalShortcutsPortal::triggersChanged, sPortal, [] {
            if (sTriggerHandler)
                sTriggerHandler();
        });
        // What the desktop did not bind: the keys it left out of a grant, or all of them.
        QObject::connect(sPortal, &GlobalShortcutsPortal::bound, sPortal, [] {
            reportRefused([](const QString &id) { return !sPortal->isGranted(id); });
        });
        QObject::connect(sPortal, &GlobalShortcutsPortal::failed, sPortal,
                         [] { reportRefused([](const QString &) { return true; }); });
        // The application deletes the portal on its way out; without this reset later calls would
        // use a dangling pointer.
        QObject::connect(sPortal, &QObject::destroyed, [] { sPortal = nullptr; });
    }
    return sPortal;
}

// Hands over the complete set each time, not the change, so an emptied table passes an empty list.
// False only when there is no portal object.
bool pushPortalKeys()
{
    GlobalShortcutsPortal *p = portal();
    if (!p)
        return false;
    QList<GlobalShortcutsPortal::Shortcut> shortcuts;
    for (auto it = sPortalKeys.constBegin(); it != sPortalKeys.constEnd(); ++it) {
        const quint32 vk = it.key().first, mods = it.key().second;
        shortcuts.append({shortcutId(vk, mods), it->description.isEmpty() ? triggerText(vk, mods) : it->description,
                          triggerText(vk, mods)});
    }
    // The same keys give the same list, whatever order the hash yields them in.
    std::sort(
        shortcuts.begin(), shortcuts.end(),
        [](const GlobalShortcutsPortal::Shortcut &a, const GlobalShortcutsPortal::Shortcut &b) { return a.id < b.id; });
    p->setShortcuts(shortcuts);
    return true;
}

// Once this is something other than Undecided it stays so for the life of the process.
Backend sChosen = Backend::Undecided;

// The keys registered while the desktop had not said yet: bound through the portal
// now, or each refused where it offers no global shortcuts.
void decided()
{
    if (sChosen == Backend::Portal) {
        if (!sPortalKeys.isEmpty())
            pushPortalKeys();
        return;
    }
    if (sChosen == Backend::X11) {
        // No longer a Wayland session by the time of the answer: grabbed after all.
        const auto keys = sPortalKeys.keys();
        // The loop runs over a copy of the keys, so entries can be removed meanwhile. A key X
        // grants now lives in sGrabs; one it refuses stays behind and is reported below.
        for (const auto &k : keys)
            if (x11Register(k.first, k.second))
                sPortalKeys.remove(k);
    } else if (!sPortalKeys.isEmpty()) {
        qCInfo(lcPlatformHotKeys) << "the desktop offers no global shortcuts:" << sPortalKeys.size()
                                  << "hot keys asked for meanwhile are refused";
    }
    // Before the clear, since the report reads the table.
    reportRefused([](const QString &) { return true; });
    sPortalKeys.clear();
}

Backend chooseBackend()
{
    if (!isWaylandSession())
        return Backend::X11;
    // The probe's answer, never a wait for it: the GUI thread asks this.
    DesktopProbe *probe = DesktopProbe::instance();
    if (probe->answered(DesktopProbe::Question::GlobalKeys))
        return sessionCapabilities(true).globalKeys ? Backend::Portal : Backend::None;
    // This can be asked many times before the answer comes, but the signal is to be connected
    // once. Without an application object the next call tries again.
    static bool following = false;
    if (!following && QCoreApplication::instance()) {
        following = true;
        QObject::connect(probe, &DesktopProbe::questionAnswered, QCoreApplication::instance(), [] {
            if (sChosen != Backend::Undecided)
                return;
            // The signal may be about another question; the choice is then still Undecided and the
            // wait goes on.
            sChosen = chooseBackend();
            if (sChosen != Backend::Undecided)
                decided();
        });
    }
    return Backend::Undecided;
}

} // namespace

Backend backend()
{
    if (sChosen == Backend::Undecided)
        sChosen = chooseBackend();
    return sChosen;
}

// With X11, true means the key is held. Otherwise it means the key was accepted for now, and a
// refusal by the desktop comes later through the refusal handler.
bool registerHotKey(quint32 virtualKey, quint32 modifiers)
{
    const Backend chosen = backend();
    switch (chosen) {
    case Backend::X11: return x11Register(virtualKey, modifiers);
    case Backend::Undecided:
    case Backend::Portal: {
        const auto key = qMakePair(virtualKey, modifiers);
        // A combination without a trigger text cannot be offered to the portal, so it is refused
        // even while the backend is undecided.
        if (sPortalKeys.contains(key) || triggerText(virtualKey, modifiers).isEmpty())
            return false;
        sPortalKeys.insert(key, PortalKey());
        // Kept until the desktop says whether it binds global shortcuts.
        if (chosen == Backend::Undecided || pushPortalKeys())
            return true;
        sPortalKeys.remove(key);
        return false;
    }
    case Backend::None: break;
    }
    return false;
}

bool unregisterHotKey(quint32 virtualKey, quint32 modifiers)
{
    switch (backend()) {
    case Backend::X11: return x11Unregister(virtualKey, modifiers);
    case Backend::Undecided:
    case Backend::Portal:
        if (!sPortalKeys.remove(qMakePair(virtualKey, modifiers)))
            return false;
        // While undecided nothing has been sent yet, so taking the key off the table is enough.
        if (sChosen == Backend::Portal)
            pushPortalKeys();
        return true;
    case Backend::None: break;
    }
    return false;
}

// Does nothing for keys grabbed through X11, which have no entry here. An unchanged text returns
// early and spares the desktop another request.
void describeHotKey(quint32 virtualKey, quint32 modifiers, const QString &description)
{
    auto it = sPortalKeys.find(qMakePair(virtualKey, modifiers));
    if (it == sPortalKeys.end() || it->description == description)
        return;
    it->description = description;
    if (sChosen == Backend::Portal)
        pushPortalKeys();
}

// Empty for X11 grabs and unregistered keys. Reads sPortal directly, so asking does not create the
// portal.
QString systemTrigger(quint32 virtualKey, quint32 modifiers)
{
    if (!sPortal || !sPortalKeys.contains(qMakePair(virtualKey, modifiers)))
        return QString();
    return sPortal->trigger(shortcutId(virtualKey, modifiers));
}

void setSystemTriggerHandler(std::function<void()> handler)
{
    sTriggerHandler = std::move(handler);
}

// Replaces the handler before it; an empty function turns the reports off.
void setRefusalHandler(std::function<void(quint32, quint32)> handler)
{
    sRefusalHandler = std::move(handler);
}

// False with no portal or no keys, so "nothing asked" is not taken for "nothing granted".
bool desktopGrantedNone()
{
    return sPortal && !sPortalKeys.isEmpty() && sPortal->grantedNone();
}

bool hotKeyFromNativeEvent(const QByteArray &eventType, void *message, quint32 *virtualKey, quint32 *modifiers)
{
    // Checked before the message is read: another event of the same type, such as the toolkit's
    // own key press, stops here. On false the outputs are left untouched.
    if (!message || message != sDelivering)
        return false;
    if (eventType == kPortalEventType) {
        const auto *press = static_cast<const PortalPress *>(message);
        *virtualKey = press->virtualKey;
        *modifiers = press->modifiers;
        return true;
    }
    return eventType == "xcb_generic_event_t" && x11FromEvent(message, virtualKey, modifiers);
}

} // namespace globalhotkeys
} // namespace platform
