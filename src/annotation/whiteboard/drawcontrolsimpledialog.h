/*
 * Declares the bar that sits between the whiteboard and its picker: choices come in through the
 * Judge slots and go out as Signal signals, which the board connects to its canvas.
 */
#pragma once
#include <QColor>
#include <QDialog>
#include <QPoint>
#include <QSize>

class DrawControlSimpleDialogTool;
class QPropertyAnimation;

namespace Ui {
class DrawControlSimpleDialog;
}

// The whiteboard's floating bar: drag handle, pen (picker), clear, save, close.
class DrawControlSimpleDialog : public QDialog
{
    Q_OBJECT
public:
    explicit DrawControlSimpleDialog(QWidget *parent = nullptr);
    ~DrawControlSimpleDialog() override;

    void hideTool();
    DrawControlSimpleDialogTool *picker() const { return tool; }
    QSize normalSize() const { return normal; }
    QSize minimumBarSize() const { return minimum; }
    // Null until AnimationResizeToNormal() has run once.
    QPropertyAnimation *sizeAnimation() const { return animation; }
    Ui::DrawControlSimpleDialog *form() const { return ui; }

signals:
    void StartAnimation(QPoint pos);
    // Sent on every move of the bar, with its new top left corner.
    void MoveSignal(QPoint pos);
    void SignalClear();
    void SignalColor(QColor colour);
    void SignalValue(int width);
    void SignalClose();

public slots:
    void on_btn_pen_clicked();
    void SizeButtonJudge(int id);
    // The name is text that QColor can parse; the id is not used.
    void ColorButtonJudge(int id, QString name);
    void on_btn_clear_clicked();
    void on_btn_hide_clicked();
    void on_btn_save_clicked();
    void AnimationResizeToMin();
    void AnimationResizeToNormal();
    void reject() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

private:
    Ui::DrawControlSimpleDialog *ui;
    // The parent widget, not owned; may be null.
    QWidget *board;
    DrawControlSimpleDialogTool *tool = nullptr;
    // Distance from the bar's corner to the press point, valid during a drag.
    QPoint dragOffset;
    QSize normal;
    // A square as high as the bar, used while dragging.
    QSize minimum;
    QPropertyAnimation *animation = nullptr;
};
