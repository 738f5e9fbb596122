#pragma once
// Minimal stand-ins for the prompts until the pages area provides them; same
// operations and signals, no looks of their own.
#include <QDialog>
#include <QString>
#include <QWidget>

class QLabel;

class DialogLoading : public QDialog
{
    Q_OBJECT
public:
    explicit DialogLoading(QWidget *parent = nullptr);
    void showLoading(bool cancelable);
    void setLoadingText(const QString &text);
signals:
    void cancelConnectSignal();
};

class DialogPublic : public QDialog
{
    Q_OBJECT
public:
    explicit DialogPublic(QWidget *parent = nullptr);
    void showInvite(const QString &title, const QString &msg);
    void showRequest(const QString &title, const QString &msg);
    void showMessage(const QString &title, const QString &msg);
    QString text() const;
signals:
    void cancelRequestSignal();
    void allowInviteCastSignal();
    void denyInviteCastSignal();
private:
    QLabel *mText;
};

// The casting hot keys as the hot-key dialog stores them.
QString readCastShortcut();
QString readPauseCastShortcut();
