#include "platform/input/xtestinputinjector.h"

#include "platform/capture/x11errortrap.h"
#include "platform/input/desktoparea.h"
#include "platform/input/inputlog.h"
#include "platform/x11/x11display.h"

#include <QDeadlineTimer>
#include <QVector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/XF86keysym.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <poll.h>

namespace platform {

struct XTestInputInjector::Private
{
    Display *display = nullptr;
    bool xtest = false;
    int wheelRest = 0;       // wheel amount below one notch, kept for the next event
    bool touchDown = false;

    // Typing characters. A character the keyboard map holds is typed with its own key
    // (and Shift for the second level): the map does not change. Any other character
    // is bound to a spare key (one with no symbol in the map) and typed with it.
    //
    // An X client translates a key event with the map it fetched last, and it fetches
    // the map that is current when it handles the mapping notification, not the one of
    // the moment the key was pressed. So rebinding a key whose events the client has
    // not handled yet turns them into the new character, and nothing in the X protocol
    // says when another client has handled its events. Hence: a character keeps its
    // key while other characters are typed; a free spare key is taken first; a key is
    // bound anew only when it was not typed in the current round. When every spare key
    // was typed in the round, the round ends: the focused window is sent a
    // _NET_WM_PING, and a client answers it only once it has handled every event
    // before it, so the keys of the round are bound anew only after the answer. A
    // window that does not answer pings (or no answer within kPongWaitMs) leaves only
    // the server's word that the events are out; that is logged.
    static constexpr int kPongWaitMs = 2000;
    struct SpareKey
    {
        KeyCode code = 0;
        KeySym sym = NoSymbol;
        quint64 lastUse = 0;
        quint64 round = 0; // the round it was last typed in
    };
    QVector<SpareKey> spares;
    bool sparesFound = false;
    quint64 uses = 0;
    quint64 round = 1;
    bool warnedNoSpare = false;

    // The keyboard map as read before each character.
    int minKc = 0, maxKc = 0, perKey = 0;
    QVector<KeySym> keymap;
    KeyCode shiftKey = 0;

    Atom wmProtocols = None;
    Atom netWmPing = None;
    long pingStamp = 0;

    bool ready() const { return display && xtest; }
    void flush() { XFlush(display); }

    // Handles what the server sent this connection: mapping notifications keep Xlib's
    // own table (key() looks keysyms up in it) current; nothing else is selected.
    void drainEvents()
    {
        while (XPending(display) > 0) {
            XEvent ev;
            XNextEvent(display, &ev);
            if (ev.type == MappingNotify)
                XRefreshKeyboardMapping(&ev.xmapping);
        }
    }

    KeySym symAt(int kc, int column) const
    {
        if (kc < minKc || kc > maxKc || column >= perKey)
            return NoSymbol;
        return keymap[(kc - minKc) * perKey + column];
    }

    bool isSpare(int kc) const
    {
        for (const SpareKey &k : spares)
            if (k.code == kc)
                return true;
        return false;
    }

    // Reads the map; the spare keys are the keys without symbols at the first read, and
    // a spare key that someone else has bound since is left to them.
    void readKeymap()
    {
        keymap.clear();
        perKey = 0;
        XDisplayKeycodes(display, &minKc, &maxKc);
        KeySym *map = XGetKeyboardMapping(display, KeyCode(minKc), maxKc - minKc + 1, &perKey);
        if (!map)
            return;
        keymap = QVector<KeySym>(map, map + (maxKc - minKc + 1) * perKey);
        XFree(map);
        if (!sparesFound) {
            sparesFound = true;
            for (int kc = maxKc; kc >= minKc; --kc) {
                bool empty = true;
                for (int i = 0; i < perKey; ++i)
                    empty = empty && symAt(kc, i) == NoSymbol;
                if (empty)
                    spares.append(SpareKey{KeyCode(kc), NoSymbol, 0, 0});
            }
        } else {
            for (int i = spares.size() - 1; i >= 0; --i) {
                if (symAt(spares[i].code, 0) != spares[i].sym) {
                    qCInfo(lcPlatformInput) << "input injection: spare key" << spares[i].code
                                            << "was bound by another program; it is left to it";
                    spares.remove(i);
                }
            }
        }
        shiftKey = 0;
        for (int kc = minKc; kc <= maxKc && !shiftKey; ++kc)
            if (symAt(kc, 0) == XK_Shift_L && !isSpare(kc))
                shiftKey = KeyCode(kc);
    }

