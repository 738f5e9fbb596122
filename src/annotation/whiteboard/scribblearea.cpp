#include "annotation/whiteboard/scribblearea.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

ScribbleArea::ScribbleArea(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_StaticContents);
    clearImage();
}

ScribbleArea::~ScribbleArea()
{
    delete stroke;
    delete segment;
}

void ScribbleArea::clearImage()
{
    if (ink.isNull())
        return;
    if (ink.format() != QImage::Format_ARGB32)
        ink = ink.convertToFormat(QImage::Format_ARGB32);
    ink.fill(BlankPixel);
    update();
}

void ScribbleArea::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    lastPoint = event->pos();
    drawing = true;
    delete stroke;
    stroke = new QPainterPath(lastPoint);
}

void ScribbleArea::mouseMoveEvent(QMouseEvent *event)
{
    if ((event->buttons() & Qt::LeftButton) && drawing)
        extendStroke(event->pos());
}

void ScribbleArea::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && drawing) {
        drawing = false;
        extendStroke(event->pos());
    }
}

void ScribbleArea::extendStroke(const QPoint &end)
{
    if (!stroke)
        return;
    const QPointF cur = stroke->currentPosition();
    const QPoint c(qRound(cur.x()), qRound(cur.y()));
    const QPen pen(QBrush(penColour, Qt::SolidPattern), penWidthPx, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    if (drawing) {
        delete segment;
        segment = new QPainterPath(c);
        const QPoint m(qRound((lastPoint.x() + end.x()) / 2.0), qRound((lastPoint.y() + end.y()) / 2.0));
        if (qAbs(m.x() - lastPoint.x()) <= 2 && qAbs(m.y() - lastPoint.y()) <= 2)
            return; // small movements gather until the pointer is far enough
        stroke->quadTo(lastPoint, m);
        segment->quadTo(lastPoint, m);
        lastPoint = end;
        {
            QPainter p(&ink);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(pen);
            p.drawPath(*segment);
        }
        const int g = qMax(penWidthPx + 1, 3);
        const QRect area = QRect(c, end).normalized().united(QRect(c, m).normalized());
        update(area.adjusted(-g, -g, g, g));
        return;
    }
    stroke->lineTo(end);
    {
        QPainter p(&ink);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(pen);
        p.drawLine(c, end);
    }
    const int k = penWidthPx / 2 + 1;
    update(QRect(c, end).normalized().adjusted(-k, -k, k, k));
    update(stroke->boundingRect().toAlignedRect().adjusted(-k, -k, k, k));
}

void ScribbleArea::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect r = event->rect();
    if (!backdrop.isNull())
        painter.drawPixmap(r, backdrop, r);
    painter.drawImage(r, ink, r);
}

void ScribbleArea::resizeEvent(QResizeEvent *event)
{
    if (width() > ink.width() || height() > ink.height()) {
        QImage bigger(qMax(width() + 128, ink.width()), qMax(height() + 128, ink.height()), QImage::Format_ARGB32);
        bigger.fill(BlankPixel);
        if (!ink.isNull()) {
            QPainter p(&bigger);
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.drawImage(QPoint(0, 0), ink);
        }
        ink = bigger;
        update();
    }
    QWidget::resizeEvent(event);
}
