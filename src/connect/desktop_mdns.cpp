#include "connect/desktop_mdns.h"

#include "connect/discoveryreply.h"
#include "connect/discoverytargets.h"
#include "connect/posteddevicelists.h"
#include "connect/udpcommanddatagram.h"
#include "platform/tick.h"
#include "shell/logging/peerlograte.h"
#include "shell/logging/qslog.h"

#include <QMutexLocker>
#include <QTimer>
#include <QUdpSocket>

#include <climits>

#include <cstring>

// The worker's event loop: replies are read as they arrive and the next probe is
// a timer, so between them the thread sleeps.
class DiscoveryLoop : public QObject
{
public:
    DiscoveryLoop(desktop_mdns *worker, QUdpSocket *socket) : m_worker(worker), m_socket(socket)
    {
        m_probeTimer.setSingleShot(true);
        m_probeTimer.setTimerType(Qt::PreciseTimer);
        connect(&m_probeTimer, &QTimer::timeout, this, &DiscoveryLoop::pass);
        connect(socket, &QUdpSocket::readyRead, this, [this] {
            if (!m_worker->isPaused())
                m_worker->readReplies(m_socket);
        });
    }

    // One pass: the replies waiting, then the probe when more than the interval has
    // gone by since the last one (the first pass always probes). While paused
    // neither happens; setPause(false) runs a pass again.
    void pass()
    {
        if (m_worker->isPaused())
            return;
        m_worker->readReplies(m_socket);
        const quint32 interval = m_worker->m_config.probeIntervalMs;
        quint32 since = quint32(platform::tickMs() - m_lastProbe);
        if (!m_probed || since > interval) {
            m_worker->sendProbe(m_socket, m_probe);
            m_lastProbe = platform::tickMs();
            m_probed = true;
            since = 0;
        }
        m_probeTimer.start(int(qMin<quint32>(interval - since + 1, quint32(INT_MAX))));
    }

private:
    desktop_mdns *m_worker;
    QUdpSocket *m_socket;
    const QByteArray m_probe = UdpCommandDatagram::probe();
    QTimer m_probeTimer;
    bool m_probed = false;
    quint32 m_lastProbe = 0;
};

desktop_mdns::desktop_mdns() : desktop_mdns(Config()) {}

desktop_mdns::desktop_mdns(const Config &config) : QThread(nullptr), m_config(config) {}

desktop_mdns::~desktop_mdns()
{
    stop();
}

void desktop_mdns::start()
{
    m_running.storeRelaxed(1);
    QThread::start(QThread::InheritPriority);
}

void desktop_mdns::stop()
{
    m_running.storeRelaxed(0);
    quit(); // also before the loop has begun: it then returns at once
    wait();
    // Lists still queued (their receiver may be gone) are not left behind.
    PostedDeviceLists::revokeAll(this);
}

void desktop_mdns::setPause(bool paused)
{
    m_paused.storeRelaxed(paused ? 1 : 0);
    if (paused)
        return;
    // What came in meanwhile is read now, and a probe that fell due goes out.
    QMutexLocker lock(&m_loopMutex);
    if (m_loop)
        QMetaObject::invokeMethod(m_loop, [loop = m_loop] { loop->pass(); }, Qt::QueuedConnection);
}

void desktop_mdns::fillProbe(char *datagram)
{
    const QByteArray probe = UdpCommandDatagram::probe();
    memcpy(datagram, probe.constData(), size_t(probe.size()));
}

void desktop_mdns::run()
{
    QUdpSocket socket;
    // Shared so that other programs on this PC can listen on the same port.
    if (!socket.bind(m_config.bindAddress, m_config.bindPort,
                     QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint)) {
        QLOG_DEBUG() << "discovery bind failed:" << socket.errorString();
    }
    DiscoveryLoop loop(this, &socket);
    {
        QMutexLocker lock(&m_loopMutex);
        m_loop = &loop;
    }
    loop.pass();
    if (m_running.loadRelaxed())
        exec();
    QMutexLocker lock(&m_loopMutex);
    m_loop = nullptr;
}

void desktop_mdns::readReplies(QUdpSocket *socket)
{
    auto list = std::make_unique<DiscoveredDeviceList>();
    for (int read = 0; read < m_config.maxRepliesPerPass && socket->hasPendingDatagrams(); ++read) {
        const qint64 size = socket->pendingDatagramSize();
        QByteArray payload(int(qMax<qint64>(size, 0)), '\0');
        QHostAddress sender;
        const qint64 got = socket->readDatagram(payload.data(), payload.size(), &sender);
        if (got < 0)
            break;
        payload.truncate(int(got));
        QString address;
        if (!DiscoveryReply::senderIPv4(sender, &address)) {
            QLOG_PEER_DEBUG(sender.toString(), "discovery datagrams dropped")
                << "discovery datagram dropped from" << sender.toString() << ": not an IPv4 sender";
            continue;
        }
        DiscoveredDevice device;
        QString reason;
        if (DiscoveryReply::parse(payload, address, &device, &reason))
            list->append(device);
        else
            // Any host may answer the probe as often as it likes.
            QLOG_PEER_DEBUG(address, "discovery datagrams dropped")
                << "discovery datagram dropped from" << address << ":" << reason;
    }
    if (!list->isEmpty()) {
        PostedDeviceLists::post(this, list.get());
        emit notifyResults(list.release());
    }
}

void desktop_mdns::sendProbe(QUdpSocket *socket, const QByteArray &probe)
{
    if (DiscoveryTargets::hasOverride()) {
        const auto targets = DiscoveryTargets::overrideTargets();
        for (const DiscoveryTarget &t : targets) {
            socket->writeDatagram(probe, t.address, t.port);
            socket->flush();
        }
        return;
    }
    socket->writeDatagram(probe, QHostAddress(QHostAddress::Broadcast), m_config.probePort);
    socket->flush();
    broadcastToInterfaces(socket, probe.constData(), probe.size());
}

void desktop_mdns::broadcastToInterfaces(QUdpSocket *socket, const char *datagram, int length)
{
    const auto broadcasts = DiscoveryTargets::interfaceBroadcasts();
    for (const QHostAddress &b : broadcasts) {
        socket->writeDatagram(datagram, length, b, m_config.probePort);
        socket->flush();
    }
}
