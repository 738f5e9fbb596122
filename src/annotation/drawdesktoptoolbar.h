/*
 * Declares a bar that only signals what was asked for; DrawSuspendBall creates it, connects the
 * signals and does the work.
 */
#pragma once
#include <QColor>
#include <QPoint>
#include <QWidget>

namespace Ui {
class DrawDesktopToolBar;
}

// The pen ball's own bar: open the annotation, save a snapshot, close.
class DrawDesktopToolBar : public QWidget
{
    Q_OBJECT
public:
    explicit DrawDesktopToolBar(QWidget *parent = nullptr);
    ~DrawDesktopToolBar() override;

    void penColorChange(QColor colour);
    // The point is read during the call and not kept; it is a global position when the bar has no
    // parent.
    void showAt(const QPoint *point);
    void hideBar() { hide(); }
    Ui::DrawDesktopToolBar *form() const { return ui; }

signals:
    void signal_desktop_open_draw();
    void signal_desktop_close();
    void signal_desktop_save();

public slots:
    void on_draw_btn_clicked();
    void on_close_btn_clicked();
    void on_save_btn_clicked();

private:
    Ui::DrawDesktopToolBar *ui;
};
