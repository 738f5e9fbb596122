/*
 * Owns the connection handlers from admission to deletion. A handler moves from m_handlers to
 * m_stopping when it is asked to end, and reap() deletes it once its thread has finished, so only
 * the destructor waits for threads. The timer drives both steps through cleanup(). The mutex is
 * held just to read or change the lists and limits; handlers are stopped and deleted outside it.
 */
#include "api/tcpconnectionhandlerpool.h"

#include "api/tcpconnectionhandler.h"
#include "platform/net/tcpowner.h"
#include "shell/logging/peerlograte.h"
#include "shell/logging/qslog.h"

#include <QDeadlineTimer>
#include <QTcpSocket>

tcpconnectionhandlerpool::tcpconnectionhandlerpool(tcprequesthandler *requestHandler)
    : m_requestHandler(requestHandler)
{
    connect(&m_cleanupTimer, &QTimer::timeout, this, [this] { cleanup(false); });
    m_cleanupTimer.start(CleanupMs);
}

tcpconnectionhandlerpool::~tcpconnectionhandlerpool()
{
    QList<tcpConnectionHandler *> all;
    {
        QMutexLocker lock(&m_mutex);
        all = m_handlers + m_stopping;
        m_handlers.clear();
        m_stopping.clear();
    }
    // All are asked to stop before the first wait, so the threads wind down side by side.
    for (tcpConnectionHandler *h : all)
        h->stop();
    // One deadline serves all handlers: if the first takes 2900 ms to end, 100 ms are left for the
    // others together.
    const QDeadlineTimer deadline(StopWaitMs);
    for (tcpConnectionHandler *h : all) {
        // A thread still running is left to end on its own and goes then.
        connect(h, &QThread::finished, h, &QObject::deleteLater);
        if (h->wait(deadline))
            delete h;
        else
            QLOG_ERROR() << "HttpConnectionHandlerPool: a connection thread did not end in time";
    }
    qDebug("HttpConnectionHandlerPool (%p): destroyed", static_cast<void *>(this));
}

// New limits count from the next admission; connections already open stay, even above a lowered
// limit.
void tcpconnectionhandlerpool::setLimits(int total, int perUid)
{
    QMutexLocker lock(&m_mutex);
    m_maxConnections = total;
    m_maxPerUid = perUid;
}

QString tcpconnectionhandlerpool::refusal(qint64 uid) const
{
    if (uid < 0)
        return QStringLiteral("no open socket of a program on this PC at the other end");
    if (uid != platform::currentUid())
        return QStringLiteral("peer socket belongs to uid %1").arg(uid);
    QMutexLocker lock(&m_mutex);
    int open = 0, mine = 0;
    for (const tcpConnectionHandler *h : m_handlers) {
        // An ended connection can stay listed until the next cleanup; skipping it frees its place
        // at once.
        if (!h->isOpen())
            continue;
        ++open;
        mine += h->ownerUid() == uid ? 1 : 0;
    }
    // With the default limits, a user with 4 open connections is refused a fifth, even though 16
    // are allowed in all.
    if (open >= m_maxConnections)
        return QStringLiteral("%1 connections are open").arg(open);
    if (mine >= m_maxPerUid)
        return QStringLiteral("uid %1 has %2 connections open").arg(uid).arg(mine);
    return QString();
}

void tcpconnectionhandlerpool::takeConnection(qintptr descriptor)
{
    // Looked up now, before a byte is read: a peer that sends and closes at
    // once leaves no live socket behind, and so no owner.
    QHostAddress peer;
    const qint64 uid = platform::tcpPeerOwnerUid(descriptor, &peer);
    const QString why = refusal(uid);
    if (!why.isEmpty()) {
        QLOG_PEER_AT(QsLogging::ErrorLevel, QStringLiteral("uid %1").arg(uid), "local API connections")
            << "tcpConnectionHandler refused connection:" << why;
        // Nothing else owns the descriptor yet, so a temporary socket adopts it to close it.
        QTcpSocket refused;
        if (refused.setSocketDescriptor(descriptor))
            refused.abort();
        return;
    }
    auto *handler = new tcpConnectionHandler(m_requestHandler, descriptor, peer.toString(), uid);
    {
        QMutexLocker lock(&m_mutex);
        // refusal() counted under a separate lock, so the limits hold only while admissions come
        // from one thread. Until start(), m_busy is already true, which keeps cleanup(false) from
        // taking the new handler.
        m_handlers.append(handler);
    }
    handler->start(QThread::InheritPriority);
}

// The caller has taken the handler out of m_handlers and must not hold m_mutex, which is not
// recursive.
void tcpconnectionhandlerpool::destroy(tcpConnectionHandler *handler)
{
    handler->stop();
    QMutexLocker lock(&m_mutex);
    m_stopping.append(handler);
}

void tcpconnectionhandlerpool::reap()
{
    QList<tcpConnectionHandler *> finished;
    {
        QMutexLocker lock(&m_mutex);
        // Runs backwards so that takeAt() does not shift the entries still to be checked.
        for (int i = m_stopping.size() - 1; i >= 0; --i)
            if (m_stopping.at(i)->isFinished())
                finished << m_stopping.takeAt(i);
    }
    qDeleteAll(finished);
}

void tcpconnectionhandlerpool::deleteHandlers(const QString &address)
{
    QList<tcpConnectionHandler *> gone;
    {
        QMutexLocker lock(&m_mutex);
        for (int i = m_handlers.size() - 1; i >= 0; --i)
            if (m_handlers.at(i)->peerAddress() == address) {
                QLOG_INFO() << "delete handler " << address;
                gone << m_handlers.takeAt(i);
            }
    }
    for (tcpConnectionHandler *h : gone)
        destroy(h);
}

// Without force, only handlers past their closing steps are taken. With force, running ones are
// too; those not finished by the reap() below wait in m_stopping for a later round.
void tcpconnectionhandlerpool::cleanup(bool force)
{
    QList<tcpConnectionHandler *> gone;
    {
        QMutexLocker lock(&m_mutex);
        for (int i = m_handlers.size() - 1; i >= 0; --i)
            if (force || !m_handlers.at(i)->isBusy())
                gone << m_handlers.takeAt(i);
    }
    for (tcpConnectionHandler *h : gone)
        destroy(h);
    reap();
}

int tcpconnectionhandlerpool::handlerCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_handlers.size() + m_stopping.size();
}
