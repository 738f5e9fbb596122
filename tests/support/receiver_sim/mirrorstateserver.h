#pragma once
// The mirroring-state port: the client only listens; the simulator can send
// the stop notice. Anything the client writes is recorded.

#include "receiver_sim/tcpchannelserver.h"

namespace receiversim {

class MirrorStateServer : public TcpChannelServer {
    Q_OBJECT
public:
    explicit MirrorStateServer(ReceiverSim *sim, QObject *parent = nullptr);
    void sendStopMirror();

protected:
    bool consume(Conn &c, QString &error) override;
};

} // namespace receiversim
