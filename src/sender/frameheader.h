#pragma once
#include <QByteArray>
#include <QtGlobal>

// Packet types on a video stream.
enum StreamPacketType : quint16 {
    STREAM_TYPE_CONFIG = 256,     // codec configuration (SPS and PPS)
    STREAM_TYPE_FRAME = 257,      // one encoded picture, Annex B
    STREAM_TYPE_SAFE_FRAME = 259, // an encoded picture with its first 16 bytes scrambled
    STREAM_TYPE_CAMERA_CONFIG = 512,
    STREAM_TYPE_CAMERA_FRAME = 513,
};

// The 128-byte little-endian header before every payload of a video stream.
//   0  u32 payload length     4 u16 type     6 u16 zero
//   8  u32 time stamp fraction (2^-32 s)    12 u32 time stamp seconds
//   16 112 zero bytes
struct FrameHeader
{
    static constexpr int Size = 128;

    quint32 length = 0;
    quint16 type = 0;
    quint32 fraction = 0;
    quint32 seconds = 0;

    // Seconds and fraction for a tick count in milliseconds.
    static FrameHeader forTicks(quint32 length, quint16 type, quint32 ticksMs);

    // seconds * 2^32 + fraction.
    quint64 timeStamp() const { return (quint64(seconds) << 32) | fraction; }
    // The time stamp back in milliseconds (rounded down).
    quint64 timeStampMs() const;

    QByteArray toBytes() const;
    void writeTo(unsigned char *out) const; // Size bytes
    // False when fewer than Size bytes are given.
    static bool parse(const char *data, int size, FrameHeader *out);
};

// Safe mode: the first 16 bytes of a frame payload get a position-dependent value
// added (mod 256) and are then permuted; shorter payloads stay as they are.
// unscrambleFrameHead undoes it on the receiving side.
void scrambleFrameHead(unsigned char *data, int length);
void unscrambleFrameHead(unsigned char *data, int length);
