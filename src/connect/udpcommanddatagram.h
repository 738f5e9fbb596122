#pragma once
#include <QByteArray>
#include <QtGlobal>

// The fixed 50-byte command datagram sent to a receiver's UDP port 48689:
// u32 code, 8 reserved bytes, u32 text length, 4 reserved bytes, 30 bytes of
// text padded with zeros. Integers are big-endian.
class UdpCommandDatagram
{
public:
    static constexpr int Size = 50;
    static constexpr int TextOffset = 20;
    static constexpr int MaxText = Size - TextOffset;
    static constexpr quint16 Port = 48689;

    static constexpr quint32 CodeProbe = 0;
    static constexpr quint32 CodeScreenRequest = 26;

    // Text longer than 30 bytes is cut to fit.
    static QByteArray build(quint32 code, const QByteArray &text);
    static QByteArray probe();         // 0, "FindLumbrix"
    static QByteArray screenRequest(); // 26, "getScreenCap"

    static quint32 code(const QByteArray &datagram);
    static QByteArray text(const QByteArray &datagram);
};