    // The key of the layout that holds sym on its first level, else on its second.
    bool layoutKey(KeySym sym, KeyCode *code, bool *shifted) const
    {
        for (int column = 0; column < qMin(perKey, 2); ++column) {
            for (int kc = minKc; kc <= maxKc; ++kc) {
                if (symAt(kc, column) == sym && !isSpare(kc)) {
                    *code = KeyCode(kc);
                    *shifted = column == 1;
                    return true;
                }
            }
        }
        return false;
    }

    // Whether the held modifiers leave a key on the level the map names: no Shift,
    // no Caps Lock, no third level (Mod3, Mod5), the first group.
    bool levelsAsMapped()
    {
        Window root = 0, child = 0;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned int mask = 0;
        if (!XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rx, &ry, &wx, &wy, &mask))
            return false;
        return (mask & (ShiftMask | LockMask | Mod3Mask | Mod5Mask)) == 0 && ((mask >> 13) & 3) == 0;
    }

    // The spare key bound to sym; binds one when none is (see above).
    KeyCode spareFor(KeySym sym)
    {
        for (SpareKey &k : spares) {
            if (k.sym == sym) {
                k.lastUse = ++uses;
                k.round = round;
                return k.code;
            }
        }
        SpareKey *pick = nullptr;
        for (SpareKey &k : spares) {
            if (k.sym == NoSymbol) {
                pick = &k;
                break;
            }
        }
        for (int pass = 0; !pick && pass < 2; ++pass) {
            for (SpareKey &k : spares)
                if (k.round != round && (!pick || k.lastUse < pick->lastUse))
                    pick = &k;
            if (!pick && !spares.isEmpty())
                endRound();
        }
        if (!pick)
            return 0;
        // Both levels: the character comes without the shift state it would need.
        KeySym syms[2] = {sym, sym};
        XChangeKeyboardMapping(display, pick->code, 2, syms, 1);
        pick->sym = sym;
        pick->lastUse = ++uses;
        pick->round = round;
        return pick->code;
    }

    void endRound()
    {
        if (!focusedWindowCaughtUp())
            qCWarning(lcPlatformInput) << "input injection: more different characters at once than the"
                                       << spares.size()
                                       << "spare keys, and the focused window did not answer a ping;"
                                          " its last keys are bound anew";
        ++round;
    }

    // The focused top-level window that answers _NET_WM_PING, or 0.
    Window pingTarget()
    {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        if (focus == None || focus == PointerRoot)
            return 0;
        if (wmProtocols == None) {
            wmProtocols = XInternAtom(display, "WM_PROTOCOLS", False);
            netWmPing = XInternAtom(display, "_NET_WM_PING", False);
        }
        X11ErrorTrap trap(display); // the window may go while we look
        Window w = focus;
        for (int depth = 0; w && depth < 16; ++depth) {
            Atom *protocols = nullptr;
            int count = 0;
            if (XGetWMProtocols(display, w, &protocols, &count)) {
                bool pings = false;
                for (int i = 0; i < count; ++i)
                    pings = pings || protocols[i] == netWmPing;
                XFree(protocols);
                if (pings)
                    return trap.check() == 0 ? w : 0;
            }
            Window root = 0, parent = 0, *children = nullptr;
            unsigned int n = 0;
            if (!XQueryTree(display, w, &root, &parent, &children, &n))
                break;
            if (children)
                XFree(children);
            w = parent == root ? 0 : parent;
        }
        return 0;
    }

