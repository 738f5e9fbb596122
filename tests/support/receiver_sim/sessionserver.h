#pragma once
// The casting session's control connection: SETUP (video and audio, binary
// property-list bodies), OPTIONS keep-alives answered with the casting
// parameters as JSON, SET_PARAMETER and TEARDOWN.

#include "receiver_sim/tcpchannelserver.h"

namespace receiversim {

struct RtspRequest;

class SessionServer : public TcpChannelServer {
    Q_OBJECT
public:
    explicit SessionServer(ReceiverSim *sim, QObject *parent = nullptr);

protected:
    bool consume(Conn &c, QString &error) override;
    QByteArray malformed(const QByteArray &reply) const override;

private:
    bool handleSetup(Conn &c, const RtspRequest &r, QString &error);
    void handleOptions(Conn &c, const RtspRequest &r);
    // A reply with the fault applied when it is in force for this request.
    void replyTo(Conn &c, const QByteArray &method, const QByteArray &bytes);
};

} // namespace receiversim
