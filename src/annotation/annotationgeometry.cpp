/*
 * Turns measures of a 1920-pixel-wide design into screen pixels, so the bars keep their share of
 * the screen at other resolutions.
 */
#include "annotation/annotationgeometry.h"

namespace annotationgeometry {

float designHeight(const QSize &screen)
{
    return screen.width() >= screen.height() ? 1080.0f : 1920.0f;
}

QPoint cornerPlacement(const QSize &screen, const QSize &design, int dx, int dy)
{
    const int W = screen.width();
    const int H = screen.height();
    // On a 1920x1080 screen a 440x70 bar with offsets 32 and 91 lands at x = 1920 - 472 = 1448 and
    // y = 1080 - 161 = 919.
    const int x = W - (W * (design.width() + dx)) / 1920;
    const float y = float(H) - float(H) * float(design.height() + dy) / designHeight(screen);
    return QPoint(x, int(y));
}

QSize widthScaled(const QSize &screen, const QSize &design)
{
    const int W = screen.width();
    return QSize(W * design.width() / 1920, W * design.height() / 1920);
}

} // namespace annotationgeometry
