/*
 * Writes one DNS response front to back: a 12-byte header, then a single TXT record named after
 * the service instance, with numbers in network byte order.
 */
#include "receiver_sim/mdnsannouncement.h"

#include <QtEndian>

namespace receiversim {

static void putU16(QByteArray &b, quint16 v)
{
    b.append(char(v >> 8));
    b.append(char(v & 0xff));
}

static void putU32(QByteArray &b, quint32 v)
{
    putU16(b, quint16(v >> 16));
    putU16(b, quint16(v & 0xffff));
}

// A length byte comes first: "_tcp" becomes 04 5F 74 63 70. DNS allows 63 bytes at most, as the
// length byte's top two bits have another use.
static void putLabel(QByteArray &b, const QByteArray &label)
{
    const QByteArray l = label.left(63);
    b.append(char(l.size()));
    b.append(l);
}

// The length must fit in one byte, hence the cut at 255.
static void putString(QByteArray &b, const QByteArray &s)
{
    const QByteArray t = s.left(255);
    b.append(char(t.size()));
    b.append(t);
}

QByteArray buildMdnsAnnouncement(const QString &instanceId, const QString &receiverName,
                                 const QByteArray &familyMarker)
{
    QByteArray b;
    putU16(b, 0);      // id
    putU16(b, 0x8400); // response, authoritative
    putU16(b, 0);      // questions
    putU16(b, 1);      // answers
    putU16(b, 0);      // authority
    putU16(b, 0);      // additional
    putLabel(b, (instanceId + QLatin1Char('@') + receiverName).toUtf8());
    putLabel(b, "_raop");
    putLabel(b, "_tcp");
    putLabel(b, "local");
    // The zero-length root label ends the name.
    b.append('\0');
    putU16(b, 16);     // TXT
    putU16(b, 0x8001); // cache flush, IN
    putU32(b, 4500);
    // Built apart from the packet because its length has to be written before it.
    QByteArray txt;
    putString(txt, "fm=" + familyMarker);
    putString(txt, "am=ReceiverSim");
    putU16(b, quint16(txt.size()));
    b.append(txt);
    return b;
}

} // namespace receiversim
