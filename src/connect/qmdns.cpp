/*
 * Listens passively for multicast DNS announcements and reports receivers by address and name. Two
 * UDP sockets, one per IP version, feed onReadyRead(), which drains them and passes the datagrams
 * to examine(). That sorts them by the flags word: queries go to readQuery(), which does nothing
 * while no host name is set, responses to readResponse(). A response must hold the family marker
 * and a name that nameText() and receiverName() can extract before hostNameFound is emitted.
 */
#include "connect/qmdns.h"

#include "connect/discoveryreply.h"
#include "shell/logging/peerlograte.h"
#include "shell/logging/qslog.h"

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QUdpSocket>
#include <QtEndian>

namespace {
// A DNS header takes 12 bytes and byte 12 is the first label's length, so the name's text starts
// at 13.
constexpr int NameOffset = 13;

// Returns a socket even when the bind fails, so m_v4 and m_v6 are not null after construction;
// isBoundV4() and isBoundV6() tell the outcome.
QUdpSocket *openSocket(QObject *parent, const QHostAddress &bind, quint16 port, const QHostAddress &group)
{
    auto *s = new QUdpSocket(parent);
    // Sharing lets this bind beside a system mDNS service on the same port. Qt joins a group only
    // on a bound socket, hence the order.
    if (s->bind(bind, port, QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint)) {
        if (!s->joinMulticastGroup(group))
            QLOG_DEBUG() << "mdns: cannot join" << group.toString() << s->errorString();
    } else {
        QLOG_DEBUG() << "mdns: bind failed on" << bind.toString() << port << s->errorString();
    }
    return s;
}
} // namespace

QByteArray qMDNS::defaultFamilyMarker()
{
    return QByteArrayLiteral(PC_MDNS_FAMILY_MARKER);
}

// The lock keeps two first callers from each making a listener. The first call must come from the
// application object's thread, as Qt wants parent and child in one thread.
qMDNS *qMDNS::instance()
{
    static QMutex mutex;
    static qMDNS *listener = nullptr;
    QMutexLocker lock(&mutex);
    if (!listener)
        listener = new qMDNS(Config(), QCoreApplication::instance());
    return listener;
}

qMDNS::qMDNS(const Config &config, QObject *parent) : QObject(parent), m_config(config)
{
    m_v4 = openSocket(this, m_config.bindV4, m_config.port, m_config.groupV4);
    connect(m_v4, &QUdpSocket::readyRead, this, &qMDNS::onReadyRead);
    m_v6 = openSocket(this, m_config.bindV6, m_config.port, m_config.groupV6);
    connect(m_v6, &QUdpSocket::readyRead, this, &qMDNS::onReadyRead);
}

qMDNS::~qMDNS() = default;

bool qMDNS::isBoundV4() const
{
    return m_v4->state() == QAbstractSocket::BoundState;
}

bool qMDNS::isBoundV6() const
{
    return m_v6->state() == QAbstractSocket::BoundState;
}

quint16 qMDNS::portV4() const
{
    return m_v4->localPort();
}

quint16 qMDNS::portV6() const
{
    return m_v6->localPort();
}

void qMDNS::setTTL(uint ttl)
{
    m_ttl = ttl;
}

void qMDNS::lookup(QString name)
{
    // Nothing in the client resolves names through this endpoint; the passive
    // listener stays silent on the network.
    QLOG_DEBUG() << "mdns lookup not supported:" << name;
}

// Takes "box" as "box.local" and keeps "box.local" as it is; a name in another domain, such as
// "box.example", is refused and the old name stays.
void qMDNS::setHostName(QString name)
{
    if (name.endsWith(QLatin1String(".local")))
        m_hostName = name;
    else if (!name.contains(QLatin1Char('.')))
        m_hostName = name + QStringLiteral(".local");
    else
        QLOG_WARN() << "Invalid domain name";
}

void qMDNS::onReadyRead()
{
    auto *socket = qobject_cast<QUdpSocket *>(sender());
    const QList<QUdpSocket *> sockets = socket ? QList<QUdpSocket *>{socket} : QList<QUdpSocket *>{m_v4, m_v6};
    for (QUdpSocket *s : sockets) {
        // Every waiting datagram is looked at: a burst of announcements from
        // several receivers must not hide all but the last.
        while (s->hasPendingDatagrams()) {
            QByteArray datagram(int(qMax<qint64>(s->pendingDatagramSize(), 0)), '\0');
            QHostAddress from;
            const qint64 got = s->readDatagram(datagram.data(), datagram.size(), &from);
            if (got < 0)
                break;
            datagram.truncate(int(got));
            examine(datagram, from);
        }
    }
}

