#pragma once
#include <QByteArray>
#include <QList>

// Builds a multicast-DNS response as a receiver announces itself: header,
// the first name as labels, then a record tail that may carry the marker.
inline QByteArray mdnsResponse(const QList<QByteArray> &labels, const QByteArray &tail, quint16 flags = 0x8400)
{
    QByteArray d;
    d.append(char(0)).append(char(0));
    d.append(char(flags >> 8)).append(char(flags & 0xFF));
    d.append(QByteArray("\x00\x00\x00\x01\x00\x00\x00\x00", 8));
    for (const QByteArray &l : labels) {
        d.append(char(l.size()));
        d.append(l);
    }
    d.append(char(0));
    d.append(QByteArray("\x00\x10\x80\x01\x00\x00\x11\x94", 8));
    d.append(char(tail.size() >> 8)).append(char(tail.size() & 0xFF));
    d.append(tail);
    return d;
}

inline QByteArray raopAnnouncement(const QByteArray &instance, const QByteArray &marker)
{
    return mdnsResponse({instance, "_raop", "_tcp", "local"}, QByteArray("\x0bmk=") + marker);
}
