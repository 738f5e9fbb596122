#pragma once
// What the ink canvases share: their layers (near-transparent images that grow with
// the canvas and are wiped to blank), the picture under them when there is no
// compositing manager, and the pen they draw with. A canvas registers its layers;
// the first is the one painted. A canvas that draws the local pointer's strokes
// itself (setLocalPen) gets its left-button strokes smoothed onto that first layer.

#include "widgets/inkstroke.h"

#include <QColor>
#include <QImage>
#include <QPen>
#include <QPixmap>
#include <QWidget>

#include <vector>

class InkCanvas : public QWidget
{
    Q_OBJECT
public:
    // Every pixel without ink: black with alpha 1, so the canvas still covers what is under it.
    static constexpr QRgb BlankPixel = 0x01000000;
    // Room added beyond the canvas when a layer grows, so a growing window does not
    // reallocate on every step.
    static constexpr int GrowMargin = 128;

    static QPen inkPen(const QColor &colour, int width);
    // Wipes a layer to blank (nothing to do on a null layer).
    static void blank(QImage &layer);
    // Makes a layer at least `size` (plus the margin) and keeps its ink; true when it grew.
    static bool grow(QImage &layer, const QSize &size);

    // Without a compositing manager the canvas cannot be see-through; the desktop
    // picture taken at opening is painted under the ink instead.
    void setBackdrop(const QPixmap &picture);
    QPixmap backdrop() const { return backdropPicture; }

    void setPenColor(const QColor &color) { localColour = color; }
    void setPenWidth(int width) { localWidth = width; }
    QColor penColor() const { return localColour; }
    int penWidth() const { return localWidth; }
    // The local stroke in progress (or the last one), null before the first.
    const QPainterPath *strokePath() const { return localStroke.path(); }

public slots:
    // Wipes every layer.
    virtual void clearImage();

protected:
    // How the local pointer's strokes reach the layer.
    enum class LocalPen {
        None,      // the canvas handles the pointer itself
        Pieces,    // each new smoothed piece is drawn (small moves gather first)
        WholePath, // every move redraws the whole stroke
    };

    explicit InkCanvas(QWidget *parent = nullptr);
    void setLocalPen(LocalPen mode);
    // The local pen's steps; true when the event was taken as one (a canvas adds to
    // them in its own handlers).
    bool penPress(QMouseEvent *event);
    bool penMove(QMouseEvent *event);
    bool penRelease(QMouseEvent *event);
    // Layers are members of the canvas; the first registered is painted.
    void addLayer(QImage *layer) { layers.push_back(layer); }
    // repaintOnResize: repaint on every resize, not only when a layer grew.
    void setRepaintOnResize(bool on) { repaintOnResize = on; }

    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void extendLocalStroke(const QPoint &end);

    std::vector<QImage *> layers;
    QPixmap backdropPicture;
    bool repaintOnResize = false;

    LocalPen localPen = LocalPen::None;
    InkStroke localStroke;
    bool drawing = false;
    int localWidth = 3;
    QColor localColour{255, 0, 0};
};
