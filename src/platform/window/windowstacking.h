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

// Brings another program's top-level window back as its user left it and raises it:
// a maximised window stays maximised, a minimised one is restored and shown normal
// (no longer maximised), any other is shown normal. False, and nothing is asked,
// when there is no display or the handle names no window.
bool restoreWindowPlacement(WindowHandle window);

} // namespace platform
