/*
 * Turns a left click into a slider value in proportion to its position, then hands the press to
 * the base class. With a range of 0 to 100 and a width of 200, x 50 gives 25.
 */
#include "widgets/myslider.h"

#include <QMouseEvent>

#include <cmath>

MySlider::MySlider(QWidget *parent)
    : QSlider(parent)
{
}

void MySlider::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        const QPointF pos = event->localPos();
        // Halves round upward.
        const int x = int(std::floor(pos.x() + 0.5));
        const int y = int(std::floor(pos.y() + 0.5));
        const int range = maximum() - minimum();
        int v;
        if (orientation() == Qt::Vertical) {
            const int h = height() > 0 ? height() : 1;
            // Measured from the bottom edge, where the minimum lies: at height 200, y 50 gives 75
            // of 100.
            v = minimum() + range * (height() - y) / h;
        } else {
            const int w = width() > 0 ? width() : 1;
            v = minimum() + range * x / w;
        }
        setValue(v);
        event->accept();
    }
    QSlider::mousePressEvent(event);
}
