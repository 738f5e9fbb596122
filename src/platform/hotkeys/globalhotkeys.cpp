#include "platform/hotkeys/globalhotkeys.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QHash>
#include <QPair>
#include <QSocketNotifier>
#include <QTimer>

#include <X11/XF86keysym.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>

namespace platform {
namespace globalhotkeys {

namespace {

struct Grab
{
    xcb_keycode_t keycode;
    quint16 xmods;
};

struct Connection
{
    xcb_connection_t *c = nullptr;
    xcb_window_t root = 0;
    xcb_key_symbols_t *symbols = nullptr;
    QSocketNotifier *notifier = nullptr;
    bool failed = false;
};

Connection sX;
QHash<QPair<quint32, quint32>, Grab> sGrabs; // (virtual key, flags) -> grab
const void *sDelivering = nullptr;            // the event being handed to the filters

// Lock keys must not stop a hot key: each grab is made for their combinations too.
const quint16 IgnoredMods[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2,
                               XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
const quint16 UsedMods = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

void deliverEvents()
{
    if (!sX.c)
        return;
    while (xcb_generic_event_t *ev = xcb_poll_for_event(sX.c)) {
        // Only key presses concern the filters; other events of this connection
        // (mapping changes, ...) would only confuse filters that expect the
        // toolkit's own connection.
        if ((ev->response_type & 0x7F) != XCB_KEY_PRESS) {
            std::free(ev);
            continue;
        }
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
    QTimer::singleShot(0, sX.notifier, deliverEvents);
}

bool connectDisplay()
{
    if (sX.c)
        return true;
    if (sX.failed || !QCoreApplication::instance())
        return false;
    int screenNumber = 0;
    xcb_connection_t *c = xcb_connect(nullptr, &screenNumber);
    if (!c || xcb_connection_has_error(c)) {
        if (c)
            xcb_disconnect(c);
        sX.failed = true;
        return false;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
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

quint32 keysymFor(quint32 vk)
{
    if (vk >= 0x41 && vk <= 0x5A)
        return XK_a + (vk - 0x41);
    if (vk >= 0x30 && vk <= 0x39)
        return XK_0 + (vk - 0x30);
    if (vk >= 0x70 && vk <= 0x87)
        return XK_F1 + (vk - 0x70);
    switch (vk) {
    case 0x20: return XK_space;
    case 0x6A: return XK_KP_Multiply;
    case 0x6B: return XK_KP_Add;
    case 0x6C: return XK_KP_Separator;
    case 0x6D: return XK_KP_Subtract;
    case 0x6F: return XK_KP_Divide;
    case 0x1B: return XK_Escape;
    case 0x09: return XK_Tab;
    case 0x08: return XK_BackSpace;
    case 0x0D: return XK_Return;
    case 0x2D: return XK_Insert;
    case 0x2E: return XK_Delete;
    case 0x13: return XK_Pause;
    case 0x2A: return XK_Print;
    case 0x2C: return XK_Sys_Req;
    case 0x0C: return XK_Clear;
    case 0x24: return XK_Home;
    case 0x23: return XK_End;
    case 0x25: return XK_Left;
    case 0x26: return XK_Up;
    case 0x27: return XK_Right;
    case 0x28: return XK_Down;
    case 0x21: return XK_Prior;
    case 0x22: return XK_Next;
    case 0xAE: return XF86XK_AudioLowerVolume;
    case 0xAD: return XF86XK_AudioMute;
    case 0xAF: return XF86XK_AudioRaiseVolume;
    case 0xB3: return XF86XK_AudioPlay;
    case 0xB2: return XF86XK_AudioStop;
    case 0xB1: return XF86XK_AudioPrev;
    case 0xB0: return XF86XK_AudioNext;
    default: return 0;
    }
}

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

void ungrab(const Grab &g, int variants)
{
    for (int i = 0; i < variants; ++i)
        xcb_ungrab_key(sX.c, g.keycode, sX.root, quint16(g.xmods | IgnoredMods[i]));
}

} // namespace

bool registerHotKey(quint32 virtualKey, quint32 modifiers)
{
    const auto key = qMakePair(virtualKey, modifiers);
    if (sGrabs.contains(key) || !connectDisplay())
        return false;
    const quint32 keysym = keysymFor(virtualKey);
    if (!keysym)
        return false;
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
        ungrab(g, done);
        xcb_flush(sX.c);
    } else {
        sGrabs.insert(key, g);
    }
    deliverQueuedLater();
    return ok;
}

bool unregisterHotKey(quint32 virtualKey, quint32 modifiers)
{
    const auto key = qMakePair(virtualKey, modifiers);
    if (!sX.c || !sGrabs.contains(key))
        return false;
    ungrab(sGrabs.take(key), 4);
    xcb_flush(sX.c);
    deliverQueuedLater();
    return true;
}

bool hotKeyFromNativeEvent(const QByteArray &eventType, void *message, quint32 *virtualKey,
                           quint32 *modifiers)
{
    if (!message || message != sDelivering || eventType != "xcb_generic_event_t")
        return false;
    auto *ev = static_cast<xcb_generic_event_t *>(message);
    if ((ev->response_type & 0x7F) != XCB_KEY_PRESS)
        return false;
    auto *press = reinterpret_cast<xcb_key_press_event_t *>(ev);
    const quint16 mods = press->state & UsedMods;
    for (auto it = sGrabs.constBegin(); it != sGrabs.constEnd(); ++it) {
        if (it->keycode == press->detail && it->xmods == mods) {
            *virtualKey = it.key().first;
            *modifiers = nativeFlags(mods);
            return true;
        }
    }
    return false;
}

} // namespace globalhotkeys
} // namespace platform
