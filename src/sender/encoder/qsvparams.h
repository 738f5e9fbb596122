#pragma once
// The Quick Sync encoder's choices, as pure functions of the picture, the receiver's
// box and the runtime's answers.

#include <QByteArray>
#include <QSize>
#include <QtGlobal>

namespace qsv {

constexpr quint32 kFourccRgb4 = 0x34424752; // 'R','G','B','4'
constexpr quint32 kFourccNv12 = 0x3231564E; // 'N','V','1','2'

// Which session the probe opened.
enum class ProbePath { Modern, Legacy, Fallback };
// Runtime versions known to misbehave on a path.
bool versionSupported(ProbePath path, int major, int minor);

struct EncoderChoice
{
    QSize encoded;
    int bitrate = 0;       // bit/s
    quint16 targetKbps = 0; // clamped to the field, never wrapped
    int inputMode = 0;     // 1: BGRA straight in; 0: converted to YUV 4:2:0 first
    quint32 fourcc = kFourccNv12;
};
// Encoded size, bit rate and input mode for a source picture.
EncoderChoice chooseEncoder(int width, int height, int fps, int bitrate, int maxWidth, int maxHeight);

// Frame geometry of the encoder's input for a FourCC.
struct FrameLayout
{
    int cropW = 0, cropH = 0, width = 0, height = 0;
    int chromaFormat = 1;
};
FrameLayout encoderFrameLayout(const QSize &encoded, quint32 fourcc);

enum class InputPath { Direct, SoftwareConversion, Vpp };
InputPath chooseInputPath(quint32 acceptedFourcc, const QSize &encoded);

constexpr int alignUp(int v, int a) { return (v + a - 1) / a * a; }

// Copies one access unit of the runtime's bitstream into the caller's output buffer
// of IScreenEncoder::OutputCapacity bytes. Returns 0 with *outLength set, or a
// negative status when it does not fit (nothing copied, *outLength 0).
int copyAccessUnit(const unsigned char *data, quint32 length, unsigned char *output, int *outLength);

// Stores SPS then PPS as the codec header. Returns 0, or a negative status (nothing
// stored, *headerLength 0) when either set is missing or both do not fit capacity.
int storeHeader(const unsigned char *sps, int spsLength, const unsigned char *pps, int ppsLength,
                unsigned char *header, int capacity, int *headerLength);

// The text the status printer writes for a status.
QByteArray statusMessage(int status, const char *source, int line);

} // namespace qsv
