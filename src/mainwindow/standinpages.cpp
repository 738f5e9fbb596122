/*
 * Provides simple waiting and message prompts plus two fixed hot keys; the three show calls of the
 * message dialog end in one label, which text() reads back.
 */
#include "mainwindow/standinpages.h"

#include <QLabel>

DialogLoading::DialogLoading(QWidget *parent) : QDialog(parent) {}
void DialogLoading::showLoading(bool) { show(); }
void DialogLoading::setLoadingText(const QString &) {}

DialogPublic::DialogPublic(QWidget *parent) : QDialog(parent), mText(new QLabel(this))
{
    // Keeps angle brackets in a message visible as characters instead of being rendered as rich
    // text.
    mText->setTextFormat(Qt::PlainText);
}
void DialogPublic::showInvite(const QString &, const QString &msg) { showMessage(QString(), msg); }
void DialogPublic::showRequest(const QString &, const QString &msg) { showMessage(QString(), msg); }
void DialogPublic::showMessage(const QString &, const QString &msg)
{
    mText->setText(msg);
    show();
}
QString DialogPublic::text() const { return mText->text(); }

QString readCastShortcut() { return QStringLiteral("Ctrl+E"); }
QString readPauseCastShortcut() { return QStringLiteral("Ctrl+P"); }
