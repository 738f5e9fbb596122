/*
 * Keeps a set of ink layers in step with the widget's size, paints the first over an optional
 * backdrop, and can draw the local pointer's strokes on it. The mouse handlers pass through
 * penPress, penMove and penRelease, which share the drawing flag and hand positions to
 * extendLocalStroke. That function lets InkStroke do the smoothing, draws the result into the
 * layer and repaints only the area touched. Layers are held as plain pointers, so they must
 * outlive their use here.
 */
#include "widgets/inkcanvas.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

InkCanvas::InkCanvas(QWidget *parent)
    : QWidget(parent)
{
    // On a resize Qt then repaints only newly exposed parts, so resizeEvent asks for a full
    // repaint when one is needed.
    setAttribute(Qt::WA_StaticContents);
}

QPen InkCanvas::inkPen(const QColor &colour, int width)
{
    return QPen(QBrush(colour, Qt::SolidPattern), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

void InkCanvas::blank(QImage &layer)
{
    if (layer.isNull())
        return;
    // The blank value needs an alpha channel, which other formats may lack.
    if (layer.format() != QImage::Format_ARGB32)
        layer = layer.convertToFormat(QImage::Format_ARGB32);
    layer.fill(BlankPixel);
}

bool InkCanvas::grow(QImage &layer, const QSize &size)
{
    if (layer.width() >= size.width() && layer.height() >= size.height())
        return false;
    // Each side grows on its own and never shrinks: an 800x600 layer on a 900x500 canvas becomes
    // 1028x628.
    QImage bigger(qMax(layer.width(), size.width() + GrowMargin), qMax(layer.height(), size.height() + GrowMargin),
                  QImage::Format_ARGB32);
    bigger.fill(BlankPixel);
    if (!layer.isNull()) {
        QPainter p(&bigger);
        p.setCompositionMode(QPainter::CompositionMode_Source); // blank stays exactly blank
        p.drawImage(QPoint(0, 0), layer);
    }
    layer = bigger;
    return true;
}

void InkCanvas::setBackdrop(const QPixmap &picture)
{
    backdropPicture = picture;
    update();
}

void InkCanvas::clearImage()
{
    bool any = false;
    for (QImage *layer : layers) {
        // Null layers hold no ink, so a canvas with nothing but null layers is not repainted.
        any = any || !layer->isNull();
        blank(*layer);
    }
    if (any)
        update();
}

void InkCanvas::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Source and target are the same rectangle, so only the exposed part is copied, without
    // scaling.
    const QRect r = event->rect();
    if (!backdropPicture.isNull())
        painter.drawPixmap(r, backdropPicture, r);
    if (!layers.empty())
        painter.drawImage(r, *layers.front(), r);
}

void InkCanvas::resizeEvent(QResizeEvent *event)
{
    bool grown = false;
    // grow stands before the "or" so that it runs for every layer, even after one has grown.
    for (QImage *layer : layers)
        grown = grow(*layer, size()) || grown;
    if (grown || repaintOnResize)
        update();
    QWidget::resizeEvent(event);
}

void InkCanvas::setLocalPen(LocalPen mode)
{
    localPen = mode;
    // The stroke is replaced, so strokePath is null until the next press.
    localStroke = InkStroke(mode == LocalPen::WholePath ? InkStroke::Steps::Every : InkStroke::Steps::Gathered);
}

bool InkCanvas::penPress(QMouseEvent *event)
{
    if (localPen == LocalPen::None || event->button() != Qt::LeftButton)
        return false;
    drawing = true;
    localStroke.begin(event->pos());
    return true;
}

bool InkCanvas::penMove(QMouseEvent *event)
{
    // A move event carries no single button, so the held buttons are tested; the drawing flag
    // rules out drags that did not begin with a press taken here.
    if (localPen == LocalPen::None || !(event->buttons() & Qt::LeftButton) || !drawing)
        return false;
    extendLocalStroke(event->pos());
    return true;
}

bool InkCanvas::penRelease(QMouseEvent *event)
{
    if (localPen == LocalPen::None || event->button() != Qt::LeftButton || !drawing)
        return false;
    drawing = false; // before the step: the stroke ends with a straight piece
    extendLocalStroke(event->pos());
    return true;
}

void InkCanvas::mousePressEvent(QMouseEvent *event) { penPress(event); }

void InkCanvas::mouseMoveEvent(QMouseEvent *event) { penMove(event); }

void InkCanvas::mouseReleaseEvent(QMouseEvent *event) { penRelease(event); }

void InkCanvas::extendLocalStroke(const QPoint &end)
{
    if (!localStroke.isActive() || layers.empty())
        return;
    QImage &ink = *layers.front();
    const QPen pen = inkPen(localColour, localWidth);
    if (localPen == LocalPen::WholePath) {
        if (ink.isNull())
            return;
        QPainter painter(&ink);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(pen);
        // Taken before extend, which moves the last point on to the new position.
        const QPoint last = localStroke.lastPoint();
        QPoint c, m;
        if (drawing) {
            localStroke.extend(end, &c, &m);
        } else {
            // finish gives back only the start of the straight piece, so the midpoint for the
            // repaint area is worked out here.
            m = QPoint(qRound((last.x() + end.x()) / 2.0), qRound((last.y() + end.y()) / 2.0));
            c = localStroke.finish(end);
        }
        painter.drawPath(*localStroke.path());
        // A quadratic piece stays within the box of its start, control and end points, here c,
        // last and m, so their rectangles cover it.
        QRect r = QRect(c, last).normalized().united(QRect(c, m).normalized());
        if (!drawing)
            r = r.united(QRect(c, end).normalized());
        // Half the pen width plus room for soft edges: width 3 gives 1 + 2 = 3 pixels on each
        // side.
        const int k = localWidth / 2 + 2;
        update(r.adjusted(-k, -k, k, k));
        return;
    }
    if (drawing) {
        QPoint c, m;
        // The move was too small; its distance counts towards a later one.
        if (!localStroke.extend(end, &c, &m))
            return;
        {
            QPainter p(&ink);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(pen);
            p.drawPath(localStroke.segment());
        }
        // The margin is at least 3 pixels; the default width 3 gives 4.
        const int g = qMax(localWidth + 1, 3);
        const QRect area = QRect(c, end).normalized().united(QRect(c, m).normalized());
        update(area.adjusted(-g, -g, g, g));
        return;
    }
    // The release draws a straight line from the end of the last curve, so the ink reaches the
    // pointer even after small moves that added nothing.
    const QPoint c = localStroke.finish(end);
    {
        QPainter p(&ink);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(pen);
        p.drawLine(c, end);
    }
    const int k = localWidth / 2 + 1;
    update(QRect(c, end).normalized().adjusted(-k, -k, k, k));
    // The whole stroke is repainted once at its end; toAlignedRect rounds outwards, so no part
    // pixel is lost.
    update(localStroke.path()->boundingRect().toAlignedRect().adjusted(-k, -k, k, k));
}
