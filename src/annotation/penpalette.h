#pragma once
#include <QColor>
#include <QVector>

// The eight pen colours of the overlay, in button order (1 to 8), opaque.
namespace penpalette {

const QVector<QColor> &colours();
// 1 to 8 for a palette colour at full opacity (every channel equal), else 0.
int indexOf(const QColor &colour);

} // namespace penpalette
