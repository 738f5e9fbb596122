/*
 * Sends the stop notice to the connections and records what a client writes, without parsing or
 * answering it.
 */
#include "receiver_sim/mirrorstateserver.h"

#include "receiver_sim/receiversim.h"

namespace receiversim {

MirrorStateServer::MirrorStateServer(ReceiverSim *sim, QObject *parent)
    : TcpChannelServer(sim, Channel::MirrorState, parent)
{
}

void MirrorStateServer::sendStopMirror()
{
    m_sim->recorder()->record(Channel::MirrorState, QStringLiteral("stop-sent"), "STOP_MIRROR");
    broadcast("STOP_MIRROR");
}

bool MirrorStateServer::consume(Conn &c, QString &error)
{
    Q_UNUSED(error)
    m_sim->recorder()->record(Channel::MirrorState, QStringLiteral("data"), c.buffer, {}, c.peer);
    // Without this the next call would record the same bytes again.
    c.buffer.clear();
    return true;
}

} // namespace receiversim
