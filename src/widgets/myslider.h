#pragma once
#include <QSlider>

// A slider that jumps to the clicked position, then drags as usual.
class MySlider : public QSlider
{
    Q_OBJECT
public:
    explicit MySlider(QWidget *parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent *event) override;
};
