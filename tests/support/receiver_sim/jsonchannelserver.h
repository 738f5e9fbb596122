#pragma once
// The JSON control channel: one JSON object per line in both directions.

#include "receiver_sim/tcpchannelserver.h"

#include <QJsonObject>

namespace receiversim {

class JsonChannelServer : public TcpChannelServer {
    Q_OBJECT
public:
    explicit JsonChannelServer(ReceiverSim *sim, QObject *parent = nullptr);

    void push(const QJsonObject &message);
    void pushRaw(const QByteArray &bytes);
    static QByteArray line(const QJsonObject &message);

protected:
    bool consume(Conn &c, QString &error) override;

private:
    void handle(Conn &c, const QJsonObject &o, const QByteArray &raw);
};

} // namespace receiversim
