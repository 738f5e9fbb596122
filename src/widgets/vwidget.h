#pragma once
#include <QWidget>

// A plain widget that remembers the screen and size it was created with,
// and swallows mouse moves.
class VWidget : public QWidget
{
    Q_OBJECT
public:
    explicit VWidget(QWidget *parent = nullptr);

    int initialScreen() const { return screen; }
    QSize initialSize() const { return QSize(initialWidth, initialHeight); }

protected:
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    int screen = 0;
    int initialWidth = -1;
    int initialHeight = -1;
};
