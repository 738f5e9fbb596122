#pragma once
#include <QDialog>

class PromptTimer;

namespace Ui {
class DialogPublic;
}

// The shared prompt: an invitation (Deny/Accept), a waiting note (Cancel) or a
// message (OK). It reports through its result and three signals emitted after it
// has closed; what a prompt means stays with its owner.
class DialogPublic : public QDialog
{
    Q_OBJECT
public:
    explicit DialogPublic(QWidget *parent = nullptr);
    ~DialogPublic() override;

    // The title is accepted and never shown.
    void showInvite(const QString &title, const QString &message);
    void showRequest(const QString &title, const QString &message);
    void showMessage(const QString &title, const QString &message);
    // A receiver's name as the prompt's messages show it: elided to one line of
    // the message's width, so a long name neither widens the prompt nor fills it.
    QString fitName(const QString &name);

    // The deferred close after OK (tests drive it).
    PromptTimer *closeTimer() const { return m_closeTimer; }

signals:
    void cancelRequestSignal();
    void allowInviteCastSignal();
    void denyInviteCastSignal();

private slots:
    void on_btn_cancel_clicked();
    void on_btn_ok_clicked();
    void on_btn_cancel_request_clicked();
    void on_btn_OK_msg_clicked();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void showPage(int index, const QString &message);

    Ui::DialogPublic *ui;
    PromptTimer *m_closeTimer;
};
