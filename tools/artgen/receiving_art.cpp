// The receive path's own images: the picture the virtual camera shows while
// the receiver's camera sends nothing.
#include "artkit.h"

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

} // namespace

int main(int argc, char **argv)
{
    return run(argc, argv, {{"no_camera.png", noCamera}});
}
