/*
 * Packs and unpacks the command datagrams: screenRequest() puts 26 at byte 0, the length 12 at
 * byte 12 and "getScreenCap" from byte 20, leaving zeros elsewhere.
 */
#include "connect/udpcommanddatagram.h"

#include <QtEndian>

QByteArray UdpCommandDatagram::build(quint32 code, const QByteArray &text)
{
    QByteArray d(Size, '\0');
    const QByteArray t = text.left(MaxText);
    qToBigEndian<quint32>(code, d.data());
    qToBigEndian<quint32>(quint32(t.size()), d.data() + 12);
    memcpy(d.data() + TextOffset, t.constData(), size_t(t.size()));
    return d;
}

QByteArray UdpCommandDatagram::probe()
{
    return build(CodeProbe, QByteArrayLiteral("FindLumbrix"));
}

QByteArray UdpCommandDatagram::screenRequest()
{
    return build(CodeScreenRequest, QByteArrayLiteral("getScreenCap"));
}

quint32 UdpCommandDatagram::code(const QByteArray &datagram)
{
    if (datagram.size() < 4)
        return 0;
    return qFromBigEndian<quint32>(datagram.constData());
}

QByteArray UdpCommandDatagram::text(const QByteArray &datagram)
{
    if (datagram.size() != Size)
        return QByteArray();
    // The stated length is capped before the cast, so a huge one cannot become a negative int,
    // which mid() would take as "up to the end".
    const quint32 len = qFromBigEndian<quint32>(datagram.constData() + 12);
    return datagram.mid(TextOffset, int(qMin<quint32>(len, MaxText)));
}
