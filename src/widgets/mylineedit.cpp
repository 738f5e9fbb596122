/*
 * Lets the line edit handle a key first and then, if it is still visible, signals a number for
 * Backspace, Delete or Return. Focus changes are signalled before the base class handles them.
 */
#include "widgets/mylineedit.h"

#include <QDebug>
#include <QKeyEvent>

MyLineEdit::MyLineEdit(QWidget *parent)
    : QLineEdit(parent)
{
}

void MyLineEdit::keyPressEvent(QKeyEvent *event)
{
    QLineEdit::keyPressEvent(event);
    if (!isVisible()) {
        qDebug() << "the view is not visiable";
        return;
    }
    qDebug() << "the view is  visiable " << event->key();
    switch (event->key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        // Both deleting keys send the same number, so a receiver cannot tell them apart.
        emit keyPressSignal(67);
        break;
    case Qt::Key_Return:
        emit keyPressSignal(66);
        break;
    default:
        break;
    }
}

void MyLineEdit::focusInEvent(QFocusEvent *event)
{
    emit focusChangeSignal(true);
    QLineEdit::focusInEvent(event);
}

void MyLineEdit::focusOutEvent(QFocusEvent *event)
{
    emit focusChangeSignal(false);
    QLineEdit::focusOutEvent(event);
}
