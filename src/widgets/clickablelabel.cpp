/*
 * Times the left button from press to release and emits clicked for a short one.
 */
#include "widgets/clickablelabel.h"

#include "platform/tick.h"

#include <QMouseEvent>

ClickableLabel::ClickableLabel(QWidget *parent)
    : QLabel(parent)
{
}

void ClickableLabel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        pressTime = platform::tickMs();
}

// A press at tick 0xFFFFFFF0 and a release at 0x00000050 differ by 0x60, so 96 ms, and count as a
// click.
void ClickableLabel::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Unsigned difference: correct across the wrap of the tick count.
    if (quint32(platform::tickMs() - pressTime) < 300u)
        emit clicked();
}
