#pragma once
#include <QTcpServer>

#include <memory>

class tcprequesthandler;
class tcpconnectionhandlerpool;

// The API's listener. It binds 127.0.0.1 only: the API is for programs of
// this PC's user.
class VornixTCPServer : public QTcpServer
{
    Q_OBJECT
public:
    explicit VornixTCPServer(tcprequesthandler *requestHandler, QObject *parent = nullptr);
    ~VornixTCPServer() override;

    bool listen(quint16 port);
    void close();
    tcpconnectionhandlerpool *pool() const { return m_pool.get(); }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    tcprequesthandler *m_requestHandler;
    std::unique_ptr<tcpconnectionhandlerpool> m_pool;
    quint16 m_port = 0;
};
