#pragma once
#include <QImage>
#include <QPoint>

namespace platform {

// The pointer as the window system shows it now.
struct CursorImage
{
    QImage image;      // ARGB32 premultiplied, the cursor's own size
    QPoint hotSpot;    // inside image
    QPoint position;   // pointer position in desktop coordinates
    unsigned long serial = 0; // changes when the shape changes
};

} // namespace platform
