/*
 * Declares the side panel, which holds the tab, the toolbar and one animation for each direction,
 * and tells the drawing view what to do through two signals.
 */
#pragma once
#include "shell/globalconfig/globalvar.h"

#include <QPoint>
#include <QWidget>

#include <memory>

class QPropertyAnimation;
class QPushButton;
class RemoteDesktopToolBar;

// A slide-out side panel at the right edge of the screen: an arrow tab that
// slides the three-button toolbar in.
class RemoteDesktopWidget : public QWidget
{
    Q_OBJECT
public:
    explicit RemoteDesktopWidget(QWidget *parent = nullptr);

    QPushButton *tab() const { return tabButton; }
    RemoteDesktopToolBar *toolBar() const { return bar; }
    QPropertyAnimation *slideIn() const { return inAnimation; }
    QPropertyAnimation *slideOut() const { return outAnimation; }
    QPoint hiddenPosition() const { return hiddenPos; }
    QPoint shownPosition() const { return shownPos; }
    float scale() const { return drawScale; }

signals:
    // Connected to showEvent(bool), so sending it shows or hides this panel.
    void showSignal(bool show);
    void Signal_draw_clear();
    void Signal_draw_show(bool show);

public slots:
    void showWindow(bool show);
    // A slot that shares its name with QWidget's handler; connections must name the overload.
    void showEvent(bool show);
    void showToolBar();
    void hideToolBar();
    void showRightMenu();
    // Hides the tab only, not the toolbar.
    void hideRightMenu();
    void onMenuClicked(int code);

protected:
    using QWidget::showEvent;
    void resizeEvent(QResizeEvent *event) override;

private:
    // Needs tabButton and bar to be set.
    void placeChildren();

    QPushButton *tabButton;
    RemoteDesktopToolBar *bar;
    QPropertyAnimation *inAnimation;
    QPropertyAnimation *outAnimation;
    // Both are relative to this widget and recomputed on each resize.
    QPoint hiddenPos;
    QPoint shownPos;
    std::shared_ptr<GlobalVar> settings;
    // Stays 1 up to a screen width of 1920.
    float drawScale = 1.0f;
};
