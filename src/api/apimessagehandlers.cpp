/*
 * Routes each connection's bytes to its own ApiMessageHandler. reset() records the peer's key
 * under the socket pointer, handleMessage() finds or creates the handler by that key, and
 * release() removes both entries and deletes the handler. Connection threads share the two maps,
 * so m_mutex guards every access to them, but it is not held while a handler works.
 */
#include "api/apimessagehandlers.h"

#include "api/apimessagehandler.h"
#include "shell/logging/qslog.h"

#include <QHostAddress>
#include <QTcpSocket>

ApiMessageHandlers::~ApiMessageHandlers()
{
    QMutexLocker lock(&m_mutex);
    // Posted rather than deleted directly, because the handlers belong to the threads of their
    // connections.
    for (ApiMessageHandler *h : qAsConst(m_handlers))
        h->deleteLater();
    m_handlers.clear();
}

QString ApiMessageHandlers::keyOf(QTcpSocket *socket)
{
    return socket->peerAddress().toString() + QLatin1Char(':') + QString::number(socket->peerPort());
}

void ApiMessageHandlers::handleMessage(QTcpSocket *socket, const QByteArray &bytes)
{
    ApiMessageHandler *handler = nullptr;
    {
        QMutexLocker lock(&m_mutex);
        // The recorded key wins. The one computed from the socket serves a socket that reset() has
        // not seen.
        const QString key = m_keys.value(socket, keyOf(socket));
        handler = m_handlers.value(key);
        if (!handler) {
            // Created under the lock so that lookup and insertion are one step. The new object
            // belongs to the calling thread, on which release() relies when it deletes directly.
            handler = new ApiMessageHandler(socket, key);
            m_handlers.insert(key, handler);
        }
    }
    // Parsed without the lock: a handler is only ever used, and released, by
    // its own connection's thread, which is this one.
    if (!handler->handleMessage(socket, bytes)) // closed after this read pass
        QMetaObject::invokeMethod(socket, [socket] { socket->abort(); }, Qt::QueuedConnection);
}

void ApiMessageHandlers::reset(QTcpSocket *socket)
{
    ApiMessageHandler *handler = nullptr;
    {
        QMutexLocker lock(&m_mutex);
        const QString key = keyOf(socket);
        // Overwrites the entry of an earlier socket that had the same pointer value.
        m_keys.insert(socket, key);
        QLOG_INFO() << "reset handler: " + key << " socket: " << static_cast<void *>(socket);
        handler = m_handlers.value(key);
    }
    // A new connection usually has no handler yet, so there is nothing to clear.
    if (handler)
        handler->reset(socket);
}

void ApiMessageHandlers::release(QTcpSocket *socket)
{
    ApiMessageHandler *handler = nullptr;
    {
        QMutexLocker lock(&m_mutex);
        const QString key = m_keys.contains(socket) ? m_keys.take(socket) : keyOf(socket);
        // Taken out of the map under the lock, so no later lookup can return a handler that is
        // about to be deleted.
        handler = m_handlers.take(key);
    }
    // A connection that ended without sending anything never got a handler.
    if (!handler)
        return;
    QLOG_INFO() << "Release handler: " << static_cast<void *>(handler);
    delete handler; // lives in this connection's thread, which is the caller
}

int ApiMessageHandlers::handlerCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_handlers.size();
}