    // Whether the focused window answered a ping sent after every key event so far.
    bool focusedWindowCaughtUp()
    {
        XSync(display, False);
        const Window target = pingTarget();
        if (!target)
            return false;
        const Window root = DefaultRootWindow(display);
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, root, &attributes))
            return false;
        // The answer goes to the root window for the window manager's structure masks.
        XSelectInput(display, root, attributes.your_event_mask | SubstructureNotifyMask | StructureNotifyMask);
        XEvent ping = {};
        ping.xclient.type = ClientMessage;
        ping.xclient.window = target;
        ping.xclient.message_type = wmProtocols;
        ping.xclient.format = 32;
        ping.xclient.data.l[0] = long(netWmPing);
        ping.xclient.data.l[1] = ++pingStamp;
        ping.xclient.data.l[2] = long(target);
        bool answered = false;
        {
            X11ErrorTrap trap(display);
            XSendEvent(display, target, False, NoEventMask, &ping);
            if (trap.check() != 0) { // the window went while we looked
                XSelectInput(display, root, attributes.your_event_mask);
                return false;
            }
        }
        QDeadlineTimer deadline(kPongWaitMs);
        while (!answered) {
            while (!answered && XPending(display) > 0) {
                XEvent ev;
                XNextEvent(display, &ev);
                if (ev.type == MappingNotify)
                    XRefreshKeyboardMapping(&ev.xmapping);
                answered = ev.type == ClientMessage && ev.xclient.window == root &&
                           ev.xclient.message_type == wmProtocols && ev.xclient.format == 32 &&
                           Atom(ev.xclient.data.l[0]) == netWmPing && ev.xclient.data.l[1] == pingStamp;
            }
            if (answered || deadline.hasExpired())
                break;
            pollfd pfd = {ConnectionNumber(display), POLLIN, 0};
            poll(&pfd, 1, int(qBound<qint64>(1, deadline.remainingTime(), kPongWaitMs)));
        }
        XSelectInput(display, root, attributes.your_event_mask);
        XSync(display, False);
        drainEvents();
        return answered;
    }
};

XTestInputInjector::XTestInputInjector() : d(new Private)
{
    d->display = openX11Display();
    if (!d->display) {
        qCWarning(lcPlatformInput) << "input injection: no X display";
        return;
    }
    int ev = 0, err = 0, major = 0, minor = 0;
    d->xtest = XTestQueryExtension(d->display, &ev, &err, &major, &minor);
    if (!d->xtest)
        qCWarning(lcPlatformInput) << "input injection: the X server has no XTest";
}

XTestInputInjector::~XTestInputInjector()
{
    if (d->display) {
        for (const Private::SpareKey &k : qAsConst(d->spares)) {
            if (k.sym == NoSymbol)
                continue;
            KeySym none = NoSymbol;
            XChangeKeyboardMapping(d->display, k.code, 1, &none, 1);
        }
        XCloseDisplay(d->display);
    }
}

bool XTestInputInjector::isOpen() const { return d->ready(); }

bool XTestInputInjector::pointerPlaceable()
{
    return pointerPlaceableOnDesktop("XTest input: the X pointer", &m_saidAddedMonitor);
}

bool XTestInputInjector::moveTo(const QPoint &pos)
{
    if (!pointerPlaceable())
        return false;
    QMutexLocker lock(&m_mutex);
    if (!d->ready())
        return false;
    XTestFakeMotionEvent(d->display, -1, pos.x(), pos.y(), CurrentTime);
    d->flush();
    return true;
}

bool XTestInputInjector::button(MouseButton b, bool down)
{
    if (!pointerPlaceable())
        return false;
    QMutexLocker lock(&m_mutex);
    if (!d->ready())
        return false;
    const unsigned int n = b == MouseButton::Left ? 1 : b == MouseButton::Middle ? 2 : 3;
    XTestFakeButtonEvent(d->display, n, down ? True : False, CurrentTime);
    d->flush();
    return true;
}

bool XTestInputInjector::wheel(int amount)
{
    if (!pointerPlaceable())
        return false;
    QMutexLocker lock(&m_mutex);
    if (!d->ready())
        return false;
    // X scrolls in whole notches (buttons 4 and 5); smaller amounts add up.
    d->wheelRest += amount;
    while (d->wheelRest >= 120 || d->wheelRest <= -120) {
        const unsigned int n = d->wheelRest > 0 ? 4 : 5;
        XTestFakeButtonEvent(d->display, n, True, CurrentTime);
        XTestFakeButtonEvent(d->display, n, False, CurrentTime);
        d->wheelRest += d->wheelRest > 0 ? -120 : 120;
    }
    d->flush();
    return true;
}

bool XTestInputInjector::key(quint32 keysym, bool down)
{
    QMutexLocker lock(&m_mutex);
    if (!d->ready())
        return false;
    const KeyCode kc = XKeysymToKeycode(d->display, KeySym(keysym));
    if (!kc) {
        qCDebug(lcPlatformInput) << "input injection: no key for keysym" << Qt::hex << keysym;
        return false;
    }
    XTestFakeKeyEvent(d->display, kc, down ? True : False, CurrentTime);
    d->flush();
    return true;
}

bool XTestInputInjector::virtualKey(quint8 vk, bool down)
{
    const quint32 sym = virtualKeyToKeysym(vk);
    if (!sym)
        return false;
    return key(sym, down);
}

