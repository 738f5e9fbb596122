/*
 * Keeps the fixed pen colours and maps a colour to its button number.
 */
#include "annotation/penpalette.h"

namespace penpalette {

const QVector<QColor> &colours()
{
    static const QVector<QColor> palette{
        QColor(255, 255, 255), QColor(25, 68, 205), QColor(250, 95, 51), QColor(16, 183, 41),
        QColor(0, 0, 0),       QColor(255, 0, 0),   QColor(1, 197, 213), QColor(217, 58, 200)};
    return palette;
}

int indexOf(const QColor &colour)
{
    const QVector<QColor> &palette = colours();
    // Buttons count from one: red sits at index 5 and gives 6.
    for (int i = 0; i < palette.size(); ++i)
        if (palette.at(i) == colour)
            return i + 1;
    return 0;
}

} // namespace penpalette
