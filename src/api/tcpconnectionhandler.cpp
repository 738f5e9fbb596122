/*
 * Runs one connection's socket inside its own thread. run() adopts the descriptor, hooks the
 * socket's signals to read() and disconnectSocket(), and stays in the event loop until the peer
 * leaves or stop() ends it. The request handler sees reset(), then the bytes in chunks, then
 * release(). Other threads learn the state from the atomic flags: m_open falls once the peer has
 * gone, m_busy only after the socket is closed.
 */
#include "api/tcpconnectionhandler.h"

#include "api/tcprequesthandler.h"
#include "shell/logging/peerlograte.h"
#include "shell/logging/qslog.h"

#include <QTcpSocket>

tcpConnectionHandler::tcpConnectionHandler(tcprequesthandler *requestHandler, qintptr descriptor,
                                           const QString &peer, qint64 ownerUid)
    : m_requestHandler(requestHandler), m_descriptor(descriptor), m_peer(peer), m_ownerUid(ownerUid)
    // Every local program may connect: a user's connections have their lines written
    // at the rate of one peer's, each connection's whole or not at all.
    , m_logged(QsLogging::admitPeerLine(QsLogging::DebugLevel, QStringLiteral("uid %1").arg(ownerUid),
                                        "local API connections"))
{
}

tcpConnectionHandler::~tcpConnectionHandler()
{
    if (m_logged)
        QLOG_DEBUG() << "tcpConnectionHandler::~tcpConnectionHandler" << " Begin";
    if (isRunning())
        QLOG_ERROR() << "tcpConnectionHandler::~tcpConnectionHandler" << " destroyed while its thread runs";
    if (m_logged)
        QLOG_DEBUG() << "tcpConnectionHandler::~tcpConnectionHandler" << " Over";
}

void tcpConnectionHandler::stop()
{
    // Set before quit(), because the loop in read() watches this flag and not the event loop.
    m_stopping = true;
    quit(); // before exec() too: the loop then returns at once
}

void tcpConnectionHandler::run()
{
    QTcpSocket socket;
    if (!socket.setSocketDescriptor(m_descriptor)) {
        qCritical("HttpConnectionHandler (%p): cannot initialize socket: %s", static_cast<void *>(this),
                  qPrintable(socket.errorString()));
        // The request handler has seen no reset() yet, so no release() is due; the flags alone let
        // the pool reclaim this handler.
        m_open = false;
        m_busy = false;
        return;
    }
    // Bounded: a peer that sends without end waits on its own socket, not in our memory.
    socket.setReadBufferSize(ReadBufferBytes);
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    socket.setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    // The socket is the context, not this: the handler object belongs to the thread that made it,
    // and its slots would be queued there.
    connect(&socket, &QTcpSocket::readyRead, &socket, [this, &socket] { read(&socket); });
    connect(&socket, &QTcpSocket::disconnected, &socket, [this, &socket] { disconnectSocket(&socket); });
    m_connected = true;
    m_requestHandler->reset(&socket);
    if (m_logged)
        QLOG_DEBUG() << "tcpConnectionHandler start";
    if (socket.bytesAvailable() > 0)
        read(&socket);
    if (!m_stopping) {
        try {
            exec();
        } catch (...) {
            qCritical("HttpConnectionHandler (%p): an uncatched exception occured in the thread",
                      static_cast<void *>(this));
        }
    }
    if (m_logged)
        QLOG_DEBUG() << static_cast<void *>(this) << " close " << m_peer << m_requestHandler->port();
    if (m_logged)
        QLOG_DEBUG() << "tcpConnectionHandler run close begin";
    // Signals are cut first, since abort() emits disconnected and would run disconnectSocket()
    // during the closing steps.
    socket.disconnect();
    // disconnectSocket() may have released the socket already; the exchange lets only one of the
    // two do it.
    if (m_connected.exchange(false))
        m_requestHandler->release(&socket);
    socket.abort();
    m_open = false;
    m_busy = false;
    if (m_logged)
        QLOG_DEBUG() << "tcpConnectionHandler run close over";
}

void tcpConnectionHandler::read(QTcpSocket *socket)
{
    // One call passes on at most 131072 bytes, cut wherever the buffer ends, so a chunk may hold
    // part of a line or several lines.
    while (!m_stopping && m_connected && socket->bytesAvailable() > 0)
        m_requestHandler->handleMessage(socket, socket->read(ReadBufferBytes));
}

void tcpConnectionHandler::disconnectSocket(QTcpSocket *socket)
{
    if (m_logged)
        QLOG_ERROR() << "tcpConnectionHandler::disconnectSocket" << "disconnect socket begin";
    // Done with this connection: it no longer counts, and its thread can end.
    m_open = false;
    if (m_connected.exchange(false))
        m_requestHandler->release(socket);
    quit();
    if (m_logged)
        QLOG_ERROR() << "tcpConnectionHandler::disconnectSocket" << "disconnect socket over";
}
