#pragma once
#include "platform/input/inputinjector.h"

#include <atomic>

namespace platform {

// Touch where the desktop takes no touch input: the first contact drives the
// pointer (down presses the left button, moves move it, up releases it), the second
// is left out.
class TouchAsPointer
{
public:
    // Calls the injector's pointer functions; call it without holding their lock.
    bool inject(InputInjector &pointer, const QVector<TouchContact> &contacts);

private:
    std::atomic<bool> m_down{false};
};

} // namespace platform
