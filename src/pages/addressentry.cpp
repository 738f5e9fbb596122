/*
 * Runs a page's address field, from typing to the connection request. The page calls prepare()
 * once and then passes on its key, text and focus events. Text is turned to upper case and used to
 * look up earlier addresses, and enter() hands it to the shared ConnectServerHelper, which also
 * shows the history. Return key and connectByInput() both go through enter(), so the empty and
 * busy checks apply to each.
 */
#include "pages/addressentry.h"

#include "connect/connectserverhelper.h"
#include "shell/logging/qslog.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>

AddressEntry::AddressEntry(QLineEdit *edit, QLabel *emptyLabel, QPushButton *enterButton, const char *pageName)
    : m_edit(edit), m_empty(emptyLabel), m_enter(enterButton), m_pageName(pageName)
{
}

void AddressEntry::prepare(const QString &placeholder)
{
    m_edit->setPlaceholderText(placeholder);
    // The validator matches the whole text.
    m_edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("^[A-Za-z0-9\\.]{0,15}")), m_edit));
    m_empty->hide();
}

void AddressEntry::enter()
{
    const QString text = m_edit->text();
    if (text.isEmpty()) {
        m_empty->show();
        return;
    }
    ConnectServerHelper *helper = ConnectServerHelper::instance();
    // While a connection attempt is under way the request is dropped, with text and focus left as
    // they are.
    if (helper->isBusy())
        return;
    m_edit->clearFocus();
    helper->on_btn_enter_clicked(text, false);
}

bool AddressEntry::returnKey(QKeyEvent *event)
{
    // The keypad's Enter has its own code, Qt::Key_Enter, so it returns false here like any other
    // key.
    if (event->key() != Qt::Key_Return || !m_edit->hasFocus())
        return false;
    QLOG_DEBUG() << "keycode:" << event->key();
    enter();
    // With an empty field enter() stops before clearing the focus, so it is moved to the button
    // here.
    if (m_edit->text().isEmpty())
        m_enter->setFocus(Qt::OtherFocusReason);
    return true;
}

void AddressEntry::textChanged(const QString &text)
{
    if (!text.isEmpty())
        m_empty->hide();
    const QString upper = text.toUpper();
    if (upper != text) {
        // "ab" becomes "AB" and re-enters this method, where the texts match; returning here keeps
        // the history lookup to one.
        m_edit->setText(upper); // raises the change again, which goes on below
        return;
    }
    ConnectServerHelper::instance()->showIPConnectHistory(text);
}

void AddressEntry::focusChanged(bool focused)
{
    const QByteArray where = QByteArray(m_pageName) + "::lineEditFocusChangeEvent";
    QLOG_DEBUG() << where.constData() << "::" << (focused ? "true" : "false");
    if (focused) {
        ConnectServerHelper::instance()->showIPConnectHistory(m_edit->text());
        m_empty->hide();
    } else {
        ConnectServerHelper::instance()->hideIPConnectHistory();
    }
}

void AddressEntry::clearInput()
{
    m_edit->clear();
    m_empty->hide();
}

void AddressEntry::focusInput()
{
    m_edit->setFocus(Qt::OtherFocusReason);
}

void AddressEntry::connectByInput(const QString &text)
{
    m_edit->setText(text);
    enter();
}