bool XTestInputInjector::typeCharacter(uint codePoint)
{
    QMutexLocker lock(&m_mutex);
    if (!d->ready() || codePoint == 0 || codePoint > 0x10FFFF)
        return false;
    const KeySym sym = codePoint < 0x100 ? KeySym(codePoint) : KeySym(0x01000000 | codePoint);
    d->drainEvents();
    d->readKeymap();
    KeyCode kc = 0;
    bool shifted = false;
    if (d->layoutKey(sym, &kc, &shifted) && (!shifted || d->shiftKey) && d->levelsAsMapped()) {
        if (shifted)
            XTestFakeKeyEvent(d->display, d->shiftKey, True, CurrentTime);
        XTestFakeKeyEvent(d->display, kc, True, CurrentTime);
        XTestFakeKeyEvent(d->display, kc, False, CurrentTime);
        if (shifted)
            XTestFakeKeyEvent(d->display, d->shiftKey, False, CurrentTime);
        d->flush();
        return true;
    }
    kc = d->spareFor(sym);
    if (!kc) {
        if (!d->warnedNoSpare)
            qCWarning(lcPlatformInput) << "input injection: no spare key to type characters the layout lacks";
        d->warnedNoSpare = true;
        return false;
    }
    XTestFakeKeyEvent(d->display, kc, True, CurrentTime);
    XTestFakeKeyEvent(d->display, kc, False, CurrentTime);
    d->flush();
    return true;
}

bool XTestInputInjector::injectTouch(const QVector<TouchContact> &contacts)
{
    // No touch injection on X without uinput: the first contact drives the pointer.
    if (!pointerPlaceable())
        return false;
    for (const TouchContact &c : contacts) {
        if (c.pointerId != 0)
            continue;
        if (c.pointerFlags & TouchDown) {
            moveTo(c.location);
            button(MouseButton::Left, true);
            QMutexLocker lock(&m_mutex);
            d->touchDown = true;
        } else if (c.pointerFlags & TouchUpdate) {
            moveTo(c.location);
        } else if (c.pointerFlags & TouchUp) {
            bool wasDown;
            {
                QMutexLocker lock(&m_mutex);
                wasDown = d->touchDown;
                d->touchDown = false;
            }
            if (wasDown)
                button(MouseButton::Left, false);
        }
    }
    return d->ready();
}

quint32 virtualKeyToKeysym(quint8 vk)
{
    if (vk >= 'A' && vk <= 'Z')
        return XK_a + (vk - 'A');
    if (vk >= '0' && vk <= '9')
        return XK_0 + (vk - '0');
    if (vk >= 0x60 && vk <= 0x69)
        return XK_KP_0 + (vk - 0x60);
    if (vk >= 0x70 && vk <= 0x87)
        return XK_F1 + (vk - 0x70);
    switch (vk) {
    case 0x08: return XK_BackSpace;
    case 0x09: return XK_Tab;
    case 0x0D: return XK_Return;
    case 0x10: return XK_Shift_L;
    case 0x11: return XK_Control_L;
    case 0x12: return XK_Alt_L;
    case 0x13: return XK_Pause;
    case 0x14: return XK_Caps_Lock;
    case 0x1B: return XK_Escape;
    case 0x20: return XK_space;
    case 0x21: return XK_Prior;
    case 0x22: return XK_Next;
    case 0x23: return XK_End;
    case 0x24: return XK_Home;
    case 0x25: return XK_Left;
    case 0x26: return XK_Up;
    case 0x27: return XK_Right;
    case 0x28: return XK_Down;
    case 0x2C: return XK_Print;
    case 0x2D: return XK_Insert;
    case 0x2E: return XK_Delete;
    case 0x5B: return XK_Super_L;
    case 0xA0: return XK_Shift_L;
    case 0xA1: return XK_Shift_R;
    case 0xA2: return XK_Control_L;
    case 0xA3: return XK_Control_R;
    case 0xA4: return XK_Alt_L;
    case 0xA5: return XK_Alt_R;
    case 0xAD: return XF86XK_AudioMute;
    case 0xAE: return XF86XK_AudioLowerVolume;
    case 0xAF: return XF86XK_AudioRaiseVolume;
    case 0xB0: return XF86XK_AudioNext;
    case 0xB1: return XF86XK_AudioPrev;
    case 0xB2: return XF86XK_AudioStop;
    case 0xB3: return XF86XK_AudioPlay;
    default: return 0;
    }
}

} // namespace platform
