#pragma once
#include <QPoint>
#include <QRect>
#include <QString>
#include <QVector>

namespace platform {

enum class MouseButton { Left, Right, Middle };

// Pointer flags of one touch contact.
enum TouchPointerFlag : quint32 {
    TouchInRange = 0x2,
    TouchInContact = 0x4,
    TouchDown = 0x10000,
    TouchUpdate = 0x20000,
    TouchUp = 0x40000,
};

struct TouchContact
{
    int pointerId = 0;
    QPoint location;     // desktop pixels
    quint32 pointerFlags = 0;
    QRect contactArea;
    int orientation = 0;
    int pressure = 0;
};

// Synthetic input into the desktop session. Positions are desktop pixels; the wheel
// amount is in 1/120 notches, positive away from the user; keys are X keysyms.
class InputInjector
{
public:
    virtual ~InputInjector() = default;
    virtual bool moveTo(const QPoint &pos) = 0;
    virtual bool button(MouseButton button, bool down) = 0;
    virtual bool wheel(int amount) = 0;
    virtual bool key(quint32 keysym, bool down) = 0;
    // A Windows virtual-key code (media keys and the like); false when it has no key here.
    virtual bool virtualKey(quint8 vk, bool down) = 0;
    // Types one character, whatever the keyboard layout holds.
    virtual bool typeCharacter(uint codePoint) = 0;
    // Touch contacts; without touch injection the first contact drives the pointer.
    virtual bool injectTouch(const QVector<TouchContact> &contacts) = 0;
};

// The process's injector: Backends::input; else, on a Wayland desktop, the portal's
// RemoteDesktop or the compositor's virtual devices, as the desktop's probe found
// them (never waited for: until it has said, an injector that drops the input with
// a logged warning and follows the choice once made); else XTest on the display.
InputInjector *inputInjector();

// The X keysym a Windows virtual-key code stands for; 0 when none.
quint32 virtualKeyToKeysym(quint8 vk);

} // namespace platform
