#pragma once
#include <QString>

namespace platform {

// The desktop runs Wayland: XDG_SESSION_TYPE says "wayland", or WAYLAND_DISPLAY is set
// and the session type does not say "x11". There the X11 capture, input and window
// calls see only XWayland windows, so the screen comes through the desktop portal.
bool isWaylandSession();
// The same decision from given values (tests).
bool isWaylandSession(const QString &sessionType, const QString &waylandDisplay);

// Says once per process in the log what the client cannot do on a Wayland desktop.
void logWaylandLimitsOnce();

} // namespace platform
