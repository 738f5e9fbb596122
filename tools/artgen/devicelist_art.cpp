// The device pages' images: the history toggle, the Enter arrow, the refresh
// button, the help mark, the empty-history picture and the password notice.
// Drawn at 2x of their design size, line icons 2 px at design size.
#include "artkit.h"

using namespace artkit;

namespace {

// A line pen for an image drawn at scale 2 of a 24-unit grid.
QPen iconPen(const QColor &c, qreal unit) { return linePen(c, 2.0 * unit); }



// A rounded pill with a chevron: the history toggle (down when closed, up when open).
QImage expansion(bool checked, bool hover)
{
    const int w = 360, h = 68; // 180 x 34 at design size
    QImage img = canvas(w, h);
    QPainter p(&img);
    begin(p);
    p.setPen(linePen(hover ? kAccent : kHairline, 2));
    p.setBrush(kWhite);
    p.drawRoundedRect(QRectF(2, 2, w - 4, h - 4), h / 2.0 - 2, h / 2.0 - 2);
    const QColor c = hover ? kAccent : kText;
    p.setPen(linePen(c, 4));
    QPainterPath chevron;
    const qreal cx = w / 2.0, cy = h / 2.0;
    const qreal d = checked ? -1 : 1;
    chevron.moveTo(cx - 14, cy - 6 * d);
    chevron.lineTo(cx, cy + 7 * d);
    chevron.lineTo(cx + 14, cy - 6 * d);
    p.drawPath(chevron);
    return img;
}

// The Enter button: an arrow into a door, accent coloured.
QImage landing(bool pressed)
{
    const int w = 34, h = 26; // 17 x 13 at design size
    const int s = 4;          // drawn larger still: the button is tiny
    QImage img = canvas(w * s, h * s);
    QPainter p(&img);
    begin(p);
    p.scale(s, s);
    const QColor c = pressed ? kAccentPressed : kAccent;
    p.setPen(linePen(c, 2.4));
    p.drawLine(QPointF(3, h / 2.0), QPointF(w - 8, h / 2.0));
    QPainterPath head;
    head.moveTo(w - 15, 5);
    head.lineTo(w - 7, h / 2.0);
    head.lineTo(w - 15, h - 5);
    p.drawPath(head);
    p.drawLine(QPointF(w - 3, 3), QPointF(w - 3, h - 3));
    return img;
}

// Two arrows on a circle: the refresh button.
QImage refresh(bool hover)
{
    const int s = 60; // 30 x 30 at design size
    QImage img = canvas(s, s);
    QPainter p(&img);
    begin(p);
    const QColor c = hover ? kAccent : kText;
    const qreal u = s / 24.0;
    p.setPen(iconPen(c, u));
    const QRectF r(4 * u, 4 * u, 16 * u, 16 * u);
    p.drawArc(r, 30 * 16, 150 * 16);
    p.drawArc(r, 210 * 16, 150 * 16);
    // arrow heads at the ends of the arcs (30 and 210 degrees)
    auto head = [&](qreal deg, qreal dir) {
        const qreal a = qDegreesToRadians(deg);
        const QPointF tip(12 * u + 8 * u * std::cos(a), 12 * u - 8 * u * std::sin(a));
        const QPointF t(-std::sin(a) * dir, -std::cos(a) * dir);   // along the arc
        const QPointF n(std::cos(a), -std::sin(a));                 // outwards
        QPainterPath path;
        path.moveTo(tip + (t * -3 * u) + n * 2.5 * u);
        path.lineTo(tip);
        path.lineTo(tip + (t * -3 * u) - n * 2.5 * u);
        p.drawPath(path);
    };
    head(30, 1);
    head(210, 1);
    return img;
}

// A question mark in a circle (the cast-guide button).
QImage support()
{
    const int s = 68;
    QImage img = canvas(s, s);
    QPainter p(&img);
    begin(p);
    const qreal u = s / 24.0;
    p.setPen(iconPen(kText, u));
    p.drawEllipse(QRectF(3 * u, 3 * u, 18 * u, 18 * u));
    QPainterPath q;
    q.moveTo(9.5 * u, 9.5 * u);
    q.cubicTo(9.5 * u, 6.5 * u, 14.5 * u, 6.5 * u, 14.5 * u, 9.5 * u);
    q.cubicTo(14.5 * u, 11.5 * u, 12 * u, 11.5 * u, 12 * u, 14 * u);
    p.drawPath(q);
    p.setPen(Qt::NoPen);
    p.setBrush(kText);
    p.drawEllipse(QPointF(12 * u, 17 * u), 1.3 * u, 1.3 * u);
    return img;
}

// An empty clock-face card: no earlier connections.
QImage historyEmpty()
{
    const int w = 308, h = 218; // 154 x 109 at design size
    QImage img = canvas(w, h);
    QPainter p(&img);
    begin(p);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xE7, 0xEB, 0xF5));
    p.drawEllipse(QRectF(44, 186, 220, 24));
    // a card with two faded lines
    p.setBrush(kWhite);
    p.setPen(linePen(kHairline, 4));
    p.drawRoundedRect(QRectF(54, 30, 200, 140), 16, 16);
    p.setPen(linePen(kHairline, 8));
    p.drawLine(QPointF(130, 80), QPointF(220, 80));
    p.drawLine(QPointF(130, 118), QPointF(200, 118));
    // a clock with its hands
    p.setPen(linePen(kSecondary, 5));
    p.setBrush(kBackground);
    p.drawEllipse(QPointF(96, 100), 30, 30);
    p.drawLine(QPointF(96, 100), QPointF(96, 82));
    p.drawLine(QPointF(96, 100), QPointF(110, 108));
    // a small accent spark
    p.setPen(linePen(kAccent, 5));
    p.drawLine(QPointF(240, 20), QPointF(240, 38));
    p.drawLine(QPointF(231, 29), QPointF(249, 29));
    return img;
}

