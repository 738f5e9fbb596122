#pragma once
// The drawing surface of a preview's draw mode: each left-button stroke is
// drawn as smoothed ink on a near-transparent image and, while a command
// sender is attached, mirrored to the receiver. The local ink is an echo
// only: it wipes itself 2 s after the pen is lifted.

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QWidget>

#include <memory>

class QPainterPath;
class QTimer;
class desktop_eventhelper;

class ScribbleAreaV1 : public QWidget {
    Q_OBJECT
public:
    // Every pixel without ink: black with alpha 1, so the canvas still covers the picture.
    static constexpr QRgb BlankPixel = 0x01000000;
    static constexpr int WipeDelayMs = 2000;

    explicit ScribbleAreaV1(QWidget *parent = nullptr);
    ~ScribbleAreaV1() override;

    void setEventHelper(desktop_eventhelper *helper);
    void clearAndDetach();
    void setPenColor(const QColor &color) { penColor = color; }
    void setPenWidth(int width) { penWidth = width; }

    // Read-outs for the tests.
    const QImage &inkImage() const { return image; }
    bool isWipePending() const;
    desktop_eventhelper *eventHelper() const { return commandSender; }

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
    void growImage(const QSize &size);

    desktop_eventhelper *commandSender = nullptr;
    bool drawing = false;
    int penWidth = 3;
    QColor penColor = QColor(255, 0, 0);
    QImage image;
    QPoint lastPoint;
    QTimer *wipeTimer = nullptr;
    std::unique_ptr<QPainterPath> path;
};
