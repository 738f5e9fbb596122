#pragma once
#include <QPoint>
#include <QSize>

// Placement of the annotation's bars on a 1920-pixel-wide design.
namespace annotationgeometry {

// Height of the design: 1080 in landscape, 1920 when the screen is taller than wide.
float designHeight(const QSize &screen);

// Top-left corner of a bar of design size `design`, measured from the screen's
// bottom-right corner with the design offsets dx and dy.
QPoint cornerPlacement(const QSize &screen, const QSize &design, int dx, int dy);

// The design size scaled by the screen width (both sides).
QSize widthScaled(const QSize &screen, const QSize &design);

} // namespace annotationgeometry
