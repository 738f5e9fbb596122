#pragma once
#include <QString>
#include <QThread>

#include <atomic>

class QTcpSocket;
class tcprequesthandler;

// One accepted connection, served in a thread of its own. The pool admits a
// connection before it makes its handler, so the handler only serves it: its
// thread takes the descriptor over, reads, and ends when the peer leaves or
// stop() is asked. Nothing of it is shared with other threads but the flags,
// so no lock of its own is ever taken.
class tcpConnectionHandler : public QThread
{
    Q_OBJECT
public:
    // The read buffer of the socket: two of the longest lines the API takes.
    static constexpr qint64 ReadBufferBytes = 2 * 64 * 1024;

    // peer: the peer's address as text; ownerUid: the user whose program holds the peer's socket.
    tcpConnectionHandler(tcprequesthandler *requestHandler, qintptr descriptor, const QString &peer, qint64 ownerUid);
    // Only a finished thread is destroyed: its owner asks stop() and deletes
    // it once it has ended.
    ~tcpConnectionHandler() override;

    // True until the connection has ended; such a handler counts against the limits.
    bool isOpen() const { return m_open.load(); }
    // True until the thread has run its closing steps.
    bool isBusy() const { return m_busy.load(); }
    bool isConnected() const { return m_connected.load(); }
    QString peerAddress() const { return m_peer; }
    qint64 ownerUid() const { return m_ownerUid; }

    // Asks the thread to end; never waits.
    void stop();

protected:
    void run() override;

private:
    void read(QTcpSocket *socket);
    void disconnectSocket(QTcpSocket *socket);

    tcprequesthandler *m_requestHandler;
    const qintptr m_descriptor;
    const QString m_peer;
    const qint64 m_ownerUid;
    const bool m_logged; // this connection's lines go to the log
    std::atomic<bool> m_open{true};
    std::atomic<bool> m_busy{true};
    std::atomic<bool> m_connected{false};
    std::atomic<bool> m_stopping{false};
};
