#pragma once
// Internal to src/platform.

struct _XDisplay; // Xlib's Display

namespace platform {

// A connection of the caller's own to the X server that DISPLAY names, or nullptr;
// the caller closes it with XCloseDisplay. Every Xlib connection of src/platform is
// opened here, on any thread.
_XDisplay *openX11Display();

} // namespace platform
