// The receive path's own images: the picture the virtual camera shows while
// the receiver's camera sends nothing, and the preview windows' controls
// (toolbar buttons, right-edge handles, resize button, pencil cursor).
#include "sidepanelart.h"

using namespace artkit;

namespace {

// 1280x720: dark blue ground, a light webcam outline in the middle and a red
// cross on a light disc at its lower left.
QImage noCamera()
{
    QImage img(1280, 720, QImage::Format_ARGB32);
    img.fill(QColor(0x1B, 0x26, 0x4A));
    QPainter p(&img);
    begin(p);
    const QColor light(0xE6, 0xEB, 0xF5);
    p.setPen(linePen(light, 10));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(640, 330), 120, 120); // body
    p.drawEllipse(QPointF(640, 330), 50, 50);   // lens
    p.drawLine(QPointF(640, 450), QPointF(640, 500));
    p.drawLine(QPointF(560, 520), QPointF(720, 520));
    p.setPen(Qt::NoPen);
    p.setBrush(light);
    p.drawEllipse(QPointF(545, 440), 52, 52);
    p.setPen(linePen(QColor(0xE0, 0x3A, 0x3A), 12));
    p.drawLine(QPointF(525, 420), QPointF(565, 460));
    p.drawLine(QPointF(565, 420), QPointF(525, 460));
    return img;
}

// Glyphs on a 24 px grid, 2 px lines; the caller scales.
void homeGlyph(QPainter &p, const QColor &c)
{
    p.setPen(linePen(c, 2.0));
    p.setBrush(Qt::NoBrush);
    QPainterPath roof;
    roof.moveTo(3, 11);
    roof.lineTo(12, 3.5);
    roof.lineTo(21, 11);
    p.drawPath(roof);
    QPainterPath house;
    house.moveTo(5.5, 9.5);
    house.lineTo(5.5, 20);
    house.lineTo(18.5, 20);
    house.lineTo(18.5, 9.5);
    p.drawPath(house);
    QPainterPath door;
    door.moveTo(10, 20);
    door.lineTo(10, 14);
    door.lineTo(14, 14);
    door.lineTo(14, 20);
    p.drawPath(door);
}

void backGlyph(QPainter &p, const QColor &c)
{
    p.setPen(linePen(c, 2.0));
    p.setBrush(Qt::NoBrush);
    QPainterPath arrow;
    arrow.moveTo(9, 5);
    arrow.lineTo(4, 10);
    arrow.lineTo(9, 15);
    p.drawPath(arrow);
    QPainterPath tail;
    tail.moveTo(4, 10);
    tail.lineTo(14, 10);
    tail.cubicTo(QPointF(18.5, 10), QPointF(20.5, 13), QPointF(20.5, 15.5));
    tail.cubicTo(QPointF(20.5, 18), QPointF(18.5, 20), QPointF(14, 20));
    tail.lineTo(9, 20);
    p.drawPath(tail);
}

void penGlyph(QPainter &p, const QColor &c)
{
    p.setPen(linePen(c, 2.0));
    p.setBrush(Qt::NoBrush);
    QPainterPath body;
    body.moveTo(16, 4);
    body.lineTo(20, 8);
    body.lineTo(8.5, 19.5);
    body.lineTo(3.5, 20.5);
    body.lineTo(4.5, 15.5);
    body.closeSubpath();
    p.drawPath(body);
    p.drawLine(QPointF(13.5, 6.5), QPointF(17.5, 10.5));
}

void chevronRightGlyph(QPainter &p, const QColor &c)
{
    p.setPen(linePen(c, 2.0));
    p.setBrush(Qt::NoBrush);
    QPainterPath chevron;
    chevron.moveTo(9, 5);
    chevron.lineTo(16, 12);
    chevron.lineTo(9, 19);
    p.drawPath(chevron);
}

