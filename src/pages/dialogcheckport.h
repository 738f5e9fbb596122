#pragma once
#include <QDialog>
#include <QFutureWatcher>
#include <QHostAddress>
#include <QPointer>
#include <QStringList>

class QThread;
class QTimer;

namespace Ui {
class DialogCheckPort;
}

// Stops one process of that program name (never this one): the first found.
void killProcessByName(const QString &imageName);

// Tells the user that the family's receiver software holds the receiving ports,
// and on OK stops it and waits until the ports are free.
class DialogCheckPort : public QDialog
{
    Q_OBJECT
public:
    explicit DialogCheckPort(QWidget *parent = nullptr);
    ~DialogCheckPort() override;

    // 1 when the ports have become free, 0 when the user cancelled.
    int execPortCheck();

    // The ports to free (51040 and 51030), the receiver software's stop address
    // (127.0.0.1:8121) and the programs to stop; tests point them elsewhere.
    void setPorts(const QList<int> &ports) { m_ports = ports; }
    QList<int> ports() const { return m_ports; }
    void setStopMessageTarget(const QHostAddress &host, quint16 port);
    void setProgramNames(const QStringList &names) { m_programNames = names; }
    QStringList programNames() const { return m_programNames; }
    static QStringList familyProgramNames();
    QTimer *pollTimer() const { return m_pollTimer; }

public slots:
    void on_btn_cancel_clicked();
    void on_btn_ok_clicked();
    void on_btn_cancel_request_clicked();
    bool checkPortAvailable();
    void checkPort();
    void doSendeStopRunMsg();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void startPortTest(bool acceptOrPoll);
    void portTestDone();
    void stopWaiting();

    Ui::DialogCheckPort *ui;
    QTimer *m_pollTimer;
    quint32 m_ownPid;
    QPointer<QThread> m_stopThread;
    QList<int> m_ports{51040, 51030};
    QHostAddress m_stopHost{QHostAddress::LocalHost};
    quint16 m_stopPort = 8121;
    QStringList m_programNames;
    QFutureWatcher<bool> m_portTest;
    bool m_pollAfterTest = false;
    quint64 m_run = 0;
    quint64 m_testRun = 0;
};
