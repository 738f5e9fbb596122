#pragma once
#include <QRect>

#include <atomic>

namespace platform {

// The desktop area the remote input's positions are given in when nothing else is
// known: the primary screen as the display devices report it, else 1920 x 1080 at
// the origin (the rule the remote input maps the receiver's space by). Injectors
// that place input on a stream or an output take positions relative to it.
QRect inputDesktopArea();
// The bounding rectangle of every display device (empty when none is known): the
// extent a pointer that spans the whole layout takes positions in.
QRect inputDesktopLayout();

// While the extended screen is a monitor the desktop portal added, positions are in
// that monitor's own coordinates and only the portal's injector can place them (on
// its stream). Others cannot tell where the desktop put it: their pointer input
// would land on the user's own screen, so they drop it. False then, said once per
// plug-in through said, with pointer naming the injector's pointer in the line.
bool pointerPlaceableOnDesktop(const char *pointer, std::atomic<bool> *said);

} // namespace platform
