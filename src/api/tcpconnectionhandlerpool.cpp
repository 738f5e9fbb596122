#include "api/tcpconnectionhandlerpool.h"

#include "api/tcpconnectionhandler.h"
#include "shell/logging/qslog.h"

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
        all.swap(m_handlers);
    }
    for (tcpConnectionHandler *h : all)
        h->stop();
    for (tcpConnectionHandler *h : all)
        delete h; // bounded wait each
    qDebug("HttpConnectionHandlerPool (%p): destroyed", static_cast<void *>(this));
}

tcpConnectionHandler *tcpconnectionhandlerpool::createHandler()
{
    auto *handler = new tcpConnectionHandler(m_requestHandler, [this](const QString &peer) { return !peerIsFull(peer); });
    QMutexLocker lock(&m_mutex);
    m_handlers.append(handler);
    return handler;
}

bool tcpconnectionhandlerpool::peerIsFull(const QString &address) const
{
    QMutexLocker lock(&m_mutex);
    int open = 0;
    for (tcpConnectionHandler *h : m_handlers)
        if (h->isConnected() && h->peerAddress() == address)
            ++open;
    return open >= MaxPerPeer;
}

void tcpconnectionhandlerpool::destroy(tcpConnectionHandler *handler)
{
    // Never wait here: the thread ends on its own and its object goes then.
    // Only stop() ends that thread, so finished cannot come before this connect.
    connect(handler, &QThread::finished, handler, &QObject::deleteLater);
    handler->stop();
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
}

int tcpconnectionhandlerpool::handlerCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_handlers.size();
}
