/*
 * Declares the picker, whose sizes are fixed at construction and whose slots are driven by the
 * bar's signals and its own button groups.
 */
#pragma once
#include <QButtonGroup>
#include <QColor>
#include <QDialog>
#include <QPoint>
#include <QSize>
#include <QVector>

namespace Ui {
class DrawControlSimpleDialogTool;
}

// The whiteboard bar's colour-and-size picker; it grows upward out of the bar.
class DrawControlSimpleDialogTool : public QDialog
{
    Q_OBJECT
public:
    explicit DrawControlSimpleDialogTool(QWidget *parent = nullptr);
    ~DrawControlSimpleDialogTool() override;

    QSize collapsedSize() const { return collapsed; }
    QSize fullSize() const { return full; }
    // Height of the open picker, and so how far it reaches above the bar.
    int lift() const { return h; }
    Ui::DrawControlSimpleDialogTool *form() const { return ui; }

signals:
    void colorJudge(int id, QString name);
    void sizeJudge(int id);

public slots:
    void Animation(QPoint barPos);
    void moveToPos(QPoint barPos);
    void ColorButtonJudge(int id);
    void SizeButtonJudge(int id);
    void reject() override;

private:
    Ui::DrawControlSimpleDialogTool *ui;
    // Full width with height 0, the state in which a toggle opens it.
    QSize collapsed;
    QSize full;
    int h = 0;
    // Indexed by the button ids of colourGroup.
    QVector<QColor> colours;
    QButtonGroup colourGroup;
    // Button ids are pen widths, not indexes.
    QButtonGroup sizeGroup;
};
