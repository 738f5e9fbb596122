#pragma once
#include "platform/windowhandle.h"

namespace platform {

// Maps, raises and activates a top-level window; keeps it above others when stayOnTop.
// False when there is no display or the handle names no window.
bool raiseWindow(WindowHandle window, bool stayOnTop);

} // namespace platform
