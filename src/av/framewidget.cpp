#include "av/framewidget.h"

#include <QMetaObject>
#include <QPainter>
#include <QResizeEvent>

namespace av {

FrameWidget::FrameWidget(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_OpaquePaintEvent);
    size_ = size();
}

void FrameWidget::receive(const QImage &image)
{
    bool schedule = false;
    {
        QMutexLocker lock(&mutex_);
        image_ = image;
        schedule = !repaintQueued_;
        repaintQueued_ = true;
    }
    // One queued repaint at a time: a fast producer never floods the GUI thread.
    if (schedule)
        QMetaObject::invokeMethod(this, "update", Qt::QueuedConnection);
}

QImage FrameWidget::currentImage() const
{
    QMutexLocker lock(&mutex_);
    return image_;
}

QSize FrameWidget::targetSize() const
{
    QMutexLocker lock(&mutex_);
    return size_;
}

qint64 FrameWidget::paintedFrames() const
{
    QMutexLocker lock(&mutex_);
    return painted_;
}

void FrameWidget::resizeEvent(QResizeEvent *event)
{
    QMutexLocker lock(&mutex_);
    size_ = event->size();
}

void FrameWidget::paintEvent(QPaintEvent *)
{
    QImage image;
    {
        QMutexLocker lock(&mutex_);
        image = image_;
        repaintQueued_ = false;
        if (!image.isNull())
            ++painted_;
    }
    QPainter p(this);
    if (image.isNull()) {
        p.fillRect(rect(), Qt::black);
        return;
    }
    if (image.size() == size())
        p.drawImage(0, 0, image);
    else
        p.drawImage(rect(), image);
    if (!image.isNull())
        emit framePainted();
}

} // namespace av
