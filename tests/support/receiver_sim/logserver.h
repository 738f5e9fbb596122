#pragma once
// The receiver's HTTP log endpoint (port 8000): GET /remote/logcat?operation=11
// answers the receiver's log archive. Silence on this channel is a stalled
// server: the request is read and never answered.

#include "receiver_sim/tcpchannelserver.h"

namespace receiversim {

class LogServer : public TcpChannelServer {
    Q_OBJECT
public:
    LogServer(ReceiverSim *sim, QObject *parent = nullptr);

protected:
    bool consume(Conn &c, QString &error) override;
};

} // namespace receiversim
