#pragma once
#include <QLineEdit>

// A line edit whose text changes only by typing (no paste by mouse, no drop).
class LineEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit LineEdit(QWidget *parent = nullptr);

signals:
    void keyBackSpace();

protected:
    void keyPressEvent(QKeyEvent *event) override;
};
