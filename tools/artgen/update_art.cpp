// The update dialogs' images: the prompt's badge (an arrow into a tray on an
// accent disc) and the progress dialog's small download mark. Drawn at 2x.
#include "artkit.h"

using namespace artkit;

namespace {

void arrowIntoTray(QPainter &p, qreal cx, qreal cy, qreal unit, const QColor &c)
{
    p.setPen(linePen(c, 2.0 * unit));
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(cx, cy - 7 * unit), QPointF(cx, cy + 3 * unit));
    QPainterPath head;
    head.moveTo(cx - 4 * unit, cy - 1 * unit);
    head.lineTo(cx, cy + 3 * unit);
    head.lineTo(cx + 4 * unit, cy - 1 * unit);
    p.drawPath(head);
    QPainterPath tray;
    tray.moveTo(cx - 8 * unit, cy + 2 * unit);
    tray.lineTo(cx - 8 * unit, cy + 7 * unit);
    tray.lineTo(cx + 8 * unit, cy + 7 * unit);
    tray.lineTo(cx + 8 * unit, cy + 2 * unit);
    p.drawPath(tray);
}

// 48 x 48 at design size.
QImage badge()
{
    QImage img = canvas(96, 96);
    QPainter p(&img);
    begin(p);
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    p.drawEllipse(QRectF(2, 2, 92, 92));
    arrowIntoTray(p, 48, 46, 2.4, kWhite);
    return img;
}

// 24 x 24 at design size, a line icon.
QImage downloadMark()
{
    QImage img = canvas(48, 48);
    QPainter p(&img);
    begin(p);
    arrowIntoTray(p, 24, 22, 2.0, kText);
    return img;
}

} // namespace

int main(int argc, char **argv)
{
    return artkit::run(argc, argv, {
        {"update_badge.png", badge},
        {"update_download.png", downloadMark},
    });
}
