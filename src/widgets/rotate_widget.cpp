#include "widgets/rotate_widget.h"

#include "widgets/kitresources.h"

#include <QPainter>
#include <QResizeEvent>
#include <QTimer>

namespace {
int angle = 0;
}

Rotate_Widget::Rotate_Widget(QWidget *parent)
    : QWidget(parent), timer(new QTimer(this))
{
    KitResources::ensureLoaded();
    timer->start(20);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    connect(timer, &QTimer::timeout, this, &Rotate_Widget::turn);
}

// A spinner out of sight (a hidden dialog, a page not shown) would only wake the
// GUI thread 50 times a second for nothing: it stops turning until it shows again.
// The angle moves on paints only, so pausing changes nothing that is drawn.
void Rotate_Widget::turn()
{
    if (!isVisible()) {
        timer->stop();
        return;
    }
    update();
}

void Rotate_Widget::showEvent(QShowEvent *)
{
    if (!timer->isActive())
        timer->start(20);
}

void Rotate_Widget::hideEvent(QHideEvent *)
{
    timer->stop();
}

int Rotate_Widget::sharedAngle()
{
    return angle;
}

void Rotate_Widget::resetSharedAngle()
{
    angle = 0;
}

void Rotate_Widget::resizeEvent(QResizeEvent *event)
{
    const QSize s = event->size();
    QPixmap source(QStringLiteral(":/res/ui/loading.png"));
    image = source.isNull() ? QPixmap()
                            : source.scaled(s.width() - 1, s.height() - 1, Qt::KeepAspectRatio, Qt::FastTransformation);
}

void Rotate_Widget::paintEvent(QPaintEvent *)
{
    angle += 10;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.translate(width() / 2, height() / 2);
    painter.rotate(angle);
    if (!image.isNull())
        painter.drawPixmap(-image.width() / 2, -image.height() / 2, image);
    if (angle >= 360)
        angle = 0;
}
