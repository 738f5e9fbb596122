#pragma once
#include <QDialog>

namespace Ui {
class DialogReconnect;
}

// Shows the casting flow's automatic reconnection and counts its attempts up to 10.
class DialogReconnect : public QDialog
{
    Q_OBJECT
public:
    explicit DialogReconnect(QWidget *parent = nullptr);
    ~DialogReconnect() override;

    void setReconnecting(bool reconnecting);
    bool isReconnecting() const { return m_reconnecting; }
    // Announces the next attempt; past the limit it closes and clears the flag.
    void nextAttempt();
    void stopReconnect();

    int attemptCount() const { return m_count; }
    int attemptLimit() const { return m_limit; }

signals:
    void reconnectCancelSignal();

private slots:
    void on_btn_cancel_request_clicked();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Ui::DialogReconnect *ui;
    int m_count = 0;
    bool m_reconnecting = false;
    int m_limit = 10;
};
