// Shared helpers for the programs that draw the client's images at build time.
// Each area has its own small program (see pc_art in cmake/PcTargets.cmake):
//
//   #include "artkit.h"
//   int main(int argc, char **argv) {
//       return artkit::run(argc, argv, {
//           {"pages/close.png", [] { ... return img; }},
//       });
//   }
#pragma once

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QtMath>

#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

namespace artkit {

// The palette every window shares.
inline const QColor kBackground(0xF6, 0xF8, 0xFD);
inline const QColor kWhite(0xFF, 0xFF, 0xFF);
inline const QColor kText(0x45, 0x53, 0x82);
inline const QColor kTextDark(0x33, 0x33, 0x33);
inline const QColor kSecondary(0xA2, 0xA9, 0xC0);
inline const QColor kHairline(0xD4, 0xD9, 0xE6);
inline const QColor kAccent(0xFA, 0x5F, 0x33);
inline const QColor kAccentHover(0xFA, 0x6F, 0x43);
inline const QColor kAccentPressed(0xDC, 0x4B, 0x29);
inline const QColor kSuccess(0x00, 0x9E, 0xA1);
inline const QColor kDarkPanel(70, 70, 70, 160);

inline QImage canvas(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

// A line-icon pen: round caps and joins; width in pixels of the drawn image.
inline QPen linePen(const QColor &c, qreal width)
{
    return QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Starts a painter with antialiasing on.
inline void begin(QPainter &p)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
}

struct Art
{
    const char *path;
    std::function<QImage()> draw;
};

// Writes every image below argv[1]; returns the process exit status.
inline int run(int argc, char **argv, const std::vector<Art> &arts)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTDIR\n", argc > 0 ? argv[0] : "artgen");
        return 2;
    }
    // Text needs a GUI application; the build runs this with the offscreen platform.
    QGuiApplication app(argc, argv);
    const QString out = QString::fromLocal8Bit(argv[1]);
    for (const Art &art : arts) {
        const QString file = out + QLatin1Char('/') + QString::fromUtf8(art.path);
        QDir().mkpath(QFileInfo(file).absolutePath());
        const QImage img = art.draw();
        if (img.isNull() || !img.save(file, "PNG")) {
            std::fprintf(stderr, "%s: cannot write %s\n", argv[0], qPrintable(file));
            return 1;
        }
    }
    return 0;
}

} // namespace artkit
