#include "receiver_sim/mirrorstateserver.h"

#include "receiver_sim/receiversim.h"

namespace receiversim {

MirrorStateServer::MirrorStateServer(ReceiverSim *sim, QObject *parent)
    : TcpChannelServer(sim, Channel::MirrorState, parent)
{
}

void MirrorStateServer::sendText(const QByteArray &text)
{
    m_sim->recorder()->record(Channel::MirrorState, QStringLiteral("sent"), text);
    broadcast(text);
}

bool MirrorStateServer::consume(Conn &c, QString &error)
{
    Q_UNUSED(error)
    m_sim->recorder()->record(Channel::MirrorState, QStringLiteral("data"), c.buffer, {}, c.peer);
    c.buffer.clear();
    return true;
}

} // namespace receiversim
