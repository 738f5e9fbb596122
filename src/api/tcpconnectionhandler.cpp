#include "api/tcpconnectionhandler.h"

#include "api/tcprequesthandler.h"
#include "platform/net/tcpowner.h"
#include "shell/logging/qslog.h"

#include <QEventLoop>
#include <QTcpSocket>

tcpConnectionHandler::tcpConnectionHandler(tcprequesthandler *requestHandler, Admit admit)
    : m_requestHandler(requestHandler), m_admit(std::move(admit))
{
    start(QThread::InheritPriority);
    // The socket is made in the thread itself (run), so wait until it exists.
    while (true) {
        {
            QMutexLocker lock(&m_mutex);
            if (m_worker)
                break;
        }
        QThread::msleep(1);
    }
}

tcpConnectionHandler::~tcpConnectionHandler()
{
    QLOG_DEBUG() << "tcpConnectionHandler::~tcpConnectionHandler" << " Begin";
    quit();
    if (!wait(StopWaitMs)) {
        // Never block the caller without a limit: leave the thread to end on its own.
        QLOG_ERROR() << "tcpConnectionHandler::~tcpConnectionHandler" << " thread did not end in time";
    }
    QLOG_DEBUG() << "tcpConnectionHandler::~tcpConnectionHandler" << " Over";
}

QString tcpConnectionHandler::peerAddress() const
{
    QMutexLocker lock(&m_mutex);
    return m_peer;
}

void tcpConnectionHandler::run()
{
    QObject worker;
    QTcpSocket socket;
    {
        QMutexLocker lock(&m_mutex);
        m_socket = &socket;
        m_worker = &worker;
    }
    connect(&socket, &QTcpSocket::readyRead, &worker, [this] { read(); });
    connect(&socket, &QTcpSocket::disconnected, &worker, [this] { disconnectSocket(); });
    try {
        exec();
    } catch (...) {
        qCritical("HttpConnectionHandler (%p): an uncatched exception occured in the thread", static_cast<void *>(this));
    }
    QLOG_DEBUG() << static_cast<void *>(this) << " close " << peerAddress() << m_requestHandler->port();
    QMutexLocker lock(&m_mutex);
    QLOG_DEBUG() << "tcpConnectionHandler run close begin";
    socket.disconnect();
    if (m_connected.exchange(false))
        m_requestHandler->release(&socket);
    socket.abort();
    m_socket = nullptr;
    m_busy = false;
    QLOG_DEBUG() << "tcpConnectionHandler run close over";
}

bool tcpConnectionHandler::peerAllowed(QString *why) const
{
    if (!m_socket->peerAddress().isLoopback()) {
        *why = QStringLiteral("peer is not on this PC: ") + m_socket->peerAddress().toString();
        return false;
    }
    // From the peer's side its socket has local = our peer, remote = us.
    const qint64 uid = platform::tcpSocketOwnerUid(m_socket->peerAddress(), m_socket->peerPort(),
                                                   m_socket->localAddress(), m_socket->localPort());
    if (uid != platform::currentUid()) {
        *why = QStringLiteral("peer socket belongs to uid %1").arg(uid);
        return false;
    }
    return true;
}

void tcpConnectionHandler::takeConnection(qintptr tSocketDescriptor)
{
    QMetaObject::invokeMethod(m_worker, [this, tSocketDescriptor] { handleConnection(tSocketDescriptor); },
                              Qt::QueuedConnection);
}

void tcpConnectionHandler::stop()
{
    quit();
}

void tcpConnectionHandler::handleConnection(qintptr tSocketDescriptor)
{
    // Runs in the handler's thread.
    QMutexLocker lock(&m_mutex);
    m_busy = true;
    if (!m_socket->setSocketDescriptor(tSocketDescriptor)) {
        qCritical("HttpConnectionHandler (%p): cannot initialize socket: %s", static_cast<void *>(this),
                  qPrintable(m_socket->errorString()));
        return;
    }
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    QString why;
    if (!peerAllowed(&why) || (m_admit && !m_admit(m_socket->peerAddress().toString())
                                && !(why = QStringLiteral("too many connections from ") +
                                            m_socket->peerAddress().toString()).isEmpty())) {
        QLOG_ERROR() << "tcpConnectionHandler refused connection:" << why;
        m_peer = m_socket->peerAddress().toString();
        lock.unlock();
        emit refused(why);
        m_socket->abort();
        m_busy = false;
        return;
    }
    m_peer = m_socket->peerAddress().toString();
    m_connected = true;
    m_requestHandler->reset(m_socket);
    QLOG_DEBUG() << "tcpConnectionHandler start";
    if (m_socket->bytesAvailable() > 0) {
        lock.unlock();
        read();
    }
}

void tcpConnectionHandler::read()
{
    QMutexLocker lock(&m_mutex);
    while (m_socket && m_connected && m_socket->bytesAvailable() > 0)
        m_requestHandler->handleMessage(m_socket, m_socket->readAll());
}

void tcpConnectionHandler::disconnectSocket()
{
    QMutexLocker lock(&m_mutex);
    QLOG_ERROR() << "tcpConnectionHandler::disconnectSocket" << "disconnect socket begin";
    if (m_connected.exchange(false))
        m_requestHandler->release(m_socket);
    // Done with this connection: the pool's cleanup may reclaim it.
    m_busy = false;
    QLOG_ERROR() << "tcpConnectionHandler::disconnectSocket" << "disconnect socket over";
}
