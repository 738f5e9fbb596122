#pragma once
// The frame stream: 128-byte little-endian headers, each followed by its
// payload (codec configuration, picture, or safe-mode picture), decoded with
// libavcodec.

#include "receiver_sim/tcpchannelserver.h"

#include <memory>

namespace receiversim {

class H264Decoder;

class FrameStreamServer : public TcpChannelServer {
    Q_OBJECT
public:
    explicit FrameStreamServer(ReceiverSim *sim, QObject *parent = nullptr);
    ~FrameStreamServer() override;

    static const int kHeaderSize = 128;
    static const quint32 kMaxPayload = 16 * 1024 * 1024;

protected:
    bool consume(Conn &c, QString &error) override;
    void onConnected(Conn &c) override;
    void onDisconnected(Conn &c) override;

private:
    void handlePacket(Conn &c, quint16 type, quint64 stamp, const QByteArray &payload);

    QHash<Conn *, std::shared_ptr<H264Decoder>> m_decoders;
};

} // namespace receiversim
