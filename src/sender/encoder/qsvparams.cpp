/*
 * Works out how a picture is to be encoded and copies the encoder's results into caller buffers.
 * chooseEncoder settles size, bit rate and FourCC, the kind of values encoderFrameLayout turns
 * into frame geometry, while chooseInputPath goes by the FourCC the runtime accepted. Nothing here
 * keeps state between calls. Failures are negative numbers that statusMessage can put into words.
 */
#include "sender/encoder/qsvparams.h"

#include "sender/encoder/iscreenencoder.h"

#include <QByteArray>

#include <cstring>

namespace qsv {

// Version 1.25 is refused on every path, but 1.8, 1.11 and 1.17 only on Legacy, so 1.17 passes on
// Modern.
bool versionSupported(ProbePath path, int major, int minor)
{
    if (major == 1 && minor == 25)
        return false;
    if (path == ProbePath::Legacy && major == 1 && (minor == 8 || minor == 11 || minor == 17))
        return false;
    return true;
}

EncoderChoice chooseEncoder(int width, int height, int fps, int bitrate, int maxWidth, int maxHeight)
{
    EncoderChoice c;
    int w = width, h = height;
    // Areas are compared, in 64 bits so that the products cannot overflow; a limit below 1 turns
    // scaling off. Unless the picture is wider than tall, the two limits swap roles: 2160x3840
    // against 1920x1080 gives factor 2 and so 1080x1920. The larger ratio is taken because the
    // smaller one would leave a side outside the box.
    if (maxWidth >= 1 && maxHeight >= 1 && qint64(width) * height > qint64(maxWidth) * maxHeight) {
        float factor;
        if (width > height)
            factor = qMax(float(width) / float(maxWidth), float(height) / float(maxHeight));
        else
            factor = qMax(float(width) / float(maxHeight), float(height) / float(maxWidth));
        w = int(float(width) / factor);
        h = int(float(height) / factor);
    }
    c.encoded = QSize(w, h);

    const qint64 area = qint64(width) * height;
    // The encoded size or the frame rate picks the tier, but the rate itself comes from the source
    // size. 1280x720 gives 921600 * 5.5 = 5068800 bit/s at 30 fps and 7833600 at 60 fps.
    if (fps > 30 || qint64(w) * h > 2073600)
        c.bitrate = area > 1296000 ? 10485760 : int(float(width) * 8.5f * float(height));
    else
        c.bitrate = area > 1296000 ? 5242880 : int(float(width) * 5.5f * float(height));
    if (bitrate >= 1)
        c.bitrate = bitrate;
    // The runtime's field is 16 bits: a larger rate is the field's largest, not its remainder.
    c.targetKbps = quint16(qBound(0, c.bitrate / 1000, 65535));

    // Any scaling rules out direct BGRA input, so a scaled picture goes in as NV12.
    c.inputMode = c.encoded == QSize(width, height) ? 1 : 0;
    c.fourcc = c.inputMode ? kFourccRgb4 : kFourccNv12;
    return c;
}

FrameLayout encoderFrameLayout(const QSize &encoded, quint32 fourcc)
{
    FrameLayout l;
    const bool rgb = fourcc == kFourccRgb4;
    l.chromaFormat = rgb ? 3 : 1;
    // Only RGB4 keeps the exact width as its crop: 1366 is cropped to 1366 in a 1376 wide frame,
    // while NV12 uses 1408 for both.
    l.cropW = rgb ? encoded.width() : alignUp(encoded.width(), 64);
    l.cropH = encoded.height();
    l.width = rgb ? alignUp(encoded.width(), 16) : alignUp(encoded.width(), 64);
    l.height = alignUp(encoded.height(), 16);
    return l;
}

InputPath chooseInputPath(quint32 acceptedFourcc, const QSize &encoded)
{
    if (acceptedFourcc == kFourccRgb4)
        return InputPath::Direct;
    // The limit is inclusive: 2560x1600 is exactly 4096000 and still converts in software.
    if (qint64(encoded.width()) * encoded.height() <= 4096000)
        return InputPath::SoftwareConversion;
    return InputPath::Vpp;
}

QByteArray statusMessage(int status, const char *source, int line)
{
    static const char *const texts[] = {
        "Unknown error",
        "Null pointer.  Check filename/path + permissions?",
        "Unsupported feature/library load error.",
        "Could not allocate memory.",
        "Insufficient IO buffers.",
        "Invalid handle.",
        "Memory lock failure.",
        "Function called before initialization.",
        "Specified object not found.",
        "More input data expected.",
        "More output surfaces expected.",
        "Operation aborted.",
        "HW device lost.",
        "Incompatible video parameters.",
        "Invalid video parameters.",
        "Undefined behavior.",
        "Device operation failure.",
        "More bitstream data expected.",
        "Incompatible audio parameters.",
        "Invalid audio parameters.",
    };
    if (status == 0)
        return QByteArrayLiteral("\n No error.\n");
    // Statuses -1 to -20 index entries 0 to 19, so -5 reads "Insufficient IO buffers."; positive
    // ones and those below -20 are printed as numbers.
    if (status <= -1 && status >= -20) {
        // The first text has a colon before the place.
        const QByteArray text(texts[-status - 1]);
        return QByteArray("\n ") + text + (status == -1 ? ": " : " ") + source + ' ' + QByteArray::number(line) + '\n';
    }
    return QByteArray("\nError code ") + QByteArray::number(status) + ",\t" + source + '\t' + QByteArray::number(line)
           + "\n\n";
}

int copyAccessUnit(const unsigned char *data, quint32 length, unsigned char *output, int *outLength)
{
    // The caller clears *outLength before each call: the buffer's size is the
    // encoder contract's, not what the length holds on the way in.
    *outLength = 0;
    if (length == 0)
        return 0;
    // Compared in 64 bits because a length beyond the int range could turn negative in a narrower
    // cast and pass.
    if (qint64(length) > IScreenEncoder::OutputCapacity)
        return -5; // not enough buffer
    std::memcpy(output, data, length);
    *outLength = int(length);
    return 0;
}

int storeHeader(const unsigned char *sps, int spsLength, const unsigned char *pps, int ppsLength,
                unsigned char *header, int capacity, int *headerLength)
{
    *headerLength = 0;
    if (!sps || !pps || !header || spsLength <= 0 || ppsLength <= 0)
        return -15; // no parameter sets from the runtime: invalid video parameters
    if (spsLength + ppsLength > capacity)
        return -5; // not enough buffer
    std::memcpy(header, sps, size_t(spsLength));
    std::memcpy(header + spsLength, pps, size_t(ppsLength));
    *headerLength = spsLength + ppsLength;
    return 0;
}

} // namespace qsv
