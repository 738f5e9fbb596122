#pragma once
#include "platform/input/inputinjector.h"
#include "platform/input/touchaspointer.h"

#include <QMutex>

#include <atomic>
#include <memory>

namespace platform {

// Injection on wlroots desktops (sway and others), which have no RemoteDesktop
// portal: the compositor's virtual pointer (zwlr_virtual_pointer_manager_v1) and
// virtual keyboard (zwp_virtual_keyboard_manager_v1), on a Wayland connection of its
// own opened at the first event. Positions are placed on the output by their share
// of the desktop area; the keyboard types any symbol through a keymap of its own
// (WlrootsKeymap). The protocols have no touch: the first contact drives the pointer.
// While the extended screen is a monitor the desktop portal added, its pointer and
// touch input is dropped (said once): no output of the compositor is known to be it.
class WlrootsInputInjector : public InputInjector
{
public:
    WlrootsInputInjector();
    ~WlrootsInputInjector() override;

    bool moveTo(const QPoint &pos) override;
    bool button(MouseButton button, bool down) override;
    bool wheel(int amount) override;
    bool key(quint32 keysym, bool down) override;
    bool virtualKey(quint8 vk, bool down) override;
    bool typeCharacter(uint codePoint) override;
    bool injectTouch(const QVector<TouchContact> &contacts) override;

    // The desktop the positions given are in; empty: inputDesktopArea().
    void setDesktopArea(const QRect &area);

private:
    struct Private;
    bool keyLocked(quint32 sym, bool down);
    // False (and said once) while the pointer's positions are for the portal's added monitor.
    bool pointerPlaceable();
    std::unique_ptr<Private> d;
    QMutex m_mutex;
    TouchAsPointer m_touchAsPointer;
    std::atomic<bool> m_saidAddedMonitor{false};
};

} // namespace platform
