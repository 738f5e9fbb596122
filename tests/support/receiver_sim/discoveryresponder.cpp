#include "receiver_sim/discoveryresponder.h"

#include "receiver_sim/receiversim.h"

#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QStringList>
#include <QtEndian>

namespace receiversim {

DiscoveryResponder::DiscoveryResponder(ReceiverSim *sim, QObject *parent)
    : QObject(parent), m_sim(sim), m_socket(this)
{
    connect(&m_socket, &QUdpSocket::readyRead, this, &DiscoveryResponder::onReadyRead);
}

bool DiscoveryResponder::bind(const QHostAddress &address, quint16 port)
{
    if (!m_socket.bind(address, port, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)) {
        qWarning("receiver-sim: discovery cannot bind %s:%u: %s", qPrintable(address.toString()), port,
                 qPrintable(m_socket.errorString()));
        return false;
    }
    return true;
}

QByteArray DiscoveryResponder::replyText(const QString &name, quint32 feature, const QString &address,
                                         const QString &productType)
{
    // Real receivers' field numbering has no stated base: the name stands in
    // fields 1 and 2 and the feature pair in fields 4, 5 and 6, so a 0-based and
    // a 1-based reader get the same receiver. Address and product type follow.
    const QString pair = QStringLiteral("feature=") + QString::number(feature, 16);
    return QStringList{name, name, QStringLiteral("Lumbrix"), pair, pair, pair, address, productType}
        .join(QLatin1Char(':'))
        .toUtf8();
}

void DiscoveryResponder::onReadyRead()
{
    while (m_socket.hasPendingDatagrams()) {
        const QNetworkDatagram dg = m_socket.receiveDatagram();
        if (m_sim->fault(Channel::Discovery).fault == Fault::RefuseConnections)
            continue;
        handle(dg.data(), dg.senderAddress(), quint16(dg.senderPort()));
    }
}

void DiscoveryResponder::handle(const QByteArray &d, const QHostAddress &from, quint16 fromPort)
{
    const QString peer = QStringLiteral("%1:%2").arg(from.toString()).arg(fromPort);
    m_sim->recorder()->recordRaw(Channel::Discovery, d);
    const uchar *p = reinterpret_cast<const uchar *>(d.constData());
    QString error;
    quint32 code = 0, length = 0;
    QByteArray text;
    if (d.size() != 50) {
        error = QStringLiteral("datagram of %1 bytes instead of 50").arg(d.size());
    } else {
        code = qFromBigEndian<quint32>(p);
        length = qFromBigEndian<quint32>(p + 12);
        bool zero = true;
        for (int i = 4; i < 12; ++i)
            zero = zero && p[i] == 0;
        for (int i = 16; i < 20; ++i)
            zero = zero && p[i] == 0;
        if (!zero)
            error = QStringLiteral("reserved bytes are not zero");
        else if (length > 30)
            error = QStringLiteral("text length %1 exceeds 30").arg(length);
        else {
            text = d.mid(20, int(length));
            for (int i = 20 + int(length); i < 50 && error.isEmpty(); ++i)
                if (p[i] != 0)
                    error = QStringLiteral("bytes after the text are not zero");
        }
    }
    if (!error.isEmpty()) {
        qWarning("receiver-sim: discovery: bad datagram from %s: %s", qPrintable(peer), qPrintable(error));
        m_sim->recorder()->record(Channel::Discovery, QStringLiteral("error"), d.left(64),
                                  {{QStringLiteral("error"), error}}, peer);
        return;
    }
    const QVariantMap fields{{QStringLiteral("code"), code}, {QStringLiteral("text"), QString::fromLatin1(text)}};
    if (code == 0 && text == "FindLumbrix") {
        m_sim->recorder()->record(Channel::Discovery, QStringLiteral("probe"), d, fields, peer);
        const FaultSpec f = m_sim->fault(Channel::Discovery);
        if (f.fault == Fault::Silence)
            return;
        QByteArray out;
        {
            QMutexLocker lock(&m_sim->m_mutex);
            out = m_sim->m_commandReplies.value(QStringLiteral("FindLumbrix"));
        }
        if (out.isEmpty()) {
            const SimIdentity id = m_sim->identity();
            QString own = m_socket.localAddress().toString();
            // Bound to any address: name the interface address on the prober's subnet.
            if (m_socket.localAddress() == QHostAddress(QHostAddress::AnyIPv4)) {
                const QHostAddress v4(from.toIPv4Address());
                for (const QNetworkInterface &ni : QNetworkInterface::allInterfaces())
                    for (const QNetworkAddressEntry &e : ni.addressEntries())
                        if (e.ip().protocol() == QAbstractSocket::IPv4Protocol && e.prefixLength() > 0
                            && v4.isInSubnet(e.ip(), e.prefixLength()))
                            own = e.ip().toString();
            }
            out = replyText(id.name, id.effectiveFeature(), own, id.productType);
        }
        if (f.fault == Fault::MalformedReplies)
            out = QByteArray("Lumbrix\0garbage", 15);
        m_socket.writeDatagram(out, from, fromPort);
        m_sim->recorder()->record(Channel::Discovery, QStringLiteral("reply"), out, {}, peer);
    } else if (code == 26 && text == "getScreenCap") {
        m_sim->recorder()->record(Channel::Discovery, QStringLiteral("screen-request"), d, fields, peer);
    } else {
        qWarning("receiver-sim: discovery: unknown command %u \"%s\" from %s", code, text.constData(),
                 qPrintable(peer));
        m_sim->recorder()->record(Channel::Discovery, QStringLiteral("error"), d, fields, peer);
    }
}

} // namespace receiversim
