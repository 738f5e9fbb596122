#include "receiver_sim/heartbeatserver.h"

#include "receiver_sim/receiversim.h"
#include "receiver_sim/rtsprequest.h"

namespace receiversim {

HeartbeatServer::HeartbeatServer(ReceiverSim *sim, QObject *parent)
    : TcpChannelServer(sim, Channel::Heartbeat, parent)
{
}

QByteArray HeartbeatServer::malformed(const QByteArray &reply) const
{
    Q_UNUSED(reply)
    return QByteArray("RTSP/1.0 200 OK\r\nContent-Length: 9\r\n\r\n{command:");
}

bool HeartbeatServer::consume(Conn &c, QString &error)
{
    while (!c.closing) {
        RtspRequest r;
        const RtspRequest::Result res = RtspRequest::take(c.buffer, r, error);
        if (res == RtspRequest::Bad)
            return false;
        if (res == RtspRequest::Incomplete)
            return true;
        if (r.method != "OPTIONS") {
            error = QStringLiteral("unexpected method %1 on the heartbeat port").arg(QString::fromLatin1(r.method));
            return false;
        }
        QVariantMap f = r.headerMap();
        f.insert(QStringLiteral("uri"), QString::fromLatin1(r.uri));
        m_sim->recorder()->record(Channel::Heartbeat, QStringLiteral("options"), r.raw, f, c.peer);
        QByteArray body;
        {
            QMutexLocker lock(&m_sim->m_mutex);
            if (!m_sim->m_heartbeatCommands.isEmpty())
                body = "{\"command\":" + QByteArray::number(m_sim->m_heartbeatCommands.dequeue()) + "}";
            else
                body = m_sim->m_heartbeatBody;
        }
        const QByteArray out = rtspReply(r.header("CSeq"), body);
        m_sim->recorder()->record(Channel::Heartbeat, QStringLiteral("reply"), out, {}, c.peer);
        reply(c, out);
    }
    return true;
}

} // namespace receiversim
