/*
 * Changes a copy of the widget's font and sets it back, at no less than one pixel, as Qt rejects a
 * size of 0.
 */
#include "pages/pagefonts.h"

#include <QFont>
#include <QWidget>

void setPagePixelFont(QWidget *widget, float pixelSize, int weight)
{
    QFont f = widget->font();
    f.setPixelSize(qMax(1, int(pixelSize)));
    f.setWeight(weight);
    widget->setFont(f);
}
