#include "receiving/preview/scribbleareav1.h"

#include "connect/desktop_eventhelper.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

ScribbleAreaV1::ScribbleAreaV1(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_StaticContents);
    wipeTimer = new QTimer(this);
    wipeTimer->setSingleShot(true);
    connect(wipeTimer, &QTimer::timeout, this, &ScribbleAreaV1::clearImage);
}

ScribbleAreaV1::~ScribbleAreaV1() = default;

void ScribbleAreaV1::setEventHelper(desktop_eventhelper *helper) { commandSender = helper; }

void ScribbleAreaV1::clearAndDetach()
{
    clearImage();
    commandSender = nullptr;
}

bool ScribbleAreaV1::isWipePending() const { return wipeTimer->isActive(); }

void ScribbleAreaV1::clearImage()
{
    if (image.isNull())
        return;
    if (image.format() != QImage::Format_ARGB32)
        image = image.convertToFormat(QImage::Format_ARGB32);
    image.fill(BlankPixel);
    update();
}

void ScribbleAreaV1::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    lastPoint = event->pos();
    drawing = true;
    path = std::make_unique<QPainterPath>(QPointF(lastPoint));
    if (commandSender) {
        commandSender->sendPenStyle(int(penColor.rgba()), penWidth);
        commandSender->sendPaintPress(this, event);
    }
    // A stroke within the wipe delay joins the ink still shown.
    if (wipeTimer->isActive())
        wipeTimer->stop();
}

void ScribbleAreaV1::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton) || !drawing)
        return;
    extendStroke(event->pos());
    if (commandSender)
        commandSender->sendPaintMove(this, event);
}

void ScribbleAreaV1::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !drawing)
        return;
    drawing = false; // before the step: the stroke ends with a straight piece
    extendStroke(event->pos());
    if (commandSender)
        commandSender->sendPaintRelease(this, event);
    wipeTimer->start(WipeDelayMs);
}

void ScribbleAreaV1::extendStroke(const QPoint &end)
{
    if (!path || image.isNull())
        return;
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QBrush(penColor), penWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QPointF current = path->currentPosition();
    const QPoint c(qRound(current.x()), qRound(current.y()));
    const QPoint m(qRound((lastPoint.x() + end.x()) / 2.0), qRound((lastPoint.y() + end.y()) / 2.0));
    if (drawing) {
        if (end != lastPoint)
            path->quadTo(QPointF(lastPoint), QPointF(m));
    } else {
        path->lineTo(QPointF(end));
    }
    painter.drawPath(*path);
    QRect r = QRect(c, lastPoint).normalized().united(QRect(c, m).normalized());
    if (!drawing)
        r = r.united(QRect(c, end).normalized());
    const int k = penWidth / 2 + 2;
    update(r.adjusted(-k, -k, k, k));
    lastPoint = end;
}

void ScribbleAreaV1::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const QRect r = event->rect();
    painter.drawImage(r, image, r);
}

void ScribbleAreaV1::resizeEvent(QResizeEvent *event)
{
    if (width() > image.width() || height() > image.height()) {
        growImage(QSize(qMax(width() + 128, image.width()), qMax(height() + 128, image.height())));
        update();
    }
    QWidget::resizeEvent(event);
}

void ScribbleAreaV1::growImage(const QSize &size)
{
    if (image.size() == size)
        return;
    QImage grown(size, QImage::Format_ARGB32);
    grown.fill(BlankPixel);
    QPainter painter(&grown);
    painter.setCompositionMode(QPainter::CompositionMode_Source); // blank stays exactly blank
    painter.drawImage(QPoint(0, 0), image);
    painter.end();
    image = grown;
}
