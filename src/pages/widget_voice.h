#pragma once
#include <QWidget>

namespace Ui {
class widget_voice;
}

// The volume pop-up: a vertical slider 0..100 that reports every value change.
class widget_voice : public QWidget
{
    Q_OBJECT
public:
    explicit widget_voice(QWidget *parent = nullptr);
    ~widget_voice() override;

    void setScaleFactor(float s);
    void setVolume(int value);

signals:
    void sliderMoved(int value);

private slots:
    void dealSliderMove(int value);

private:
    Ui::widget_voice *ui;
};
