/*
 * Builds and reads the fixed header before each stream payload, and scrambles or restores a
 * payload's first 16 bytes. A tick count becomes seconds plus a binary fraction in forTicks,
 * travels through writeTo and parse, and timeStampMs turns it back into milliseconds.
 */
#include "sender/frameheader.h"

#include <QtEndian>

#include <cstring>

FrameHeader FrameHeader::forTicks(quint32 length, quint16 type, quint32 ticksMs)
{
    FrameHeader h;
    h.length = length;
    h.type = type;
    h.seconds = ticksMs / 1000;
    // Microseconds of the current second, scaled to units of 2^-32 s.
    const quint64 micros = quint64(ticksMs % 1000) * 1000;
    // 1500 ms leaves 500000 microseconds, which gives 2^31, half a second. The product needs 64
    // bits, and the quotient stays below 2^32 because micros is below 1000000.
    h.fraction = quint32((micros << 32) / 1000000);
    return h;
}

quint64 FrameHeader::timeStampMs() const
{
    // Rounded to the nearest ms: the fraction was truncated when it was written.
    return quint64(seconds) * 1000 + ((quint64(fraction) * 1000 + (quint64(1) << 31)) >> 32);
}

void FrameHeader::writeTo(unsigned char *out) const
{
    // Clears the bytes no field covers, 6 to 7 and 16 to 127, so stale buffer content is not sent.
    std::memset(out, 0, Size);
    qToLittleEndian<quint32>(length, out);
    qToLittleEndian<quint16>(type, out + 4);
    qToLittleEndian<quint32>(fraction, out + 8);
    qToLittleEndian<quint32>(seconds, out + 12);
}

QByteArray FrameHeader::toBytes() const
{
    QByteArray bytes(Size, '\0');
    writeTo(reinterpret_cast<unsigned char *>(bytes.data()));
    return bytes;
}

bool FrameHeader::parse(const char *data, int size, FrameHeader *out)
{
    if (!data || size < Size || !out)
        return false;
    const auto *p = reinterpret_cast<const unsigned char *>(data);
    out->length = qFromLittleEndian<quint32>(p);
    out->type = qFromLittleEndian<quint16>(p + 4);
    out->fraction = qFromLittleEndian<quint32>(p + 8);
    out->seconds = qFromLittleEndian<quint32>(p + 12);
    return true;
}

namespace {
// Shared with the receivers: what is added to each of the first 16 bytes, and where
// byte i goes afterwards.
const unsigned char kAdd[16] = {0x5a, 0x13, 0xc7, 0x2e, 0x91, 0x68, 0x3d, 0xb4,
                                0x07, 0xe2, 0x4f, 0xa9, 0x76, 0x1b, 0xd0, 0x85};
const int kPlace[16] = {7, 12, 3, 9, 0, 14, 5, 10, 1, 15, 6, 11, 2, 8, 13, 4};
} // namespace

void scrambleFrameHead(unsigned char *data, int length)
{
    if (!data || length < 16)
        return;
    unsigned char mixed[16];
    // The cast drops the carry, so a sum of 0x14A is stored as 0x4A. A separate array is needed
    // because writing in place would overwrite bytes not read yet.
    for (int i = 0; i < 16; ++i)
        mixed[kPlace[i]] = static_cast<unsigned char>(data[i] + kAdd[i]);
    std::memcpy(data, mixed, 16);
}

void unscrambleFrameHead(unsigned char *data, int length)
{
    if (!data || length < 16)
        return;
    unsigned char plain[16];
    // Reads from where byte i was put and subtracts the same value modulo 256, which only works
    // while both sides use identical tables.
    for (int i = 0; i < 16; ++i)
        plain[i] = static_cast<unsigned char>(data[kPlace[i]] - kAdd[i]);
    std::memcpy(data, plain, 16);
}
