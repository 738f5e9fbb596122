#pragma once

namespace platform {

// Installs, once per application, a filter of the X server's map notices: a notice
// that arrives for a window the program has hidden again since it was shown is
// dropped. Qt's X platform otherwise takes such a late notice as the window being on
// screen and, for a modal window (whose activation waits for its map), sets the input
// focus on a window that is no longer mapped, which the server answers with an error
// (BadMatch, SetInputFocus) that Qt prints. A dialog shown and hidden within one pass
// of the event loop, or before a slow server's notice came, meets it. Does nothing on
// other platforms. Call after the application object exists.
void installWindowMapGuard();

} // namespace platform
