#pragma once
#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QWidget>

class QPainterPath;

// Canvas of the simple whiteboard: smoothed strokes on one ink image.
class ScribbleArea : public QWidget
{
    Q_OBJECT
public:
    explicit ScribbleArea(QWidget *parent = nullptr);
    ~ScribbleArea() override;

    void setPenColor(const QColor &color) { penColour = color; }
    void setPenWidth(int width) { penWidthPx = width; }
    // Without a compositing manager the board cannot be see-through; the
    // desktop picture taken at opening is painted under the ink instead.
    void setBackdrop(const QPixmap &picture)
    {
        backdrop = picture;
        update();
    }
    QColor penColor() const { return penColour; }
    int penWidth() const { return penWidthPx; }
    const QImage &image() const { return ink; }
    const QPainterPath *strokePath() const { return stroke; }

    static const QRgb BlankPixel = 0x01000000;

public slots:
    void clearImage();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void extendStroke(const QPoint &end);

    bool drawing = false;
    int penWidthPx = 3;
    QColor penColour{255, 0, 0};
    QImage ink;
    QPoint lastPoint;
    QPainterPath *stroke = nullptr;
    QPainterPath *segment = nullptr;
    QPixmap backdrop;
};
