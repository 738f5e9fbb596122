#pragma once
#include <QByteArray>

class QTcpSocket;

// What the connection handlers hand their bytes to. Called from every
// connection's own thread; implementations guard what they share, and hold
// no lock while they parse.
class tcprequesthandler
{
public:
    virtual ~tcprequesthandler() = default;
    virtual void handleMessage(QTcpSocket *socket, const QByteArray &bytes) = 0;
    virtual void reset(QTcpSocket *socket) = 0;
    virtual void release(QTcpSocket *socket) = 0;
    void setPort(quint16 port) { m_port = port; }
    quint16 port() const { return m_port; }

private:
    quint16 m_port = 0;
};
