#pragma once
#include <QString>

struct wl_display;

namespace platform {

// How the receiver's input reaches a Wayland desktop, decided from what the desktop
// offers (never from its name).
enum class WaylandInput {
    Nothing, // neither: input cannot be injected
    Portal,  // the desktop portal's RemoteDesktop interface with keyboard and pointer
    Wlroots, // the compositor's virtual pointer and virtual keyboard (wlroots desktops)
};

// The device types (bits of RemoteDesktopDevice) the RemoteDesktop interface of the
// portal at service offers; 0 without that interface. One bus round trip, bounded.
uint remoteDesktopDeviceTypes(const QString &service = QStringLiteral("org.freedesktop.portal.Desktop"));
// The compositor at WAYLAND_DISPLAY offers both zwlr_virtual_pointer_manager_v1 and
// zwp_virtual_keyboard_manager_v1. Bounded time.
bool compositorOffersVirtualInput();
// The decision for this process: made at the first call, then kept. Portal where
// its RemoteDesktop offers keyboard and pointer, else the compositor's virtual
// devices, else none. Not a Wayland session: None.
WaylandInput waylandInput();

// One round trip to the compositor, waiting at most timeoutMs; false on a timeout
// or a broken connection.
bool waylandRoundtrip(wl_display *display, int timeoutMs);

} // namespace platform
