#pragma once
#include <QHostAddress>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>

class QTcpSocket;
class tcprequesthandler;

// One accepted connection, served in a thread of its own.
class tcpConnectionHandler : public QThread
{
    Q_OBJECT
public:
    // How long destruction waits for the connection's thread before giving up.
    static constexpr int StopWaitMs = 3000;

    // admit: asked with the peer's address before the connection is taken on.
    using Admit = std::function<bool(const QString &peer)>;
    tcpConnectionHandler(tcprequesthandler *requestHandler, Admit admit = Admit());
    ~tcpConnectionHandler() override;

    bool isBusy() const { return m_busy.load(); }
    bool isConnected() const { return m_connected.load(); }
    QString peerAddress() const;

signals:
    void refused(const QString &why);

public:
    // Hands an accepted descriptor to the handler's thread.
    void takeConnection(qintptr tSocketDescriptor);
    // Ends the thread without waiting for it.
    void stop();

private:
    void handleConnection(qintptr tSocketDescriptor);
    void read();
    void disconnectSocket();

protected:
    void run() override;

private:
    // Only programs of this PC's user may talk to the API.
    bool peerAllowed(QString *why) const;

    tcprequesthandler *m_requestHandler;
    Admit m_admit;
    QObject *m_worker = nullptr; // lives in the thread; slots run on it
    QTcpSocket *m_socket = nullptr;
    mutable QMutex m_mutex;
    QString m_peer;
    std::atomic<bool> m_busy{true};
    std::atomic<bool> m_connected{false};
};
