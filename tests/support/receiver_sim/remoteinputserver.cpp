/*
 * Pushes input events to connected clients and records what they send back without interpreting
 * it. A new connection starts the simulator's scripted events, sent one per timer shot, while
 * sendEvent() broadcasts to the current connections. Both routes end in sendTo(), which replies,
 * counts and records.
 */
#include "receiver_sim/remoteinputserver.h"

#include "receiver_sim/receiversim.h"

#include <QPointer>
#include <QTcpSocket>

namespace receiversim {

RemoteInputServer::RemoteInputServer(ReceiverSim *sim, QObject *parent)
    : TcpChannelServer(sim, Channel::RemoteInput, parent)
{
}

bool RemoteInputServer::consume(Conn &c, QString &error)
{
    Q_UNUSED(error)
    m_sim->recorder()->record(Channel::RemoteInput, QStringLiteral("data"), c.buffer, {}, c.peer);
    // Emptied so that the next call does not record these bytes again.
    c.buffer.clear();
    return true;
}

void RemoteInputServer::onConnected(Conn &c)
{
    QList<QByteArray> script;
    int interval;
    {
        QMutexLocker lock(&m_sim->m_mutex);
        script = m_sim->m_inputScript;
        interval = m_sim->m_inputInterval;
    }
    if (!script.isEmpty())
        sendScripted(c.socket, script, interval);
}

void RemoteInputServer::sendScripted(QTcpSocket *socket, QList<QByteArray> events, int intervalMs)
{
    // The socket may be deleted before the timer fires; the QPointer is then null and the script
    // ends.
    QPointer<QTcpSocket> s(socket);
    QTimer::singleShot(intervalMs, this, [this, s, events, intervalMs]() mutable {
        if (!s || events.isEmpty())
            return;
        for (const ConnPtr &c : connections()) {
            if (c->socket == s) {
                sendTo(*c, events.takeFirst());
                break;
            }
        }
        if (!events.isEmpty())
            sendScripted(s, events, intervalMs);
    });
}

void RemoteInputServer::sendEvent(const QByteArray &event8)
{
    for (const ConnPtr &c : connections())
        sendTo(*c, event8);
}

void RemoteInputServer::sendTo(Conn &c, const QByteArray &event8)
{
    if (c.closing)
        return;
    reply(c, event8);
    {
        QMutexLocker lock(&m_sim->m_mutex);
        ++m_sim->m_inputSent;
    }
    // A type of -1 stands for an empty event; otherwise it is the first byte, unsigned: 0x80 gives
    // 128.
    m_sim->recorder()->record(Channel::RemoteInput, QStringLiteral("sent"), event8,
                              {{QStringLiteral("type"), event8.isEmpty() ? -1 : int(uchar(event8.at(0)))}}, c.peer);
}

} // namespace receiversim
