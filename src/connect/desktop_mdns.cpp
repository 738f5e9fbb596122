#include "connect/desktop_mdns.h"

#include "connect/discoveryreply.h"
#include "connect/discoverytargets.h"
#include "connect/posteddevicelists.h"
#include "connect/udpcommanddatagram.h"
#include "platform/tick.h"
#include "shell/logging/qslog.h"

#include <QUdpSocket>

#include <cstring>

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
    wait();
    // Lists still queued (their receiver may be gone) are not left behind.
    PostedDeviceLists::revokeAll(this);
}

void desktop_mdns::setPause(bool paused)
{
    m_paused.storeRelaxed(paused ? 1 : 0);
}

void desktop_mdns::fillProbe(char *datagram)
{
    const QByteArray probe = UdpCommandDatagram::probe();
    memcpy(datagram, probe.constData(), size_t(probe.size()));
}

void desktop_mdns::run()
{
    const QByteArray probe = UdpCommandDatagram::probe();
    QUdpSocket socket;
    // Shared so that other programs on this PC can listen on the same port.
    if (!socket.bind(m_config.bindAddress, m_config.bindPort,
                     QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint)) {
        QLOG_DEBUG() << "discovery bind failed:" << socket.errorString();
    }

    bool probed = false;
    quint32 lastProbe = 0;
    while (m_running.loadRelaxed()) {
        if (m_paused.loadRelaxed()) {
            QThread::msleep(20);
            continue;
        }
        readReplies(&socket);
        const quint32 now = platform::tickMs();
        if (!probed || quint32(now - lastProbe) > m_config.probeIntervalMs) {
            sendProbe(&socket, probe);
            lastProbe = platform::tickMs();
            probed = true;
        } else {
            QThread::msleep(100);
        }
    }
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
            QLOG_DEBUG() << "discovery datagram dropped from" << sender.toString() << ": not an IPv4 sender";
            continue;
        }
        DiscoveredDevice device;
        QString reason;
        if (DiscoveryReply::parse(payload, address, &device, &reason))
            list->append(device);
        else
            QLOG_DEBUG() << "discovery datagram dropped from" << address << ":" << reason;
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
