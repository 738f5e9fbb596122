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
const QColor kOrange(0xDC, 0x4B, 0x29);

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

QImage roundedButton(const QColor &fill, const QColor &edge)
{
    const int w = 240, h = 64;
    QImage img = canvas(w, h);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(edge, 2));
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(1, 1, w - 2, h - 2), 14, 14);
    return img;
}

QImage closeCross(const QColor &back, const QColor &cross)
{
    const int s = 64;
    QImage img = canvas(s, s);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    if (back.alpha() > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(back);
        p.drawEllipse(QRectF(2, 2, s - 4, s - 4));
    }
    p.setPen(QPen(cross, 5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(20, 20), QPointF(44, 44));
    p.drawLine(QPointF(44, 20), QPointF(20, 44));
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
        {"ui/connected_share_button_btn_normal.png", [] { return roundedButton(QColor(0xF4, 0xF4, 0xF4), QColor(0xD0, 0xD0, 0xD0)); }},
        {"ui/connected_share_button_btn_pressed.png", [] { return roundedButton(QColor(0xD8, 0xF1, 0xF1), kTeal); }},
        {"picker/close_normal.png", [] { return closeCross(Qt::transparent, QColor(0x99, 0x99, 0x99)); }},
        {"picker/close_hover.png", [] { return closeCross(kOrange, Qt::white); }},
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
