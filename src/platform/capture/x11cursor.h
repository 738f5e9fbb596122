#pragma once
// Internal to src/platform: includes Xlib.
// Qt first: Xlib's macros (Bool, Status, None) break Qt headers that follow them.
#include <QImage>
#include <QMetaType>
#include <QTextStream>
#include <QVariant>

#include "platform/capture/cursorimage.h"

#include <X11/Xlib.h>

namespace platform {

// XFixes GetCursorImage into a CursorImage; false when the server gives none
// or reports a size it cannot back with pixels.
bool readX11Cursor(Display *display, CursorImage *out);

} // namespace platform
