#pragma once
#include <QtGlobal>

// The 12 bytes in front of every AAC access unit on the wire: 80 60, the sequence
// number and the send tick (both big-endian), then 01 00 00 00.
struct AudioPacketHeader
{
    static constexpr int kSize = 12;
    static constexpr int kDatagramSize = 2048;
    static constexpr int kMaxPayload = kDatagramSize - kSize; // 2036

    static void write(uchar *out, quint16 sequence, quint32 tickMs);
};
