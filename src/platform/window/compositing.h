#pragma once

namespace platform {

// True when a compositing manager owns the screen, so windows with an alpha
// channel really show what lies beneath them.
// Backends::compositing answers for the display when it is 0 or 1.
bool compositingManagerRunning();

} // namespace platform
