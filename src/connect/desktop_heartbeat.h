#pragma once
#include "shell/desktop_thread.h"

#include <QAtomicInt>
#include <QByteArray>
#include <QString>

class QTcpSocket;

// RTSP-style OPTIONS heartbeat on the receiver's heartbeat port: tells the receiver the
// client's name and whether it casts, and passes on the receiver's start (34) and stop
// (35) requests found in the answers.
class desktop_heartbeat : public desktop_thread
{
    Q_OBJECT
public:
    static constexpr int MinRequestSpacingMs = 500;
    static constexpr int AnswerWaitMs = 1000;
    static constexpr int ConnectWaitMs = 1000;
    static constexpr int MaxFailures = 5;
    // Shortest time between two connection attempts (an at-once refusal must not spin).
    static constexpr int RetryIntervalMs = 1000;
    // The reply parser gives up past 16,000 bytes; the socket holds no more than
    // a few of those, so a reply without end cannot fill memory.
    static constexpr qint64 ReadBufferBytes = 4 * 16000;
    // sendOptions: the reply was too large or broken; the connection is dropped.
    static constexpr int ReplyAborted = -2;

    // port 0 takes the heartbeat port from the port table at every connection attempt.
    explicit desktop_heartbeat(const char *ip, int port = 0);
    ~desktop_heartbeat() override;

    void setStatus(bool casting);
    // The casting status the next request carries.
    bool status() const { return m_status.loadAcquire() != 0; }

    // One request as it goes on the wire; CR and LF are taken out of the name so that
    // it cannot end a header line.
    static QByteArray buildRequest(const QString &ip, quint16 cseq, const QString &name, int status);

    // 0: answered; -1: the write failed or nothing came; ReplyAborted: the reply
    // could not be parsed, the socket is closed and the caller reconnects.
    int sendOptions(QTcpSocket *socket);

signals:
    void signalCmdFromAirplay(int code);
    // A reply came that did not ask for a cast (no 768).
    void answeredWithoutStart();

public slots:
    void run() override;

private:
    // True when the body asks for a cast.
    bool handleBody(const QByteArray &body);

    const QString m_ip;
    const int m_port;
    QAtomicInt m_status{0};
    quint16 m_cseq = 0; // worker thread only
};
