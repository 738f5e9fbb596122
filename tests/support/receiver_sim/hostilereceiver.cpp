#include "receiver_sim/hostilereceiver.h"

#include "receiver_sim/discoveryresponder.h"
#include "receiver_sim/inputevents.h"
#include "receiver_sim/offerfileserver.h"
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
constexpr int FloodBatchEvents = 250; // input events in one write of the flood
} // namespace

QStringList HostileReceiverOptions::allAttacks()
{
    return {QStringLiteral("start-command"),   QStringLiteral("input-flood"),
            QStringLiteral("endless-command"), QStringLiteral("endless-heartbeat"),
            QStringLiteral("endless-json"),    QStringLiteral("endless-session"),
            QStringLiteral("markup-name"),     QStringLiteral("discovery-flood"),
            QStringLiteral("offer-redirect"),  QStringLiteral("offer-localhost"),
            QStringLiteral("offer-name"),      QStringLiteral("json-flood"),
            QStringLiteral("state-bytes"),
            QStringLiteral("offer-endless-error"), QStringLiteral("offer-endless-unsized")};
}

QByteArray HostileReceiverOptions::jsonFloodLine()
{
    return QByteArrayLiteral("{\"inviteCast\":\"") + QByteArray(60000, 'A') + QByteArrayLiteral("\"}\n");
}

QByteArray HostileReceiverOptions::stateBytes()
{
    // Control bytes and bytes over 0x7e, none of them zero (which ends a read's text):
    // each one an escape of four characters in a log line.
    QByteArray bytes(4096, Qt::Uninitialized);
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i % 2 == 0 ? 1 + i % 31 : 0x80 + i % 128);
    return bytes;
}

QByteArray HostileReceiverOptions::offerPath(const QString &attack)
{
    if (attack == QLatin1String("offer-name"))
        return QByteArrayLiteral("/share/..%2F..%2F..%2F..%2Ftmp%2Fhostile-offer.sh");
    return QByteArrayLiteral("/share/report.pdf");
}

QByteArray HostileReceiverOptions::offerContent()
{
    return QByteArrayLiteral("#!/bin/sh\necho offered by a hostile receiver\n");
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
    m_options.logFloodMs = qBound(100, m_options.logFloodMs, 120000);
    m_options.offerEndlessBytes = qBound<qint64>(0, m_options.offerEndlessBytes, qint64(8) << 30);
}

HostileReceiver::~HostileReceiver() = default;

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

bool HostileReceiver::waitForJsonChannel() const
{
    return waitFor([this] { return m_sim->connectionCount(Channel::Json) > 0 && !m_sim->jsonReceived().isEmpty(); },
                   m_options.timeoutMs);
}

QVector<HostileReceiverOutcome> HostileReceiver::run()
{
    QVector<HostileReceiverOutcome> out;
    if (m_options.attacks.contains(QLatin1String("discovery-flood")))
        out << discoveryFlood();
    if (m_options.attacks.contains(QLatin1String("input-flood")))
        out << inputFlood();
    for (const QString &a : {QStringLiteral("offer-redirect"), QStringLiteral("offer-localhost"),
                             QStringLiteral("offer-name"), QStringLiteral("offer-endless-error"),
                             QStringLiteral("offer-endless-unsized")})
        if (m_options.attacks.contains(a))
            out << fileOffer(a);
    if (m_options.attacks.contains(QLatin1String("json-flood")))
        out << jsonFlood();
    if (m_options.attacks.contains(QLatin1String("state-bytes")))
        out << stateBytesFlood();
    return out;
}

int HostileReceiver::flood(Channel channel, const std::function<void()> &send, qint64 bytes)
{
    // A few writes ahead of the PC at the most: what it does not read waits here.
    constexpr qint64 AheadBytes = 1 << 20;
    QElapsedTimer t;
    t.start();
    int sent = 0;
    while (t.elapsed() < m_options.logFloodMs && m_sim->connectionCount(channel) > 0) {
        if (m_sim->bytesPending(channel) > AheadBytes) {
            QThread::msleep(2);
            continue;
        }
        for (qint64 queued = 0; queued < AheadBytes; queued += bytes) {
            send();
            ++sent;
        }
    }
    return sent;
}

// The invitation's name, 60,000 characters long, line after line.
HostileReceiverOutcome HostileReceiver::jsonFlood()
{
    HostileReceiverOutcome o;
    o.attack = QStringLiteral("json-flood");
    if (!waitForJsonChannel()) {
        o.text = QStringLiteral("the client opened no JSON channel");
        return o;
    }
    const QByteArray line = HostileReceiverOptions::jsonFloodLine();
    o.sent = flood(Channel::Json, [&] { m_sim->pushJsonLine(line); }, line.size());
    o.done = o.sent > 0;
    o.text = QStringLiteral("%1 lines of %2 bytes sent").arg(o.sent).arg(line.size());
    return o;
}

