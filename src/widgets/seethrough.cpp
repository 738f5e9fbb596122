#include "widgets/seethrough.h"

#include "platform/window/compositing.h"

#include <QEvent>
#include <QPalette>
#include <QWidget>

#include <cmath>

namespace seethrough {

namespace {
const char kTranslucent[] = "pcSeeThrough";
}

bool prepare(QWidget *window, const QColor &background)
{
    const bool translucent = platform::compositingManagerRunning();
    window->setAttribute(Qt::WA_TranslucentBackground, translucent);
    window->setProperty(kTranslucent, translucent);
    if (!translucent) {
        // Turning translucency off keeps the no-system-background flag it set.
        window->setAttribute(Qt::WA_NoSystemBackground, false);
        QPalette palette = window->palette();
        palette.setColor(QPalette::Window, background);
        window->setPalette(palette);
        window->setAutoFillBackground(true);
    }
    return translucent;
}

bool isTranslucent(const QWidget *window) { return window->property(kTranslucent).toBool(); }

QRegion roundedRegion(const QRect &rect, int radius)
{
    if (rect.isEmpty())
        return QRegion();
    const int r = qBound(0, radius, qMin(rect.width(), rect.height()) / 2);
    if (r == 0)
        return QRegion(rect);
    // The middle band whole, then per corner row the span whose pixel centres lie
    // inside the quarter circles.
    QRegion region(rect.adjusted(0, r, 0, -r));
    for (int row = 0; row < r; ++row) {
        const double dy = double(r) - (double(row) + 0.5);
        const double dx = std::sqrt(double(r) * double(r) - dy * dy);
        const int cut = int(std::ceil(double(r) - dx - 0.5));
        const int width = rect.width() - 2 * cut;
        if (width <= 0)
            continue;
        region += QRect(rect.left() + cut, rect.top() + row, width, 1);
        region += QRect(rect.left() + cut, rect.bottom() - row, width, 1);
    }
    return region;
}

QRegion cardRegion(const QWidget *window, const QWidget *card, int radius)
{
    if (!card || card == window)
        return roundedRegion(window->rect(), radius);
    return roundedRegion(QRect(card->mapTo(window, QPoint(0, 0)), card->size()), radius);
}

Shaper::Shaper(QWidget *window, std::function<QRegion()> shape)
    : QObject(window), mWindow(window), mShape(std::move(shape))
{
    watch(window);
}

void Shaper::watch(QWidget *widget)
{
    if (widget)
        widget->installEventFilter(this);
    update();
}

void Shaper::update()
{
    if (isTranslucent(mWindow)) {
        mWindow->clearMask();
        return;
    }
    const QRegion region = mShape();
    // An empty mask would leave the whole window unshaped; a window that is not
    // laid out yet keeps its last shape.
    if (!region.isEmpty() && region != mWindow->mask())
        mWindow->setMask(region);
}

bool Shaper::eventFilter(QObject *watched, QEvent *event)
{
    // A hidden window needs no shape until it shows again (its Show event comes
    // before it is mapped). This also keeps the shape out of the window's own
    // destruction: QWidget's destructor hides the window and its children after
    // the derived class, which the shape may read, is gone.
    if (!mWindow->isVisible())
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Resize:
    case QEvent::Move:
    case QEvent::Show:
    case QEvent::Hide:
        update();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

Shaper *shapeToCard(QWidget *window, QWidget *card, int radius)
{
    if (isTranslucent(window))
        return nullptr;
    auto *shaper = new Shaper(window, [window, card, radius] { return cardRegion(window, card, radius); });
    if (card && card != window)
        shaper->watch(card);
    return shaper;
}

} // namespace seethrough
