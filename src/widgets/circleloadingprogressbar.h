#pragma once
#include <QWidget>

class QLabel;

// A loading indicator: an animation with a caption beside it.
class CircleLoadingProgressBar : public QWidget
{
    Q_OBJECT
public:
    explicit CircleLoadingProgressBar(QWidget *parent = nullptr);

    void setLoadingText(const QString &text);
    QLabel *captionLabel() const { return caption; }
    QLabel *animationLabel() const { return animation; }

private:
    QLabel *animation;
    QLabel *caption;
};
