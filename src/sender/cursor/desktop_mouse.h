#pragma once
#include "sender/isessioncursor.h"

#include <QAtomicInt>
#include <QHostAddress>
#include <QMutex>
#include <QObject>
#include <QString>

class QThread;

// Sends the pointer's position and shape to the receiver as UDP datagrams, at most one
// every 16 ms, while the receiver draws the pointer over the video itself.
// Threads: start/stop from the session thread; the loop runs in a thread of its own.
class desktop_mouse : public QObject, public ISessionCursor
{
    Q_OBJECT
public:
    static constexpr quint16 DefaultPort = 51050;
    static constexpr int IntervalMs = 16;

    explicit desktop_mouse(const QString &receiverAddress, quint16 port = DefaultPort, QObject *parent = nullptr);
    ~desktop_mouse() override;

    void startSendMouse() override;
    void stopSendMouse() override;
    bool isRunning() const { return m_running.loadAcquire() != 0; }

public slots:
    void doWork();
    void pauseSendMouse(bool flag) override;

private:
    QString m_address;
    quint16 m_port;
    QThread *m_thread = nullptr;
    QMutex m_mutex;
    QAtomicInt m_running{0};
    QAtomicInt m_stopRequest{0};
    QAtomicInt m_paused{0};
};
