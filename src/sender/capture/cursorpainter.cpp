/*
 * Wraps the caller's frame bytes in a QImage without copying them and lets QPainter blend and clip
 * the pointer, so the drawing lands directly in the captured picture.
 */
#include "sender/capture/cursorpainter.h"

#include <QPainter>

void CursorPainter::draw(unsigned char *frame, int width, int height, const QImage &cursor,
                         const QPoint &topLeft)
{
    if (!frame || width <= 0 || height <= 0 || cursor.isNull())
        return;
    if (!QRect(0, 0, width, height).intersects(QRect(topLeft, cursor.size())))
        return;
    // The frame's fourth byte has no meaning: paint as opaque RGB32.
    QImage target(frame, width, height, width * 4, QImage::Format_RGB32);
    QPainter painter(&target);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawImage(topLeft, cursor);
}
