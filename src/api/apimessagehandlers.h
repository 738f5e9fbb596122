#pragma once
#include "api/tcprequesthandler.h"

#include <QHash>
#include <QMutex>
#include <QString>

class ApiMessageHandler;

// The API's request handler: one ApiMessageHandler per connection, created
// with the first bytes that connection sends and destroyed when it ends.
class ApiMessageHandlers : public tcprequesthandler
{
public:
    ApiMessageHandlers() = default;
    ~ApiMessageHandlers() override;

    void handleMessage(QTcpSocket *socket, const QByteArray &bytes) override;
    void reset(QTcpSocket *socket) override;
    void release(QTcpSocket *socket) override;

    // The handler's key: the peer's address and port.
    static QString keyOf(QTcpSocket *socket);
    int handlerCount() const;

private:
    mutable QMutex m_mutex;
    QHash<QString, ApiMessageHandler *> m_handlers;
    QHash<QTcpSocket *, QString> m_keys; // taken while connected: a closed socket forgets its peer
};
