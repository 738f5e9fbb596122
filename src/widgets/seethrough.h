#pragma once
// Top-level windows that draw their own card inside a see-through surround (a
// shadow band, rounded corners, room for a pop-up below the card). Where a
// compositing manager runs the surround is transparent. Where none runs the X
// server shows it black and it still takes the clicks, so there the window is
// opaque and cut to its card with a window shape: outside the card there is no
// window at all, and a click there reaches whatever lies below.

#include <QObject>
#include <QRegion>

#include <functional>

class QWidget;

namespace seethrough {

// Chooses the window's surface; call it before the native window exists (before
// the first show). Translucent where a compositing manager runs, opaque
// otherwise, with the opaque background in `background`. Returns true when the
// window is translucent.
bool prepare(QWidget *window, const QColor &background);

// True when the window was prepared translucent.
bool isTranslucent(const QWidget *window);

// The rectangle with its corners rounded by `radius`, in whole pixels: a pixel
// belongs to it when its centre lies inside the rounded outline.
QRegion roundedRegion(const QRect &rect, int radius);

// `card`'s rectangle in `window`'s coordinates, rounded by `radius`.
QRegion cardRegion(const QWidget *window, const QWidget *card, int radius);

// Keeps an opaque window's shape on what `shape` returns, computed again when the
// window or a watched widget is resized, moved, shown or hidden. A translucent
// window is never shaped. The shaper is a child of the window.
class Shaper : public QObject
{
public:
    Shaper(QWidget *window, std::function<QRegion()> shape);

    void watch(QWidget *widget);
    void update();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *mWindow;
    std::function<QRegion()> mShape;
};

// Shapes the window to `card` (the window itself when null) with round corners.
// Returns the shaper, or null for a translucent window, which needs none.
Shaper *shapeToCard(QWidget *window, QWidget *card, int radius);

} // namespace seethrough
