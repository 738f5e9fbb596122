// Images of the dialogs and the volume pop-up, drawn at twice their design size.
#include "artkit.h"

using namespace artkit;

namespace {

// The white cross of a dialog's title band; the hover state sits on a lighter disc.
QImage closeButton(bool hover)
{
    QImage img = canvas(52, 52);
    QPainter p(&img);
    begin(p);
    if (hover) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 64));
        p.drawEllipse(QRectF(4, 4, 44, 44));
    }
    p.setPen(linePen(kWhite, 4));
    p.drawLine(QPointF(17, 17), QPointF(35, 35));
    p.drawLine(QPointF(35, 17), QPointF(17, 35));
    return img;
}

// A screen with a name tag and a pencil: the receiver shows this PC's name.
QImage renamePicture()
{
    QImage img = canvas(216, 152);
    QPainter p(&img);
    begin(p);
    // Soft ground shadow.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x45, 0x53, 0x82, 22));
    p.drawEllipse(QRectF(40, 130, 136, 16));
    // Screen.
    const QRectF screen(34, 14, 136, 92);
    p.setBrush(kWhite);
    p.setPen(linePen(kText, 4));
    p.drawRoundedRect(screen, 10, 10);
    p.drawLine(QPointF(102, 106), QPointF(102, 122));
    p.drawLine(QPointF(78, 124), QPointF(126, 124));
    // Name tag on the screen.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xFA, 0x5F, 0x33, 40));
    p.drawRoundedRect(QRectF(54, 46, 96, 28), 8, 8);
    p.setBrush(kAccent);
    p.drawRoundedRect(QRectF(64, 56, 44, 8), 4, 4);
    p.setBrush(kHairline);
    p.drawRoundedRect(QRectF(114, 56, 24, 8), 4, 4);
    // Pencil over the corner.
    p.save();
    p.translate(168, 92);
    p.rotate(-45);
    const QRectF body(-7, -34, 14, 48);
    p.setBrush(kAccent);
    p.setPen(linePen(kAccentPressed, 3));
    p.drawRoundedRect(body, 3, 3);
    QPainterPath tip;
    tip.moveTo(-7, 14);
    tip.lineTo(7, 14);
    tip.lineTo(0, 28);
    tip.closeSubpath();
    p.setBrush(QColor(0xFF, 0xE2, 0xD6));
    p.drawPath(tip);
    p.setPen(linePen(kWhite, 3));
    p.drawLine(QPointF(-7, -24), QPointF(7, -24));
    p.restore();
    return img;
}

// The product's mark: a screen that casts, on an accent tile.
QImage aboutLogo()
{
    QImage img = canvas(120, 120);
    QPainter p(&img);
    begin(p);
    QLinearGradient g(0, 0, 120, 120);
    g.setColorAt(0, kAccentHover);
    g.setColorAt(1, kAccentPressed);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(QRectF(4, 4, 112, 112), 26, 26);
    p.setBrush(Qt::NoBrush);
    p.setPen(linePen(kWhite, 6));
    p.drawRoundedRect(QRectF(28, 32, 64, 44), 6, 6);
    p.drawLine(QPointF(48, 90), QPointF(72, 90));
    // Waves leaving the screen's corner.
    p.setPen(linePen(kWhite, 5));
    p.drawArc(QRectF(20, 62, 28, 28), 0 * 16, 90 * 16);
    p.drawArc(QRectF(10, 52, 48, 48), 0 * 16, 90 * 16);
    p.setBrush(kWhite);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(34, 76), 4, 4);
    return img;
}

// The volume slider's handle: a white knob with an accent ring.
QImage sliderPoint()
{
    QImage img = canvas(50, 50);
    QPainter p(&img);
    begin(p);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 30));
    p.drawEllipse(QRectF(5, 7, 40, 40));
    p.setBrush(kWhite);
    p.setPen(linePen(kAccent, 4));
    p.drawEllipse(QRectF(5, 5, 40, 40));
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    p.drawEllipse(QPointF(25, 25), 7, 7);
    return img;
}

} // namespace

int main(int argc, char **argv)
{
    return run(argc, argv, {
        {"main_close_btn_normal.png", [] { return closeButton(false); }},
        {"main_close_btn_pressed.png", [] { return closeButton(true); }},
        {"dialog_change_name_rename_picture.png", renamePicture},
        {"abtout_dialog_logo.png", aboutLogo},
        {"slider_point.png", sliderPoint},
    });
}
