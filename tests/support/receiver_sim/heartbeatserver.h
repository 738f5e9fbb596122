#pragma once
// The heartbeat port: answers every OPTIONS with a JSON body that can carry
// a start (768), stop (769) or pause (770) command.

#include "receiver_sim/tcpchannelserver.h"

namespace receiversim {

class HeartbeatServer : public TcpChannelServer {
    Q_OBJECT
public:
    explicit HeartbeatServer(ReceiverSim *sim, QObject *parent = nullptr);

protected:
    bool consume(Conn &c, QString &error) override;
    QByteArray malformed(const QByteArray &reply) const override;
};

} // namespace receiversim
