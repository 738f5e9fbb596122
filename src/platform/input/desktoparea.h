#pragma once
#include <QRect>

namespace platform {

// The desktop area the remote input's positions are given in when nothing else is
// known: the primary screen as the display devices report it, else 1920 x 1080 at
// the origin (the rule the remote input maps the receiver's space by). Injectors
// that place input on a stream or an output take positions relative to it.
QRect inputDesktopArea();

} // namespace platform
