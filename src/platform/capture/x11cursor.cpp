#include "platform/capture/x11cursor.h"

#include <X11/extensions/Xfixes.h>

namespace platform {

bool readX11Cursor(Display *display, CursorImage *out)
{
    XFixesCursorImage *cursor = XFixesGetCursorImage(display);
    if (!cursor)
        return false;
    // Cursors are small; anything beyond this is not a size the server meant.
    const int w = cursor->width;
    const int h = cursor->height;
    if (w <= 0 || h <= 0 || w > 1024 || h > 1024 || !cursor->pixels) {
        XFree(cursor);
        return false;
    }
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    // XFixes hands the pixels out as unsigned long (64 bits here), one ARGB value each.
    for (int y = 0; y < h; ++y) {
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < w; ++x)
            line[x] = quint32(cursor->pixels[y * w + x] & 0xffffffffUL);
    }
    out->image = image;
    out->hotSpot = QPoint(cursor->xhot, cursor->yhot);
    out->position = QPoint(cursor->x, cursor->y);
    out->serial = cursor->cursor_serial;
    XFree(cursor);
    return true;
}

} // namespace platform
