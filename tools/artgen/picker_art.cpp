// The window picker's own images: the stock icon of a window that has none.
#include "artkit.h"

using namespace artkit;

namespace {

// A small application window: title bar, frame and two content lines. Drawn
// at 2x of its 22 px design size on a 24 px grid.
QImage windowIcon()
{
    QImage img = canvas(48, 48);
    QPainter p(&img);
    begin(p);
    const QRectF frame(5, 8, 38, 32);
    p.setPen(Qt::NoPen);
    p.setBrush(kWhite);
    p.drawRoundedRect(frame, 6, 6);
    p.setPen(linePen(kText, 4));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(frame, 6, 6);
    p.drawLine(QPointF(5, 17), QPointF(43, 17));
    p.setPen(linePen(kAccent, 4));
    p.drawPoint(QPointF(11, 12.5));
    p.setPen(linePen(kSecondary, 4));
    p.drawLine(QPointF(13, 25), QPointF(35, 25));
    p.drawLine(QPointF(13, 32), QPointF(27, 32));
    return img;
}

} // namespace

int main(int argc, char **argv)
{
    return run(argc, argv, {{"window_icon.png", windowIcon}});
}
