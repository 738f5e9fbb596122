#pragma once
// Whether the windowing system that Qt will use for this process answers, asked
// before the application object exists: Qt's X platform plugin aborts the whole
// process, without a word, when it cannot open its display.

#include <string>

namespace platform {

// What is missing for the windows of this process, or an empty text when a display
// answers. The platform is Qt's: "-platform NAME" on the command line, else
// QT_QPA_PLATFORM (a list "a;b" is tried in order, as Qt does), else X. X is asked
// at DISPLAY (or "-display NAME"), Wayland at WAYLAND_DISPLAY in XDG_RUNTIME_DIR;
// platforms that need no display server (offscreen, minimal, ...) always answer.
// The texts: "DISPLAY is not set", "no X server answers at DISPLAY=:5", "no Wayland
// compositor answers at WAYLAND_DISPLAY=wayland-0", "XDG_RUNTIME_DIR is not set".
std::string missingDisplay(int argc, char **argv);

} // namespace platform
