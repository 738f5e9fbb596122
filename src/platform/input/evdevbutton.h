#pragma once
#include "platform/input/inputinjector.h"

#include <cstdint>

namespace platform {

// The evdev code of a mouse button (linux/input-event-codes.h), as the Wayland
// interfaces take buttons.
inline uint32_t evdevButton(MouseButton b)
{
    switch (b) {
    case MouseButton::Left: return 0x110;  // BTN_LEFT
    case MouseButton::Right: return 0x111; // BTN_RIGHT
    case MouseButton::Middle: break;
    }
    return 0x112; // BTN_MIDDLE
}

} // namespace platform
