#pragma once
#include <QList>
#include <QMutex>
#include <QObject>
#include <QTimer>

class tcpConnectionHandler;
class tcprequesthandler;

// Keeps the connection handlers. Ended connections are reclaimed every
// 1000 ms; a peer address may hold at most MaxPerPeer open connections.
class tcpconnectionhandlerpool : public QObject
{
    Q_OBJECT
public:
    static constexpr int MaxPerPeer = 4;
    static constexpr int CleanupMs = 1000;

    explicit tcpconnectionhandlerpool(tcprequesthandler *requestHandler);
    ~tcpconnectionhandlerpool() override;

    tcpConnectionHandler *createHandler();
    // True when the peer of a new connection has no room left.
    bool peerIsFull(const QString &address) const;
    void deleteHandlers(const QString &address);
    void cleanup(bool force);
    int handlerCount() const;

private:
    void destroy(tcpConnectionHandler *handler);

    tcprequesthandler *m_requestHandler;
    mutable QMutex m_mutex;
    QList<tcpConnectionHandler *> m_handlers;
    QTimer m_cleanupTimer;
};
