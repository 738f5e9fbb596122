// Draws the client's own images with QPainter into PNG files.
//   pc_artgen OUTDIR      writes every image below OUTDIR (sub-folders created)
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <cstdio>
#include <functional>

namespace {

const QColor kTeal(0x00, 0x9E, 0xA1);
const QColor kOrange(0xDC, 0x4B, 0x29); // the accent, pressed
const QColor kAccent(0xFA, 0x5F, 0x33);
const QColor kLineIcon(0x45, 0x53, 0x82);

QImage canvas(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

// Twelve dots on a circle, fading from the lead dot backwards.
QImage loadingSpinner()
{
    const int s = 128;
    QImage img = canvas(s, s);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(s / 2.0, s / 2.0);
    for (int i = 0; i < 12; ++i) {
        QColor c = kTeal;
        c.setAlphaF(0.15 + 0.85 * (i + 1) / 12.0);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        const double a = qDegreesToRadians(i * 30.0);
        const double r = 46.0;
        const double dot = 6.0 + 4.0 * (i + 1) / 12.0;
        p.drawEllipse(QPointF(r * std::cos(a), r * std::sin(a)), dot, dot);
    }
    return img;
}

QImage chevronDown(const QColor &colour)
{
    const int s = 32;
    QImage img = canvas(s, s);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(colour, 3.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    QPainterPath path;
    path.moveTo(8, 12);
    path.lineTo(16, 21);
    path.lineTo(24, 12);
    p.drawPath(path);
    return img;
}

// The picker's start button: a filled button with 8 px corners, 44 px high and
// centred in the 190 x 66 cell the button fills (drawn at 2x; the style sheet
// stretches the image over the button).
QImage pickerButton(const QColor &fill)
{
    const int w = 380, h = 132;
    QImage img = canvas(w, h);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(2, 22, w - 4, h - 44), 16, 16);
    return img;
}

// The picker's close button: a 14 px cross with a 2 px line on the 54 px cell
// the button fills, on a 32 px disc when hovered (drawn at 2x).
QImage closeCross(const QColor &back, const QColor &cross)
{
    const int s = 108;
    QImage img = canvas(s, s);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(s / 2.0, s / 2.0);
    if (back.alpha() > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(back);
        p.drawEllipse(c, 32, 32);
    }
    p.setPen(QPen(cross, 4, Qt::SolidLine, Qt::RoundCap));
    const double a = 14;
    p.drawLine(c + QPointF(-a, -a), c + QPointF(a, a));
    p.drawLine(c + QPointF(a, -a), c + QPointF(-a, a));
    return img;
}

void drawMonitor(QPainter &p, const QRectF &r, const QColor &c)
{
    p.setPen(QPen(c, 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r, 8, 8);
    const double cx = r.center().x();
    p.drawLine(QPointF(cx, r.bottom()), QPointF(cx, r.bottom() + 14));
    p.drawLine(QPointF(cx - 22, r.bottom() + 16), QPointF(cx + 22, r.bottom() + 16));
}

QImage mirrorIcon()
{
    QImage img = canvas(160, 160);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    drawMonitor(p, QRectF(16, 24, 128, 84), Qt::white);
    // A small casting arc in the corner of the screen.
    p.setPen(QPen(Qt::white, 5, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 3; ++i)
        p.drawArc(QRectF(28 - i * 12, 72 - i * 12, 24 + i * 24, 24 + i * 24), 0, 90 * 16);
    return img;
}

QImage extendIcon()
{
    QImage img = canvas(160, 160);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    drawMonitor(p, QRectF(10, 36, 84, 60), Qt::white);
    drawMonitor(p, QRectF(66, 20, 84, 60), QColor(255, 255, 255, 200));
    return img;
}

struct Art
{
    const char *path;
    std::function<QImage()> draw;
};

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: pc_artgen OUTDIR\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    const Art arts[] = {
        {"ui/loading.png", loadingSpinner},
        {"ic_v4_guide_hide_black_normal.png", [] { return chevronDown(QColor(0x33, 0x33, 0x33)); }},
        {"ui/connected_share_button_btn_normal.png", [] { return pickerButton(kAccent); }},
        {"ui/connected_share_button_btn_pressed.png", [] { return pickerButton(kOrange); }},
        {"picker/close_normal.png", [] { return closeCross(Qt::transparent, kLineIcon); }},
        {"picker/close_hover.png", [] { return closeCross(kAccent, Qt::white); }},
        {"picker/mirror_screen.png", mirrorIcon},
        {"picker/extend_screen.png", extendIcon},
    };
    for (const Art &art : arts) {
        const QString file = out + QLatin1Char('/') + QString::fromUtf8(art.path);
        QDir().mkpath(QFileInfo(file).absolutePath());
        if (!art.draw().save(file, "PNG")) {
            std::fprintf(stderr, "pc_artgen: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