void qMDNS::examine(const QByteArray &datagram, QHostAddress &sender)
{
    if (datagram.size() <= NameOffset) {
        QLOG_PEER_DEBUG(sender.toString(), "mDNS packets dropped") << "mdns packet dropped from" << sender.toString() << ": too short," << datagram.size()
                     << "bytes";
        return;
    }
    // The top bit of the flags word marks a response: 0x8400 goes to readResponse(), 0 to
    // readQuery(), and 0x0100 is dropped.
    const quint16 flags = qFromBigEndian<quint16>(datagram.constData() + 2);
    if (flags == 0)
        readQuery(datagram);
    else if (flags >= 0x8000)
        readResponse(datagram, sender);
    else
        QLOG_PEER_DEBUG(sender.toString(), "mDNS packets dropped") << "mdns packet dropped from" << sender.toString() << ": flags" << flags;
}

QString qMDNS::nameText(const QByteArray &datagram)
{
    if (datagram.size() <= NameOffset)
        return QString();
    QByteArray raw = datagram.mid(NameOffset);
    const int zero = raw.indexOf('\0');
    if (zero >= 0)
        raw.truncate(zero);
    QByteArray built;
    built.reserve(raw.size());
    // Walked from the end, because a byte counts as a length only if it equals the number of
    // characters built so far. For "ab", byte 5 and "_raop", five characters stand when byte 5 is
    // reached, giving "ab._raop".
    for (int i = raw.size() - 1; i >= 0; --i) {
        const unsigned char c = static_cast<unsigned char>(raw.at(i));
        if (int(c) == built.size())
            built.prepend('.');
        else
            built.prepend(char(c));
    }
    return QString::fromUtf8(built);
}

QString qMDNS::receiverName(const QString &nameText)
{
    const int a = nameText.indexOf(QLatin1Char('@'));
    const int r = nameText.indexOf(QLatin1String("_raop"));
    // Cleaned as the broadcast replies' names are: the announcement is anyone's text.
    if (a > 0 && a + 1 < r)
        return DiscoveryReply::displayName(nameText.mid(a + 1, r - a - 2));
    return QString();
}

void qMDNS::readQuery(QByteArray data)
{
    // Answered only for our own host name, which is never set: read the
    // question's first name within the datagram and compare.
    if (m_hostName.isEmpty())
        return;
    QByteArray name;
    int pos = 12;
    while (pos < data.size()) {
        const int len = static_cast<unsigned char>(data.at(pos));
        if (len == 0)
            break;
        // Lengths from 0xC0 up are compression pointers, which are not followed; a label running
        // past the end also leaves the query unanswered.
        if (len >= 0xC0 || pos + 1 + len > data.size())
            return;
        if (!name.isEmpty())
            name.append('.');
        name.append(data.mid(pos + 1, len));
        pos += 1 + len;
    }
    QString asked = QString::fromUtf8(name).toLower();
    if (!asked.contains(QLatin1Char('.')))
        asked += QStringLiteral(".local");
    if (asked == m_hostName.toLower())
        sendResponse(qFromBigEndian<quint16>(data.constData()));
}

void qMDNS::sendPacket(QByteArray data)
{
    m_v4->writeDatagram(data, m_config.groupV4, m_config.port);
    m_v6->writeDatagram(data, m_config.groupV6, m_config.port);
}

void qMDNS::readResponse(QByteArray data, QHostAddress &address)
{
    if (data.size() < NameOffset)
        return;
    // An empty marker would be found in any datagram, so it is treated as matching none.
    if (m_config.familyMarker.isEmpty() || !data.contains(m_config.familyMarker)) {
        QLOG_PEER_DEBUG(address.toString(), "mDNS packets dropped") << "mdns response dropped from" << address.toString() << ": not a receiver of the family";
        return;
    }
    const QString name = receiverName(nameText(data));
    if (name.isEmpty()) {
        QLOG_PEER_DEBUG(address.toString(), "mDNS packets dropped") << "mdns response dropped from" << address.toString() << ": no receiver name";
        return;
    }
    bool mapped = false;
    // toIPv4Address() also succeeds for IPv4-mapped IPv6 addresses, so such a sender is reported
    // in plain dotted form, the same as on the IPv4 socket.
    const quint32 v4 = address.toIPv4Address(&mapped);
    const QString ip = mapped ? QHostAddress(v4).toString() : address.toString();
    emit hostNameFound(ip, name);
}

void qMDNS::sendResponse(ushort query_id)
{
    // The client announces nothing of its own.
    Q_UNUSED(query_id);
}
