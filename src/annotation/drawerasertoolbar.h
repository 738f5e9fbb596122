/*
 * Declares a panel whose only state is the check mark of its eraser button.
 */
#pragma once
#include <QWidget>

namespace Ui {
class DrawEraserToolBar;
}

// The overlay's eraser panel: eraser on and off, clear everything.
class DrawEraserToolBar : public QWidget
{
    Q_OBJECT
public:
    explicit DrawEraserToolBar(QWidget *parent = nullptr);
    ~DrawEraserToolBar() override;

    // Takes the check mark off without telling receivers, so the caller must end erasing itself.
    void resetEraserButton();
    Ui::DrawEraserToolBar *form() const { return ui; }

signals:
    void signal_draw_clean(bool on);
    void signal_draw_clear();

public slots:
    void on_btn_eraser_clean_clicked(bool checked);
    void on_btn_eraser_clear_clicked();

private:
    Ui::DrawEraserToolBar *ui;
};
