// Images shared by the dark side panels over a picture (the annotation's
// side toolbar and the preview windows' toolbar): the trash glyph, the
// right-edge handle and the panel button frame.
#pragma once

#include "artkit.h"

namespace artkit {

// A trash can on the 24 px grid, 2 px lines.
inline void trashGlyph(QPainter &p, const QColor &c)
{
    p.setPen(linePen(c, 2.0));
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(4, 7), QPointF(20, 7));
    QPainterPath can;
    can.moveTo(6, 7);
    can.lineTo(7, 20);
    can.lineTo(17, 20);
    can.lineTo(18, 7);
    p.drawPath(can);
    QPainterPath lid;
    lid.moveTo(9, 7);
    lid.lineTo(9.5, 4);
    lid.lineTo(14.5, 4);
    lid.lineTo(15, 7);
    p.drawPath(lid);
    p.drawLine(QPointF(10, 10.5), QPointF(10, 16.5));
    p.drawLine(QPointF(14, 10.5), QPointF(14, 16.5));
}

// The 45x99 handle at a panel's edge (drawn 90x198): a dark tab rounded on
// its open side with a chevron pointing where the panel goes.
inline QImage sideArrow(bool left, bool pressed)
{
    QImage img = canvas(90, 198);
    QPainter p(&img);
    begin(p);
    p.setPen(Qt::NoPen);
    p.setBrush(pressed ? QColor(45, 45, 45, 230) : QColor(70, 70, 70, 200));
    p.drawRoundedRect(QRectF(2, 2, 100, 194), 16, 16);
    p.setPen(linePen(pressed ? kAccent : kWhite, 5));
    QPainterPath chevron;
    if (left) {
        chevron.moveTo(54, 78);
        chevron.lineTo(34, 99);
        chevron.lineTo(54, 120);
    } else {
        chevron.moveTo(36, 78);
        chevron.lineTo(56, 99);
        chevron.lineTo(36, 120);
    }
    p.drawPath(chevron);
    return img;
}

// A 75x80 panel button image (drawn 150x160): the glyph 36 px at design
// size in the middle, white, or in the accent when pressed.
template <typename Glyph>
QImage sideButton(Glyph glyph, bool pressed)
{
    QImage img = canvas(150, 160);
    QPainter p(&img);
    begin(p);
    p.translate(39, 44);
    p.scale(72 / 24.0, 72 / 24.0);
    glyph(p, pressed ? kAccent : kWhite);
    return img;
}

} // namespace artkit
