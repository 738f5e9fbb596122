#include "av/framewidget.h"

#include <QMetaObject>
#include <QPaintEngine>
#include <QPainter>
#include <QResizeEvent>

namespace av {

FrameWidget::FrameWidget(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_OpaquePaintEvent);
    size_ = size();
}

void FrameWidget::receive(const VideoFrame &picture)
{
    {
        QMutexLocker lock(&mutex_);
        picture_ = picture;
        image_ = QImage();
    }
    schedule();
}

void FrameWidget::receive(const QImage &image)
{
    {
        QMutexLocker lock(&mutex_);
        image_ = image;
        picture_ = VideoFrame();
    }
    schedule();
}

void FrameWidget::schedule()
{
    bool first = false;
    {
        QMutexLocker lock(&mutex_);
        first = !repaintQueued_;
        repaintQueued_ = true;
    }
    // One queued repaint at a time: a fast producer never floods the GUI thread.
    if (first)
        QMetaObject::invokeMethod(this, "update", Qt::QueuedConnection);
}

QImage FrameWidget::currentImage() const
{
    QMutexLocker lock(&mutex_);
    return picture_.isValid() ? picture_.toImage(picture_.size()) : image_;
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

qint64 FrameWidget::paintsInPlace() const
{
    QMutexLocker lock(&mutex_);
    return inPlace_;
}

void FrameWidget::resizeEvent(QResizeEvent *event)
{
    QMutexLocker lock(&mutex_);
    size_ = event->size();
}

// The picture converted straight into the raster back buffer the paint goes to: one
// pass over the pixels instead of a conversion into an image and a copy of that.
// Only where that is exactly what drawing the image would do: a plain 32-bit back
// buffer at one device pixel a pixel, and a paint of the whole widget (the system
// clip one rectangle, the widget's own; where other widgets cover part of it, they
// paint over it afterwards as they would over the image).
bool FrameWidget::paintInPlace(QPainter &painter, const VideoFrame &picture)
{
    if (!picture.convertsToRgb32() || size().isEmpty())
        return false;
    QPaintEngine *engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || painter.hasClipping())
        return false;
    QPaintDevice *device = engine->paintDevice();
    if (!device || device->devType() != QInternal::Image)
        return false;
    QImage *target = static_cast<QImage *>(device);
    // Shared, a write would detach it from what the engine paints to.
    if ((target->format() != QImage::Format_RGB32 && target->format() != QImage::Format_ARGB32_Premultiplied)
        || target->devicePixelRatio() != 1.0 || !target->isDetached())
        return false;
    const QTransform &transform = painter.deviceTransform();
    if (transform.type() > QTransform::TxTranslate)
        return false;
    const QRect area = transform.mapRect(rect());
    const QRegion clip = engine->systemClip();
    if (clip.rectCount() != 1 || clip.boundingRect() != area || !target->rect().contains(area))
        return false;
    uchar *origin = target->bits() + qsizetype(area.y()) * target->bytesPerLine() + qsizetype(area.x()) * 4;
    return picture.toRgb32(origin, target->bytesPerLine(), size(), &scaled_);
}

// The picture as an image of the widget's size, in a buffer kept from paint to paint.
const QImage &FrameWidget::converted(const VideoFrame &picture)
{
    if (converted_.size() != size() || !converted_.isDetached())
        converted_ = QImage(size(), QImage::Format_RGB32);
    if (converted_.isNull() || !picture.toRgb32(converted_.bits(), converted_.bytesPerLine(), size(), &scaled_))
        converted_ = picture.toImage(size());
    return converted_;
}

void FrameWidget::paintEvent(QPaintEvent *)
{
    VideoFrame picture;
    QImage image;
    {
        QMutexLocker lock(&mutex_);
        picture = picture_;
        image = image_;
        repaintQueued_ = false;
    }
    QPainter p(this);
    bool inPlace = false;
    if (picture.isValid()) {
        inPlace = paintInPlace(p, picture);
        if (!inPlace)
            image = converted(picture);
    }
    if (!inPlace && image.isNull()) {
        p.fillRect(rect(), Qt::black);
        return;
    }
    if (!inPlace) {
        if (image.size() == size())
            p.drawImage(0, 0, image);
        else
            p.drawImage(rect(), image);
    }
    {
        QMutexLocker lock(&mutex_);
        ++painted_;
        if (inPlace)
            ++inPlace_;
    }
    emit framePainted();
}

} // namespace av
