#include "receiver_sim/framestreamserver.h"

#include "receiver_sim/h264decoder.h"
#include "receiver_sim/receiversim.h"

#include <QtEndian>

namespace receiversim {

FrameStreamServer::FrameStreamServer(ReceiverSim *sim, QObject *parent)
    : TcpChannelServer(sim, Channel::Frames, parent)
{
}

FrameStreamServer::~FrameStreamServer() = default;

void FrameStreamServer::onConnected(Conn &c)
{
    m_decoders.insert(&c, std::make_shared<H264Decoder>());
}

void FrameStreamServer::onDisconnected(Conn &c)
{
    m_decoders.remove(&c);
}

bool FrameStreamServer::consume(Conn &c, QString &error)
{
    while (!c.closing && c.buffer.size() >= kHeaderSize) {
        const uchar *h = reinterpret_cast<const uchar *>(c.buffer.constData());
        const quint32 length = qFromLittleEndian<quint32>(h);
        const quint16 type = qFromLittleEndian<quint16>(h + 4);
        const quint16 pad = qFromLittleEndian<quint16>(h + 6);
        const quint64 stamp = qFromLittleEndian<quint64>(h + 8);
        if (type != 256 && type != 257 && type != 259) {
            error = QStringLiteral("unknown packet type %1").arg(type);
            return false;
        }
        if (pad != 0) {
            error = QStringLiteral("bytes 6-7 of the header are not zero");
            return false;
        }
        for (int i = 16; i < kHeaderSize; ++i) {
            if (h[i] != 0) {
                error = QStringLiteral("reserved header byte %1 is not zero").arg(i);
                return false;
            }
        }
        if (length > kMaxPayload) {
            error = QStringLiteral("payload length %1 exceeds %2").arg(length).arg(kMaxPayload);
            return false;
        }
        if (c.buffer.size() < kHeaderSize + int(length))
            return true;
        const QByteArray payload = c.buffer.mid(kHeaderSize, int(length));
        c.buffer.remove(0, kHeaderSize + int(length));
        handlePacket(c, type, stamp, payload);
        const FaultSpec f = m_sim->fault(m_channel);
        if (f.fault == Fault::CloseMidStream && f.param == 0) {
            dropConnection(c, QStringLiteral("fault: closing after the first packet"));
            return true;
        }
    }
    return true;
}

void FrameStreamServer::handlePacket(Conn &c, quint16 type, quint64 stamp, const QByteArray &payload)
{
    std::shared_ptr<H264Decoder> dec = m_decoders.value(&c);
    std::function<void(QByteArray &)> descrambler;
    {
        QMutexLocker lock(&m_sim->m_mutex);
        m_sim->m_framePackets[type] += 1;
        m_sim->m_videoBytes += payload.size();
        descrambler = m_sim->m_descrambler;
    }
    QVariantMap f{{QStringLiteral("type"), type},
                  {QStringLiteral("length"), payload.size()},
                  {QStringLiteral("seconds"), quint32(stamp >> 32)},
                  {QStringLiteral("fraction"), quint32(stamp & 0xffffffffu)}};
    m_sim->recorder()->record(Channel::Frames, QStringLiteral("packet"), payload.left(64), f, c.peer);

    QByteArray data = payload;
    if (type == 259) {
        if (!descrambler) {
            m_sim->recorder()->record(Channel::Frames, QStringLiteral("safe-frame-skipped"), QByteArray(), {}, c.peer);
            return;
        }
        descrambler(data);
    }
    if (!dec)
        return;
    const int pictures = dec->decode(data);
    if (pictures < 0) {
        qWarning("receiver-sim: frames: the H.264 decoder rejected a type-%u packet of %d bytes", type,
                 payload.size());
        m_sim->recorder()->record(Channel::Frames, QStringLiteral("decode-error"), payload.left(64), f, c.peer);
        return;
    }
    if (pictures == 0)
        return;
    const QImage picture = dec->lastPicture();
    {
        QMutexLocker lock(&m_sim->m_mutex);
        m_sim->m_framesDecoded += pictures;
        m_sim->m_frameSize = dec->lastSize();
        m_sim->m_lastPicture = picture;
    }
    m_sim->recorder()->record(Channel::Frames, QStringLiteral("picture"), QByteArray(),
                              {{QStringLiteral("width"), dec->lastSize().width()},
                               {QStringLiteral("height"), dec->lastSize().height()}},
                              c.peer);
    emit m_sim->pictureDecoded(picture);
}

} // namespace receiversim
