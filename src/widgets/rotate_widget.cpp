#include "widgets/rotate_widget.h"

#include "widgets/kitresources.h"

#include <QPainter>
#include <QResizeEvent>
#include <QTimer>

namespace {
int angle = 0;
// Set while a spinner renders its window to learn what lies beneath it: the
// spinners met on the way draw nothing and leave the angle alone.
bool takingBackground = false;
constexpr int kSteps = 36;
} // namespace

Rotate_Widget::Rotate_Widget(QWidget *parent)
    : QWidget(parent), timer(new QTimer(this))
{
    KitResources::ensureLoaded();
    // The timer runs while the spinner is in sight (showEvent, hideEvent): a hidden
    // widget is not painted and the angle moves on paints only, so a spinner on a page
    // not shown, in a dialog kept for later or in a window in the tray would wake the
    // GUI thread 50 times a second for nothing.
    timer->setInterval(20);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    connect(timer, &QTimer::timeout, this, QOverload<>::of(&QWidget::update));
}

int Rotate_Widget::sharedAngle()
{
    return angle;
}

void Rotate_Widget::resetSharedAngle()
{
    angle = 0;
}

int Rotate_Widget::keptPictures() const
{
    int n = 0;
    for (const QImage &p : pictures)
        n += p.isNull() ? 0 : 1;
    return n;
}

void Rotate_Widget::resizeEvent(QResizeEvent *event)
{
    const QSize s = event->size();
    QPixmap source(QStringLiteral(":/res/ui/loading.png"));
    image = source.isNull() ? QPixmap()
                            : source.scaled(s.width() - 1, s.height() - 1, Qt::KeepAspectRatio, Qt::FastTransformation);
    dropPictures();
}

void Rotate_Widget::moveEvent(QMoveEvent *)
{
    dropPictures();
}

void Rotate_Widget::showEvent(QShowEvent *)
{
    timer->start();
}

// Out of sight the pictures only take memory; the first turn after showing makes them again.
void Rotate_Widget::hideEvent(QHideEvent *)
{
    timer->stop();
    dropPictures();
}

void Rotate_Widget::changeEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::StyleChange:
    case QEvent::PaletteChange:
    case QEvent::ParentChange:
    case QEvent::ActivationChange:
    case QEvent::EnabledChange:
        dropPictures();
        break;
    default:
        break;
    }
    QWidget::changeEvent(event);
}

// Until the background is known again the parents paint beneath the spinner.
void Rotate_Widget::dropPictures()
{
    beneath = QImage();
    pictures.clear();
    if (testAttribute(Qt::WA_OpaquePaintEvent))
        setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void Rotate_Widget::drawTurned(QPainter &painter, const QSize &area, const QPixmap &picture, int degrees)
{
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.translate(area.width() / 2, area.height() / 2);
    painter.rotate(degrees);
    if (!picture.isNull())
        painter.drawPixmap(-picture.width() / 2, -picture.height() / 2, picture);
}

// Takes what the window paints under the spinner, the spinner itself left out, unless
// it is still the same: same place in the window, same size, same image. A page that
// slides or a window that is scaled moves or resizes it and so takes it anew.
bool Rotate_Widget::backgroundKept()
{
    if (isWindow() || image.isNull() || devicePixelRatioF() != 1.0)
        return false;
    QWidget *top = window();
    const QPoint at = mapTo(top, QPoint(0, 0));
    if (!beneath.isNull() && at == beneathAt && beneath.size() == size() && beneathImageKey == image.cacheKey())
        return true;
    pictures.clear();
    QImage taken(size(), QImage::Format_ARGB32_Premultiplied);
    taken.fill(Qt::transparent);
    const bool opaque = testAttribute(Qt::WA_OpaquePaintEvent);
    if (opaque)
        setAttribute(Qt::WA_OpaquePaintEvent, false); // else the parents leave this area out
    // The render reaches this spinner too, which is in its paint event already: it
    // passes as not painting for that while, and its paint event there draws nothing.
    const bool inPaint = testAttribute(Qt::WA_WState_InPaintEvent);
    setAttribute(Qt::WA_WState_InPaintEvent, false);
    takingBackground = true;
    top->render(&taken, QPoint(), QRegion(QRect(at, size())),
                QWidget::DrawWindowBackground | QWidget::DrawChildren);
    takingBackground = false;
    setAttribute(Qt::WA_WState_InPaintEvent, inPaint);
    beneath = taken;
    beneathAt = at;
    beneathImageKey = image.cacheKey();
    pictures.resize(kSteps);
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    return true;
}

const QImage &Rotate_Widget::pictureAt(int degrees)
{
    QImage &picture = pictures[(degrees / 10 + kSteps - 1) % kSteps];
    if (picture.isNull()) {
        picture = beneath.copy();
        QPainter painter(&picture);
        drawTurned(painter, size(), image, degrees);
    }
    return picture;
}

void Rotate_Widget::paintEvent(QPaintEvent *)
{
    if (takingBackground)
        return;
    angle += 10;
    QPainter painter(this);
    if (backgroundKept()) {
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(0, 0, pictureAt(angle));
    } else {
        drawTurned(painter, size(), image, angle);
        if (testAttribute(Qt::WA_OpaquePaintEvent)) {
            // Moved to a screen of another pixel ratio: the parents left this area out.
            dropPictures();
            update();
        }
    }
    if (angle >= 360)
        angle = 0;
}
