/*
 * Hands each accepted descriptor to the connection pool, which decides whether to keep it. The
 * pool exists from the first listen() until close(), also when binding fails, so a repeated
 * listen() uses the same one.
 */
#include "api/vornixtcpserver.h"

#include "api/tcpconnectionhandler.h"
#include "api/tcpconnectionhandlerpool.h"
#include "api/tcprequesthandler.h"
#include "shell/logging/qslog.h"

VornixTCPServer::VornixTCPServer(tcprequesthandler *requestHandler, QObject *parent)
    : QTcpServer(parent), m_requestHandler(requestHandler)
{
}

VornixTCPServer::~VornixTCPServer() { close(); }

bool VornixTCPServer::listen(quint16 port)
{
    m_port = port;
    if (!m_pool)
        m_pool = std::make_unique<tcpconnectionhandlerpool>(m_requestHandler);
    m_requestHandler->setPort(port);
    if (QTcpServer::listen(QHostAddress::LocalHost, port)) {
        QLOG_DEBUG() << QString::asprintf("HttpListener: Listening on port %i", int(serverPort()));
        return true;
    }
    QLOG_DEBUG() << QString::asprintf("HttpListener: Cannot bind on port %i: %s", int(port),
                                      qPrintable(errorString()));
    return false;
}

void VornixTCPServer::close()
{
    // Accepting stops before the pool goes, so no new connection arrives during its destruction,
    // which can block for up to 3000 ms.
    QTcpServer::close();
    m_pool.reset();
}

void VornixTCPServer::incomingConnection(qintptr descriptor)
{
    if (!m_pool)
        return;
    m_pool->takeConnection(descriptor);
}
