/*
 * Holds the edit read-only and lifts that only while the base class handles a key press; Backspace
 * is signalled before the text changes.
 */
#include "widgets/lineedit.h"

#include <QKeyEvent>

LineEdit::LineEdit(QWidget *parent)
    : QLineEdit(parent)
{
    setReadOnly(true);
    setAlignment(Qt::AlignCenter);
}

void LineEdit::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Backspace)
        emit keyBackSpace();
    setReadOnly(false);
    QLineEdit::keyPressEvent(event);
    setReadOnly(true);
}
