#pragma once
#include <QPixmap>
#include <QWidget>

class QTimer;

// A spinning loading image. Every spinner of the process turns one shared angle.
class Rotate_Widget : public QWidget
{
    Q_OBJECT
public:
    explicit Rotate_Widget(QWidget *parent = nullptr);

    static int sharedAngle();
    static void resetSharedAngle();
    const QPixmap &spinnerImage() const { return image; }
    QTimer *spinTimer() const { return timer; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private slots:
    void turn();

private:
    QPixmap image;
    QTimer *timer;
};
