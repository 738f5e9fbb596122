#include "receiver_sim/hostilereceiver.h"

#include "receiver_sim/discoveryresponder.h"
#include "receiver_sim/inputevents.h"
#include "receiver_sim/receiversim.h"

#include <QElapsedTimer>
#include <QThread>
#include <QUdpSocket>

#include <memory>
#include <vector>

namespace receiversim {

namespace {
constexpr quint32 ShiftL = 0xffe1; // X keysyms
constexpr int FloodLimitMs = 10000; // a flood ends after this whatever it sent
} // namespace

QStringList HostileReceiverOptions::allAttacks()
{
    return {QStringLiteral("start-command"),   QStringLiteral("input-flood"),
            QStringLiteral("endless-command"), QStringLiteral("endless-heartbeat"),
            QStringLiteral("endless-json"),    QStringLiteral("endless-session"),
            QStringLiteral("markup-name"),     QStringLiteral("discovery-flood")};
}

QString HostileReceiverOptions::code() { return QStringLiteral("Q7X2M9"); }

QString HostileReceiverOptions::markupName()
{
    return QStringLiteral("<b>Big</b><img src=x>\r\n\x1b[2J\u202eRoom\u200d<a href=\"http://x\">y</a>");
}

HostileReceiver::HostileReceiver(ReceiverSim *sim, const HostileReceiverOptions &options)
    : m_sim(sim), m_options(options)
{
    m_options.startCommands = qBound(0, m_options.startCommands, 1000);
    m_options.inputEvents = qBound(0, m_options.inputEvents, 100000);
    m_options.endlessMiB = qBound(1, m_options.endlessMiB, 1024);
    m_options.discoveryAnswers = qBound(0, m_options.discoveryAnswers, 20000);
    m_options.timeoutMs = qBound(1000, m_options.timeoutMs, 600000);
}

void HostileReceiver::prepare()
{
    const QStringList &a = m_options.attacks;
    if (a.contains(QLatin1String("start-command")))
        for (int i = 0; i < m_options.startCommands; ++i)
            m_sim->queueHeartbeatBody(QByteArrayLiteral("{\"command\":768}"));
    if (a.contains(QLatin1String("endless-command"))) {
        // A receiver that asks for a code: the client checks it on port 8121 whatever
        // discovery already told it.
        SimIdentity id = m_sim->identity();
        id.requirePassword = true;
        id.password = HostileReceiverOptions::code();
        m_sim->setIdentity(id);
        m_sim->setFault(Channel::Command, Fault::EndlessReplies, m_options.endlessMiB);
    }
    if (a.contains(QLatin1String("endless-heartbeat")))
        m_sim->setFault(Channel::Heartbeat, Fault::EndlessReplies, m_options.endlessMiB);
    if (a.contains(QLatin1String("endless-json")))
        m_sim->setFault(Channel::Json, Fault::EndlessReplies, m_options.endlessMiB);
    if (a.contains(QLatin1String("endless-session"))) {
        // The SETUPs are answered: the cast starts, and its keep-alive reply never ends.
        m_sim->setSessionFaultRequests({QStringLiteral("OPTIONS"), QStringLiteral("SET_PARAMETER")});
        m_sim->setFault(Channel::Session, Fault::EndlessReplies, m_options.endlessMiB);
    }
    if (a.contains(QLatin1String("markup-name"))) {
        SimIdentity id = m_sim->identity();
        id.name = HostileReceiverOptions::markupName();
        m_sim->setIdentity(id);
    }
}

bool HostileReceiver::waitFor(const std::function<bool()> &condition, int timeoutMs) const
{
    return m_sim->recorder()->waitUntil(condition, timeoutMs);
}

QVector<HostileReceiverOutcome> HostileReceiver::run()
{
    QVector<HostileReceiverOutcome> out;
    if (m_options.attacks.contains(QLatin1String("discovery-flood")))
        out << discoveryFlood();
    if (m_options.attacks.contains(QLatin1String("input-flood")))
        out << inputFlood();
    return out;
}

// A burst far over what a person types or clicks, then Shift pressed and left down.
HostileReceiverOutcome HostileReceiver::inputFlood()
{
    HostileReceiverOutcome o;
    o.attack = QStringLiteral("input-flood");
    if (!waitFor([this] { return m_sim->connectionCount(Channel::RemoteInput) > 0; }, m_options.timeoutMs)) {
        o.text = QStringLiteral("the client opened no input channel");
        return o;
    }
    const int before = m_sim->inputEventsSent();
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < m_options.inputEvents && t.elapsed() < FloodLimitMs; ++i)
        m_sim->sendInputEvent(inputevents::key(i % 2 == 0, ShiftL));
    // Past the flood's second, so that the press is not one of those dropped.
    waitFor([&] { return t.elapsed() > 1500; }, 3000);
    m_sim->sendInputEvent(inputevents::key(true, ShiftL));
    const int total = m_options.inputEvents + 1;
    waitFor([&] { return m_sim->inputEventsSent() - before >= total; }, FloodLimitMs);
    o.sent = m_sim->inputEventsSent() - before;
    o.done = o.sent > 0;
    o.text = QStringLiteral("%1 input events sent, the last a Shift press never released").arg(o.sent);
    return o;
}

// Answers the PC's probe from many addresses of this host, each a receiver of its own.
HostileReceiverOutcome HostileReceiver::discoveryFlood()
{
    HostileReceiverOutcome o;
    o.attack = QStringLiteral("discovery-flood");
    if (!waitFor([this] { return m_sim->recorder()->count(Channel::Discovery, QStringLiteral("probe")) > 0; },
                 m_options.timeoutMs)) {
        o.text = QStringLiteral("no probe came");
        return o;
    }
    const SimEvent probe = m_sim->recorder()->last(Channel::Discovery, QStringLiteral("probe"));
    const int colon = probe.peer.lastIndexOf(QLatin1Char(':'));
    const QHostAddress pc(probe.peer.left(colon));
    const quint16 port = quint16(probe.peer.mid(colon + 1).toUInt());
    std::vector<std::unique_ptr<QUdpSocket>> sockets;
    for (const QHostAddress &a : m_options.discoverySources) {
        auto s = std::make_unique<QUdpSocket>();
        if (s->bind(a, 0))
            sockets.push_back(std::move(s));
    }
    if (sockets.empty() || pc.isNull() || port == 0) {
        o.text = QStringLiteral("no source address to send from");
        return o;
    }
    const quint32 feature = m_sim->identity().effectiveFeature();
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < m_options.discoveryAnswers && t.elapsed() < FloodLimitMs; ++i) {
        if (i > 0 && i % 50 == 0)
            QThread::msleep(10); // what the PC's socket buffer takes between its reads
        QUdpSocket &s = *sockets[size_t(i) % sockets.size()];
        const QString own = s.localAddress().toString();
        const QByteArray answer = DiscoveryResponder::replyText(QStringLiteral("Flood %1").arg(i), feature, own,
                                                                QStringLiteral("TavnLTV B2B"));
        if (s.writeDatagram(answer, pc, port) > 0)
            ++o.sent;
    }
    o.done = o.sent > 0;
    o.text = QStringLiteral("%1 discovery answers from %2 addresses to %3:%4")
                 .arg(o.sent)
                 .arg(sockets.size())
                 .arg(pc.toString())
                 .arg(port);
    return o;
}

} // namespace receiversim