// A receiver screen with a broken link: wrong input or another network.
QImage passwordError()
{
    const int w = 284, h = 262; // 142 x 131 at design size
    QImage img = canvas(w, h);
    QPainter p(&img);
    begin(p);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xE7, 0xEB, 0xF5));
    p.drawEllipse(QRectF(32, 226, 220, 26));
    // the receiver screen
    p.setBrush(kWhite);
    p.setPen(linePen(kText, 6));
    p.drawRoundedRect(QRectF(40, 40, 204, 132), 16, 16);
    p.drawLine(QPointF(142, 172), QPointF(142, 200));
    p.drawLine(QPointF(106, 204), QPointF(178, 204));
    // the broken chain inside it
    p.setPen(linePen(kSecondary, 6));
    p.drawRoundedRect(QRectF(78, 92, 52, 30), 15, 15);
    p.drawRoundedRect(QRectF(154, 92, 52, 30), 15, 15);
    p.setPen(linePen(kAccent, 6));
    p.drawLine(QPointF(136, 78), QPointF(142, 90));
    p.drawLine(QPointF(148, 136), QPointF(142, 124));
    // a warning badge
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    p.drawEllipse(QPointF(232, 48), 28, 28);
    p.setPen(linePen(kWhite, 6));
    p.drawLine(QPointF(232, 34), QPointF(232, 52));
    p.setPen(Qt::NoPen);
    p.setBrush(kWhite);
    p.drawEllipse(QPointF(232, 63), 3.6, 3.6);
    return img;
}

} // namespace

int main(int argc, char **argv)
{
    return run(argc, argv, {
        {"expansion_normal.png", [] { return expansion(false, false); }},
        {"expansion_pressed.png", [] { return expansion(false, true); }},
        {"expansion_check_normal.png", [] { return expansion(true, false); }},
        {"expansion_check_pressed.png", [] { return expansion(true, true); }},
        {"landing_normal.png", [] { return landing(false); }},
        {"landing_pressed.png", [] { return landing(true); }},
        {"refresh_normal.png", [] { return refresh(false); }},
        {"refresh_pressed.png", [] { return refresh(true); }},
        {"support.png", [] { return support(); }},
        {"history_empty.png", [] { return historyEmpty(); }},
        {"password_error.png", [] { return passwordError(); }},
    });
}
