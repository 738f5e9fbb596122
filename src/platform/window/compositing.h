#pragma once

namespace platform {

// True when a compositing manager owns the screen, so windows with an alpha
// channel really show what lies beneath them.
bool compositingManagerRunning();

// Tests decide it: 1 running, 0 not, -1 asks the display again.
void setCompositingOverride(int running);

} // namespace platform
