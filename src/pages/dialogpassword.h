#pragma once
#include "connect/discovereddevice.h"

#include <QDialog>
#include <QPointer>

#include <atomic>
#include <memory>

namespace Ui {
class DialogPassword;
}
class QThread;

// Asks for a receiver's password and has the receiver check it (CHECKPASSWORD
// on its port 8121, on a worker thread) before the connection goes on. Also
// serves as the "wrong input or not in the same network" notice.
class DialogPassword : public QDialog
{
    Q_OBJECT
public:
    struct Endpoints
    {
        quint16 commandPort = 8121;
        int connectMs = 4000;
        int replyMs = 4000;
    };

    explicit DialogPassword(QWidget *parent = nullptr);
    ~DialogPassword() override;

    void setEndpoints(const Endpoints &endpoints) { m_endpoints = endpoints; }
    Endpoints endpoints() const { return m_endpoints; }

    // Runs modally; true once the receiver accepted a password.
    bool execForDevice(QString ip, QString name, QString password, bool autoSubmit);
    // The same for a discovery record: true at once when it needs no password.
    bool execForDevice(const DiscoveredDevice &device);
    void execIpError();
    QString password() const { return m_acceptedPassword; }

signals:
    void SignalNotifyStatus(int status);

private slots:
    void on_btn_cancel_2_clicked();
    void on_btn_cancel_clicked();
    void on_btn_ok_clicked();
    void changeLayoutStatus(int status);
    void on_btn_retry_clicked();
    void on_btn_reinput_clicked();
    void textChangedEvent(QString text);
    void checkFinished(int status, quint64 attempt, QString password);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void resetInputPage();
    void setTitle(const QString &name);
    void applyFrame();

    Ui::DialogPassword *ui;
    Endpoints m_endpoints;
    QString m_typedPassword;
    QString m_acceptedPassword;
    QString m_address;
    DiscoveredDevice m_record;
    QPointer<QThread> m_worker;
    bool m_useAddress = true;
    bool m_ipErrorMode = false;
    bool m_autoSubmitted = false;
    // A check reports for the attempt it was started for; a result of an
    // earlier attempt (closed or superseded) is dropped.
    quint64 m_attempt = 0;
    // Tells the running checks that the dialog is gone.
    std::shared_ptr<std::atomic<bool>> m_closing;
};
