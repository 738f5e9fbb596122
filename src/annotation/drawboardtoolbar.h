/*
 * Declares a bar that holds no drawing state: it reports clicks, and its user calls back to update
 * pictures and check marks.
 */
#pragma once
#include <QColor>
#include <QWidget>

namespace Ui {
class DrawBoardToolBar;
}

// The overlay's main bar: pen panel, eraser panel, undo, redo, snapshot, close.
class DrawBoardToolBar : public QWidget
{
    Q_OBJECT
public:
    explicit DrawBoardToolBar(QWidget *parent = nullptr);
    ~DrawBoardToolBar() override;

    // These four calls swap pictures only, so clicks on undo and redo are still signalled after a
    // Close call.
    void lastLineClose();
    void lastLineOpen();
    void nextLineClose();
    void nextLineOpen();
    // Needed after a click on close, which strips the button's hover picture.
    void resetCloseButton();
    void penColorChange(QColor colour);

    // Lends out the form's widgets; the bar keeps ownership and deletes the form in its
    // destructor.
    Ui::DrawBoardToolBar *form() const { return ui; }

signals:
    void signal_btn_open_clicked(bool checked);
    void signal_btn_clear_clicked();
    void signal_btn_last_clicked();
    void signal_btn_next_clicked();
    void signal_btn_save_clicked();
    void signal_btn_close_clicked(bool checked);

public slots:
    void on_btn_open_clicked(bool checked);
    void on_btn_clear_clicked();
    void on_btn_last_clicked();
    void on_btn_next_clicked();
    void on_btn_save_clicked();
    void on_btn_close_clicked(bool checked);
    void drawCursorChange(bool isErase);
    void eraserAndLastAndNextOpen();
    void eraserAndLastAndNextClose();

private:
    Ui::DrawBoardToolBar *ui;
};
