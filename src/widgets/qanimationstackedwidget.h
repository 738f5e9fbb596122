/*
 * Declares a page stack whose slide state is shared between next(), the animation's slots and
 * paintEvent.
 */
#pragma once
#include <QPropertyAnimation>
#include <QStackedWidget>
#include <QTimer>
#include <QVariant>

class VLabel;

// A stacked widget that slides to its next page, can turn pages on a timer
// and turns them on a horizontal swipe.
class QAnimationStackedWidget : public QStackedWidget
{
    Q_OBJECT
public:
    explicit QAnimationStackedWidget(QWidget *parent = nullptr);
    ~QAnimationStackedWidget() override;

    bool isAnimating() const { return animating; }
    int duration() const { return durationMs; }
    const QTimer &pageTimer() const { return timer; }

public slots:
    void valueChanged_slot(QVariant value);
    void animationFinished();
    void next();
    void forward();
    void ChangeCurrentIndex(int index);
    void setIntervalChange(int time);
    void setIntervalChange();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private slots:
    void advancePage();

private:
    // Has no parent, so the destructor deletes it; the label is a child of the stack.
    QPropertyAnimation *animation;
    int durationMs = 400;
    // True from the start of a slide until animationFinished; painting and next() both depend on
    // it.
    bool animating = false;
    // Latest animation value, the x position where the two pages meet.
    QVariant value;
    int pageCount = 0;
    // Page the running slide leads to, made current when it ends.
    int nextIndex = 0;
    VLabel *label;
    QTimer timer;

    // Screen positions of the last press and release, shared by all stacks.
    static int pressX;
    static int pressY;
    static int releaseX;
    static int releaseY;
};
