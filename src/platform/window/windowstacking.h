#pragma once
#include "platform/windowhandle.h"

namespace platform {

// Keeps a top-level window above ordinary windows (or lets it go back among
// them) without activating, moving or resizing it. False when there is no
// display or the handle names no window.
bool setWindowAbove(WindowHandle window, bool above);

// Maps, raises and activates a top-level window; keeps it above others when stayOnTop.
// False when there is no display or the handle names no window.
bool raiseWindow(WindowHandle window, bool stayOnTop);

} // namespace platform
