#pragma once
#include "platform/capture/cursorimage.h"

#include <memory>

namespace platform {

// The current pointer shape and position from XFixes. Opens its own X
// connection: use one object per thread. On a Wayland desktop: the pointer the
// cast's portal stream describes in its cursor metadata (none when the desktop
// draws it into the picture).
class CursorSource
{
public:
    CursorSource();
    ~CursorSource();
    CursorSource(const CursorSource &) = delete;
    CursorSource &operator=(const CursorSource &) = delete;

    bool isOpen() const;
    // False when there is no cursor image (no XFixes, no display).
    bool current(CursorImage *out);
    // Pointer position in desktop coordinates; false without a display.
    bool pointerPosition(QPoint *out);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace platform
