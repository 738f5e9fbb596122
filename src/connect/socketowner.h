#pragma once
#include "shell/desktop_thread.h"

#include <QAtomicInt>
#include <QAtomicPointer>

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>

class QTcpSocket;

// Owns the TCP connection of the JSON control channel: connects (and reconnects for as
// long as it runs), writes the queued lines in order and hands every complete received
// line on through receCmd. Runs on its own worker thread.
class SocketOwner : public desktop_thread
{
    Q_OBJECT
public:
    // Longest line accepted from the receiver; a longer one ends the connection.
    static constexpr int MaxLineBytes = 64 * 1024;
    // Shortest time between two connection attempts, so that an at-once refusal does
    // not turn the loop into a spin.
    static constexpr int DefaultRetryIntervalMs = 1000;
    static constexpr int ConnectWaitMs = 3000;

    // port 0 takes the control port from the port table.
    explicit SocketOwner(const QString &ip, int port = 0);
    ~SocketOwner() override;

    int port() const { return m_port; }
    void setRetryIntervalMs(int ms) { m_retryIntervalMs = ms; }

    // Oldest queued message, or an empty array when the queue is empty.
    QByteArray takeNext();
    void clearQueue();
    int queuedCount();

public slots:
    // Frames data as one line and queues it; callable from any thread.
    void write(QByteArray data);
    void read();
    void connectServer(QString ip);
    // Closes the current connection; from another thread it is closed by the worker.
    void disconnectServer();

signals:
    void receCmd(QString cmd);
    void socketConnectSignal();

protected:
    void run() override;

private:
    bool takeNextInto(QByteArray &out);
    void serve();

    QMutex m_addressMutex;
    QString m_ip;
    const int m_port;
    int m_retryIntervalMs = DefaultRetryIntervalMs;
    QTcpSocket *m_socket = nullptr; // worker thread only
    QAtomicPointer<QThread> m_workerThread;
    QAtomicInt m_closeRequested{0};
    QByteArray m_lineBuffer;        // worker thread only
    QMutex m_queueMutex;
    QList<QByteArray> m_queue;
};
