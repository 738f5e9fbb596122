#pragma once
#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QVector>
#include <QWidget>

class QPainter;
class QTimer;

// A spinning loading image. Every spinner of the process turns one shared angle;
// a spinner turns only while it is shown.
//
// A spinner inside a window keeps what its parents paint beneath it and, for each
// of the 36 angles, the picture of the image turned over that background. Once it
// has them it paints opaquely: a repaint copies one picture instead of repainting
// the translucent parents beneath it and turning the image again.
class Rotate_Widget : public QWidget
{
    Q_OBJECT
public:
    explicit Rotate_Widget(QWidget *parent = nullptr);

    static int sharedAngle();
    static void resetSharedAngle();
    const QPixmap &spinnerImage() const { return image; }
    QTimer *spinTimer() const { return timer; }
    // The pictures made so far for the current background, one per angle drawn.
    int keptPictures() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void dropPictures();
    bool backgroundKept();
    const QImage &pictureAt(int degrees);
    static void drawTurned(QPainter &painter, const QSize &area, const QPixmap &picture, int degrees);

    QPixmap image;
    QTimer *timer;
    QImage beneath;           // the parents' pixels under the spinner, empty when unknown
    QPoint beneathAt;         // where in its window the spinner stood when they were taken
    qint64 beneathImageKey = 0;
    QVector<QImage> pictures; // index degrees / 10 - 1, made when first drawn
};