// The resize button over the picture (32x32): a dark rounded square with four
// corner marks, pointing outward (enter full screen) or inward (leave it).
QImage resizeButton(bool outward)
{
    QImage img = canvas(64, 64);
    QPainter p(&img);
    begin(p);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(45, 45, 45, 200));
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
    p.setPen(linePen(kWhite, 4));
    p.setBrush(Qt::NoBrush);
    const qreal a = 17, b = 47, k = 9; // corner positions and arm length
    struct Corner { qreal x, y, dx, dy; };
    const Corner corners[4] = {{a, a, 1, 1}, {b, a, -1, 1}, {a, b, 1, -1}, {b, b, -1, -1}};
    for (const Corner &c : corners) {
        QPainterPath mark;
        if (outward) {
            mark.moveTo(c.x, c.y + c.dy * k);
            mark.lineTo(c.x, c.y);
            mark.lineTo(c.x + c.dx * k, c.y);
        } else {
            // The corner sits k inside and the arms point back to the edge.
            const qreal x = c.x + c.dx * k, y = c.y + c.dy * k;
            mark.moveTo(x - c.dx * k, y);
            mark.lineTo(x, y);
            mark.lineTo(x, y - c.dy * k);
        }
        p.drawPath(mark);
    }
    return img;
}

// The draw-mode cursor (36x36, hot spot at (0, 17)): a pencil whose tip
// touches the left edge at the middle, in dark ink with an accent body.
QImage pencilCursor()
{
    QImage img = canvas(36, 36);
    QPainter p(&img);
    begin(p);
    p.translate(0.5, 17);
    p.rotate(-35);
    QPainterPath body;
    body.moveTo(0, 0);
    body.lineTo(8, -3.5);
    body.lineTo(34, -3.5);
    body.lineTo(34, 3.5);
    body.lineTo(8, 3.5);
    body.closeSubpath();
    p.setPen(linePen(QColor(0x33, 0x33, 0x33), 1.5));
    p.setBrush(kAccent);
    p.drawPath(body);
    QPainterPath tip;
    tip.moveTo(0, 0);
    tip.lineTo(8, -3.5);
    tip.lineTo(8, 3.5);
    tip.closeSubpath();
    p.setBrush(QColor(0xF3, 0xD9, 0xB1));
    p.drawPath(tip);
    p.setBrush(QColor(0x33, 0x33, 0x33));
    p.setPen(Qt::NoPen);
    QPainterPath lead;
    lead.moveTo(0, 0);
    lead.lineTo(3, -1.3);
    lead.lineTo(3, 1.3);
    lead.closeSubpath();
    p.drawPath(lead);
    p.setPen(linePen(QColor(0x33, 0x33, 0x33), 1.5));
    p.drawLine(QPointF(29, -3.5), QPointF(29, 3.5));
    return img;
}

} // namespace

int main(int argc, char **argv)
{
    return run(argc, argv,
               {{"no_camera.png", noCamera},
                {"menu_normal.png", [] { return resizeButton(false); }},
                {"menu_fullscreen.png", [] { return resizeButton(true); }},
                {"icon_arrow_left.png", [] { return sideArrow(true, false); }},
                {"icon_home_right_panel.png", [] { return sideButton(homeGlyph, false); }},
                {"icon_home_right_panel_pressed.png", [] { return sideButton(homeGlyph, true); }},
                {"icon_right_panel_back.png", [] { return sideButton(backGlyph, false); }},
                {"icon_right_panel_back_pressed.png", [] { return sideButton(backGlyph, true); }},
                {"icon_right_panel_pen.png", [] { return sideButton(penGlyph, false); }},
                {"icon_delete.png", [] { return sideButton(trashGlyph, false); }},
                {"icon_delete_pressed.png", [] { return sideButton(trashGlyph, true); }},
                {"icon_arrow_right.png", [] { return sideButton(chevronRightGlyph, false); }},
                {"icon_arrow_right_pressed.png", [] { return sideButton(chevronRightGlyph, true); }},
                {"pencil2.png", pencilCursor}});
}