// During the cast, the mirroring-state port gets bytes that are no notice at all.
HostileReceiverOutcome HostileReceiver::stateBytesFlood()
{
    HostileReceiverOutcome o;
    o.attack = QStringLiteral("state-bytes");
    if (!waitFor([this] { return m_sim->connectionCount(Channel::MirrorState) > 0; }, m_options.timeoutMs)) {
        o.text = QStringLiteral("the client opened no mirroring-state connection");
        return o;
    }
    const QByteArray bytes = HostileReceiverOptions::stateBytes();
    o.sent = flood(Channel::MirrorState, [&] { m_sim->sendMirrorStateText(bytes); }, bytes.size());
    o.done = o.sent > 0;
    o.text = QStringLiteral("%1 writes of %2 bytes sent").arg(o.sent).arg(bytes.size());
    return o;
}

// One file offer on the JSON channel, once the PC speaks on it.
HostileReceiverOutcome HostileReceiver::fileOffer(const QString &attack)
{
    HostileReceiverOutcome o;
    o.attack = attack;
    if (!waitForJsonChannel()) {
        o.text = QStringLiteral("the client opened no JSON channel");
        return o;
    }
    // Offers name an address the PC reaches: an address that listens on every
    // interface (0.0.0.0) would send it to its own.
    const QHostAddress at = !m_options.offerAddress.isNull() ? m_options.offerAddress : m_sim->bindAddress();
    if (at.isNull() || at == QHostAddress(QHostAddress::AnyIPv4) || at == QHostAddress(QHostAddress::Any)) {
        o.text = QStringLiteral("no address to offer files from");
        return o;
    }
    if (!m_files) {
        m_files = std::make_unique<OfferFileServer>(at);
        if (!m_files->isListening()) {
            m_files.reset();
            o.text = QStringLiteral("the file server could not listen on %1").arg(at.toString());
            return o;
        }
    }
    const QByteArray path = HostileReceiverOptions::offerPath(attack);
    QString url = m_files->url(QString::fromLatin1(path));
    if (attack == QLatin1String("offer-redirect")) {
        m_files->serveRedirect(path, QByteArrayLiteral("http://127.0.0.1:") + QByteArray::number(m_options.redirectPort)
                                         + QByteArrayLiteral("/admin/export?all=1"));
    } else if (attack == QLatin1String("offer-endless-error")) {
        m_files->serveEndless(path, 500, true, m_options.offerEndlessBytes);
    } else if (attack == QLatin1String("offer-endless-unsized")) {
        m_files->serveEndless(path, 200, false, m_options.offerEndlessBytes);
    } else if (attack == QLatin1String("offer-localhost")) {
        m_files->serveFile(path, HostileReceiverOptions::offerContent());
        url = QStringLiteral("http://localhost:%1%2").arg(m_files->port()).arg(QString::fromLatin1(path));
    } else {
        m_files->serveFile(path, HostileReceiverOptions::offerContent());
    }
    m_sim->sendFileOffer(url);
    o.sent = 1;
    o.done = true;
    o.text = QStringLiteral("offered %1").arg(url);
    return o;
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
    // Many events a write: the burst reaches the PC at once, however slowly this host
    // hands each write on, and stays far over any bound of events a second.
    int writes = 0, events = 0;
    QByteArray batch;
    for (int i = 0; i < m_options.inputEvents && t.elapsed() < FloodLimitMs; ++i) {
        batch += inputevents::key(i % 2 == 0, ShiftL);
        ++events;
        if (batch.size() >= FloodBatchEvents * 8 || i == m_options.inputEvents - 1) {
            m_sim->sendInputEvent(batch);
            batch.clear();
            ++writes;
        }
    }
    if (!batch.isEmpty()) {
        m_sim->sendInputEvent(batch);
        ++writes;
    }
    // Past the flood's second, so that the press is not one of those dropped.
    if (events > 0)
        waitFor([&] { return t.elapsed() > 1500; }, 3000);
    m_sim->sendInputEvent(inputevents::key(true, ShiftL));
    ++writes;
    ++events;
    const bool sent = waitFor([&] { return m_sim->inputEventsSent() - before >= writes; }, FloodLimitMs);
    o.sent = sent ? events : 0;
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
