#pragma once
#include <QImage>
#include <QPoint>

// Draws a pointer image into a captured BGRA frame (stride width * 4), alpha
// blended, its top-left corner at topLeft; parts outside the frame are clipped.
class CursorPainter
{
public:
    static void draw(unsigned char *frame, int width, int height, const QImage &cursor,
                     const QPoint &topLeft);
};
