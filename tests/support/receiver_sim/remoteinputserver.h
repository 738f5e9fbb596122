#pragma once
// The remote-input port: the client connects, the receiver sends 8-byte
// input events. The client is not expected to write anything.

#include "receiver_sim/tcpchannelserver.h"

namespace receiversim {

class RemoteInputServer : public TcpChannelServer {
    Q_OBJECT
public:
    explicit RemoteInputServer(ReceiverSim *sim, QObject *parent = nullptr);
    void sendEvent(const QByteArray &event8);

protected:
    bool consume(Conn &c, QString &error) override;
    void onConnected(Conn &c) override;

private:
    void sendScripted(QTcpSocket *socket, QList<QByteArray> events, int intervalMs);
    void sendTo(Conn &c, const QByteArray &event8);
};

} // namespace receiversim
