#pragma once
#include <QLineEdit>

// A line edit that reports focus changes and the editing keys the receiver understands.
class MyLineEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit MyLineEdit(QWidget *parent = nullptr);

signals:
    void focusChangeSignal(bool focused);
    void keyPressSignal(int key);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
};
