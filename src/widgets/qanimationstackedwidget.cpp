/*
 * Slides from one page to the next by painting both pages itself. The method next() hides the
 * current page and runs an animation from the full width down to 0; each value triggers a repaint,
 * and paintEvent draws the two pages on either side of that position. When the animation ends, the
 * real page is switched. The timer and the swipes change the index directly, without a slide.
 */
#include "widgets/qanimationstackedwidget.h"

#include "widgets/vlabel.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

int QAnimationStackedWidget::pressX = 0;
int QAnimationStackedWidget::pressY = 0;
int QAnimationStackedWidget::releaseX = 0;
int QAnimationStackedWidget::releaseY = 0;

QAnimationStackedWidget::QAnimationStackedWidget(QWidget *parent)
    : QStackedWidget(parent),
      animation(new QPropertyAnimation(this, QByteArray(), nullptr)),
      label(new VLabel(this))
{
    label->hide();
    // The value bounces near its end, so the seam between the pages bounces at the left edge.
    animation->setEasingCurve(QEasingCurve::OutBounce);
    installEventFilter(this);
    connect(animation, &QPropertyAnimation::valueChanged, this, &QAnimationStackedWidget::valueChanged_slot);
    connect(animation, &QPropertyAnimation::finished, this, &QAnimationStackedWidget::animationFinished);
}

QAnimationStackedWidget::~QAnimationStackedWidget()
{
    // The animation has no parent; it is ours to delete.
    animation->stop();
    delete animation;
}

void QAnimationStackedWidget::valueChanged_slot(QVariant v)
{
    value = v;
    update();
}

void QAnimationStackedWidget::animationFinished()
{
    animating = false;
    // The old page was hidden for the slide; with a single page the index does not change, and
    // this call alone brings it back.
    if (QWidget *w = currentWidget())
        w->show();
    setCurrentIndex(nextIndex);
}

void QAnimationStackedWidget::next()
{
    // A call during a slide is dropped, so nextIndex stays fixed until the slide ends.
    if (animating)
        return;
    pageCount = count();
    // No pages, nothing to slide to.
    if (pageCount <= 0)
        return;
    animating = true;
    // Wraps round: with 3 pages, page 2 leads to page 0.
    nextIndex = (currentIndex() + 1) % pageCount;
    // A visible page would cover what paintEvent draws on the stack.
    if (QWidget *w = currentWidget())
        w->hide();
    animation->setStartValue(width());
    animation->setEndValue(0);
    animation->setDuration(durationMs);
    animation->start();
}

void QAnimationStackedWidget::forward()
{
}

void QAnimationStackedWidget::ChangeCurrentIndex(int index)
{
    setCurrentIndex(index);
    next();
}

void QAnimationStackedWidget::setIntervalChange(int time)
{
    timer.setInterval(time);
    connect(&timer, &QTimer::timeout, this, &QAnimationStackedWidget::advancePage);
    timer.start();
}

void QAnimationStackedWidget::setIntervalChange()
{
    // In milliseconds, so a page stays for 10 seconds.
    setIntervalChange(10000);
}

void QAnimationStackedWidget::advancePage()
{
    const int n = count();
    // Also keeps the modulo below from dividing by zero.
    if (n <= 0)
        return;
    setCurrentIndex((currentIndex() + 1) % n);
}

bool QAnimationStackedWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == this) {
        if (event->type() == QEvent::MouseButtonPress) {
            const QPoint p = static_cast<QMouseEvent *>(event)->screenPos().toPoint();
            pressX = p.x();
            pressY = p.y();
        } else if (event->type() == QEvent::MouseButtonRelease) {
            const QPoint p = static_cast<QMouseEvent *>(event)->screenPos().toPoint();
            releaseX = p.x();
            releaseY = p.y();
            // More than 5 pixels to the right goes back a page; a press at x 300 released at 310
            // counts. On the first page the index becomes -1, which the stack ignores.
            if (releaseX - pressX > 5 && currentIndex() <= 2) {
                setCurrentIndex(currentIndex() - 1);
                // Restarts the countdown, so a page turned by hand is not replaced early.
                timer.start();
            }
            if (pressX - releaseX > 5 && currentIndex() >= 0) {
                setCurrentIndex(currentIndex() + 1);
                timer.start();
            }
        }
    }
    return QStackedWidget::eventFilter(watched, event);
}

void QAnimationStackedWidget::paintEvent(QPaintEvent *)
{
    if (!animating)
        return;
    const int w = width();
    const int h = height();
    const int v = value.toInt();
    QPainter painter(this);
    if (QWidget *current = currentWidget()) {
        QPixmap pix(current->size());
        pix.fill(Qt::transparent);
        current->render(&pix);
        // Both pages move left together: at width 400 and v 300, columns 100 to 399 of the old
        // page fill 0 to 299, and columns 0 to 99 of the new one fill the rest.
        painter.drawPixmap(QRect(0, 0, v, h), pix, QRect(w - v, 0, v, h));
    }
    if (QWidget *nextPage = widget(nextIndex)) {
        // A page not yet shown may still have an old size, and its picture would not fit the
        // stack.
        nextPage->resize(size());
        QPixmap pix(nextPage->size());
        pix.fill(Qt::transparent);
        nextPage->render(&pix);
        painter.drawPixmap(QRect(v, 0, w - v, h), pix, QRect(0, 0, w - v, h));
    }
}
