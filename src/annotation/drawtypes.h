#pragma once
#include <QColor>
#include <QMetaType>
#include <QPoint>

// One pen or eraser event of an author, in canvas pixels.
struct DrawEvent
{
    // 0 pen press, 1 pen up, 2 pen move, 3 eraser press, 4 eraser up, 5 eraser move
    qint32 type = 0;
    QPoint pos;
};

// An author's pen: colour with alpha, width in pixels.
struct DrawPen
{
    QColor color;
    qint32 width = 0;
};

Q_DECLARE_METATYPE(DrawEvent)
Q_DECLARE_METATYPE(DrawPen)
