/*
 * Fills in the fixed 12-byte packet header; the caller must provide that much writable space.
 */
#include "sender/audio/audiopacketheader.h"

#include <QtEndian>

void AudioPacketHeader::write(uchar *out, quint16 sequence, quint32 tickMs)
{
    out[0] = 0x80;
    out[1] = 0x60;
    qToBigEndian(sequence, out + 2);
    qToBigEndian(tickMs, out + 4);
    out[8] = 0x01;
    out[9] = 0x00;
    out[10] = 0x00;
    out[11] = 0x00;
}
