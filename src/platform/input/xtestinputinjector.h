#pragma once
#include "platform/input/inputinjector.h"

#include <QMutex>

#include <atomic>
#include <memory>

namespace platform {

// Injection through XTest on a connection of its own (one lock for every call).
// While the extended screen is a monitor the desktop portal added (XWayland on a
// portal desktop), its pointer and touch input is dropped, said once.
class XTestInputInjector : public InputInjector
{
public:
    XTestInputInjector();
    ~XTestInputInjector() override;
    bool isOpen() const;

    bool moveTo(const QPoint &pos) override;
    bool button(MouseButton button, bool down) override;
    bool wheel(int amount) override;
    bool key(quint32 keysym, bool down) override;
    bool virtualKey(quint8 vk, bool down) override;
    bool typeCharacter(uint codePoint) override;
    bool injectTouch(const QVector<TouchContact> &contacts) override;

private:
    struct Private;
    // False (and said once) while the pointer's positions are for the portal's added monitor.
    bool pointerPlaceable();
    std::unique_ptr<Private> d;
    QMutex m_mutex;
    std::atomic<bool> m_saidAddedMonitor{false};
};

} // namespace platform
