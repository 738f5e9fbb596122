#pragma once
#include <QMetaType>
#include <QtGlobal>

namespace platform {
// A top-level window of the window system (an X11 window id); 0 is "no window".
using WindowHandle = quint64;
} // namespace platform
