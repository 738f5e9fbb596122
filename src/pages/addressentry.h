#pragma once
#include <QString>

class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;

// The address-or-code entry that both device pages carry: a line edit, its
// Enter button and the red "empty" line. The pages keep their own slots and
// hand each event to this.
class AddressEntry
{
public:
    AddressEntry(QLineEdit *edit, QLabel *emptyLabel, QPushButton *enterButton, const char *pageName);

    // Placeholder, validator (at most 15 letters, digits or dots), error line hidden.
    void prepare(const QString &placeholder);
    void enter();
    // True when the key was the main Return key on the focused entry.
    bool returnKey(QKeyEvent *event);
    void textChanged(const QString &text);
    void focusChanged(bool focused);
    void clearInput();
    void focusInput();
    void connectByInput(const QString &text);

private:
    QLineEdit *m_edit;
    QLabel *m_empty;
    QPushButton *m_enter;
    const char *m_pageName;
};
