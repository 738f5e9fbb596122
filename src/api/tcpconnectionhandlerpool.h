#pragma once
#include <QList>
#include <QMutex>
#include <QObject>
#include <QTimer>

class tcpConnectionHandler;
class tcprequesthandler;

// Keeps the connection handlers. A connection is admitted at accept, in the
// listener's thread and before any thread is made for it: its peer socket must
// belong to a program of this PC's user, at most MaxConnections may be open in
// all and at most MaxPerUid for one user (any 127.x source is this PC, so an
// address says nothing). Ended connections are reclaimed every 1000 ms.
//
// Lock order: the pool's mutex is the only lock here; handlers have none, and
// their threads never take it.
class tcpconnectionhandlerpool : public QObject
{
    Q_OBJECT
public:
    static constexpr int MaxConnections = 16;
    static constexpr int MaxPerUid = 4;
    static constexpr int CleanupMs = 1000;
    // How long the pool's destruction waits for its handlers' threads in all.
    static constexpr int StopWaitMs = 3000;

    explicit tcpconnectionhandlerpool(tcprequesthandler *requestHandler);
    ~tcpconnectionhandlerpool() override;

    // Admits an accepted descriptor and starts its handler, or closes it.
    // Runs in the listener's thread and never waits.
    void takeConnection(qintptr descriptor);
    void setLimits(int total, int perUid);
    void deleteHandlers(const QString &address);
    void cleanup(bool force);
    int handlerCount() const;

private:
    // Why a connection of this user is not taken on, or empty.
    QString refusal(qint64 uid) const;
    void destroy(tcpConnectionHandler *handler);
    void reap();

    tcprequesthandler *m_requestHandler;
    mutable QMutex m_mutex;
    QList<tcpConnectionHandler *> m_handlers;
    QList<tcpConnectionHandler *> m_stopping; // asked to stop, deleted once finished
    QTimer m_cleanupTimer;
    int m_maxConnections = MaxConnections;
    int m_maxPerUid = MaxPerUid;
};
