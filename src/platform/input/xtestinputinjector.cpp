#include "platform/input/xtestinputinjector.h"

#include "platform/input/inputlog.h"
#include "platform/x11/x11display.h"

#include <X11/Xlib.h>
#include <X11/XF86keysym.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <QElapsedTimer>
#include <QThread>
#include <QVector>

namespace platform {

struct XTestInputInjector::Private
{
    Display *display = nullptr;
    bool xtest = false;
    int wheelRest = 0;       // wheel amount below one notch, kept for the next event
    bool touchDown = false;

    // Spare key codes (no symbol in the keyboard map) that typeCharacter binds to the
    // characters it types, each character to a key of its own. A client translates a key
    // event with the map it fetched last, when it reads the event, and it fetches the map
    // that is current then: rebinding a key whose events a client has not read yet turns
    // them into the new character. So a key keeps its character while other characters
    // are typed, only the least recently used one is bound anew, and not before
    // kRebindAfterMs have passed since it was typed. The X protocol tells no one when
    // another client has read its events; a quarter second is far beyond the delay of a
    // client that keeps up with its input, and with a dozen spare keys still lets a burst
    // of different characters through at more than forty a second.
    static constexpr qint64 kRebindAfterMs = 250;
    struct SpareKey
    {
        KeyCode code = 0;
        KeySym sym = NoSymbol;
        quint64 lastUse = 0;
        qint64 typedAtMs = 0;
    };
    QVector<SpareKey> spares;
    bool sparesFound = false;
    quint64 uses = 0;
    QElapsedTimer clock;

    bool ready() const { return display && xtest; }
    void flush() { XFlush(display); }

    void findSpares()
    {
        sparesFound = true;
        int minKc = 0, maxKc = 0, per = 0;
        XDisplayKeycodes(display, &minKc, &maxKc);
        KeySym *map = XGetKeyboardMapping(display, KeyCode(minKc), maxKc - minKc + 1, &per);
        if (!map)
            return;
        for (int kc = maxKc; kc >= minKc; --kc) {
            bool empty = true;
            for (int i = 0; i < per; ++i)
                empty = empty && map[(kc - minKc) * per + i] == NoSymbol;
            if (empty)
                spares.append(SpareKey{KeyCode(kc), NoSymbol, 0});
        }
        XFree(map);
    }

    // The spare key bound to sym, binding the least recently used one when none is.
    KeyCode spareFor(KeySym sym)
    {
        if (!sparesFound)
            findSpares();
        SpareKey *pick = nullptr;
        for (SpareKey &k : spares) {
            if (k.sym == sym) {
                k.lastUse = ++uses;
                return k.code;
            }
            if (!pick || k.lastUse < pick->lastUse)
                pick = &k;
        }
        if (!pick)
            return 0;
        if (pick->sym != NoSymbol) {
            const qint64 wait = pick->typedAtMs + kRebindAfterMs - clock.elapsed();
            if (wait > 0)
                QThread::msleep(static_cast<unsigned long>(wait));
        }
        // Both levels: the character comes without the shift state it would need.
        KeySym syms[2] = {sym, sym};
        XChangeKeyboardMapping(display, pick->code, 2, syms, 1);
        XSync(display, False);
        pick->sym = sym;
        pick->lastUse = ++uses;
        return pick->code;
    }

    void typed(KeyCode code)
    {
        for (SpareKey &k : spares)
            if (k.code == code)
                k.typedAtMs = clock.elapsed();
    }
};

XTestInputInjector::XTestInputInjector() : d(new Private)
{
    d->clock.start();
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

bool XTestInputInjector::moveTo(const QPoint &pos)
{
    QMutexLocker lock(&m_mutex);
    if (!d->ready())
        return false;
    XTestFakeMotionEvent(d->display, -1, pos.x(), pos.y(), CurrentTime);
    d->flush();
    return true;
}

bool XTestInputInjector::button(MouseButton b, bool down)
{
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
    const KeyCode kc = d->spareFor(sym);
    if (!kc)
        return false;
    XTestFakeKeyEvent(d->display, kc, True, CurrentTime);
    XTestFakeKeyEvent(d->display, kc, False, CurrentTime);
    // The server has taken both key events before any later request changes a key.
    XSync(d->display, False);
    d->typed(kc);
    return true;
}

bool XTestInputInjector::injectTouch(const QVector<TouchContact> &contacts)
{
    // No touch injection on X without uinput: the first contact drives the pointer.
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
