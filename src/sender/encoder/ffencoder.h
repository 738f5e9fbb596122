#pragma once
#include "sender/encoder/iscreenencoder.h"

#include "sender/encoder/i420conversion.h"

#include <QSize>

#include <memory>
#include <vector>

struct SwsContext;
struct x264_param_t;
struct x264_t;
struct x264_nal_t;

// Software H.264 encoder: libx264. BGRA -> YUV 4:2:0 with libyuv into a picture
// kept from frame to frame, where only what changed is converted again (rows that
// stayed the same are cheap for x264 too); with libswscale when the picture has to
// be scaled. Tuned for latency (superfast, zerolatency, no B-frames, one reference,
// slice threads).
//
// It sets libx264 up exactly as libavcodec's libx264 encoder does for the codec
// context of these settings (the same parameters, the same stream byte for byte), but
// talks to libx264 itself: libavcodec brings some hundred shared libraries (its other
// codecs') into the process, over 12 MB resident while casting, for nothing a cast
// uses. libavcodec's way of carrying the stream stays: the parameter sets are the
// header, and x264's SEI with its version and settings goes before the first picture.
class FFEncoder : public IScreenEncoder
{
public:
    // The pipeline's encode buffer holds this many bytes; a larger packet is dropped.
    static constexpr int kDefaultOutputCapacity = IScreenEncoder::OutputCapacity;

    explicit FFEncoder(int outputCapacity = kDefaultOutputCapacity);
    ~FFEncoder() override;

    int Init(int width, int height, int qualityFlag, int fps, int bitrate, int maxWidth,
             int maxHeight) override;
    int GetHeader(unsigned char *buffer, int *length) override;
    int Encode(const unsigned char *image, unsigned char *output, int *outLength,
               int keyFrame) override;
    int EncodeChanged(const unsigned char *image, const FrameChange &change,
                      unsigned char *output, int *outLength, int keyFrame) override;
    int GetWidth() override { return m_width; }
    int GetHeight() override { return m_height; }
    int GetEncodeWidth() override { return m_encodeWidth; }
    int GetEncodeHeight() override { return m_encodeHeight; }
    int Close() override;

    // The sizing and rate rules Init applies, on their own.
    static QSize encodedSize(int width, int height, int maxWidth, int maxHeight);
    static int cappedFps(int fps);
    static int chooseBitrate(int bitrate, int width, int height);
    // One of x264's messages (its level, the text without the line break) as a log
    // line: errors as errors, warnings as warnings but for the known remark on the
    // rates Init sets (information), information as debug lines.
    static void logX264Message(int level, const char *text);

    // The parameters the open encoder was made with (null before a successful Init),
    // for inspection.
    const x264_param_t *parameters() const { return m_x264 ? m_params.get() : nullptr; }
    // The YUV picture the last Encode handed to the codec (no planes before Init).
    I420Planes picture() const { return m_planes; }
    // Microseconds the last Encode spent converting the picture to YUV (for the benchmarks).
    qint64 lastConversionUs() const { return m_conversionUs; }

private:
    int writeNals(const x264_nal_t *nals, int count, unsigned char *output, int *outLength);
    bool needsScaling() const { return m_width != m_encodeWidth || m_height != m_encodeHeight; }

    const int m_outputCapacity;
    std::unique_ptr<x264_param_t> m_params;
    x264_t *m_x264 = nullptr;
    std::vector<unsigned char> m_header; // SPS and PPS
    std::vector<unsigned char> m_sei;    // until the first picture carries it
    struct FreePicture
    {
        void operator()(unsigned char *p) const;
    };
    std::unique_ptr<unsigned char, FreePicture> m_pictureBuffer;
    I420Planes m_planes;
    bool m_pictureValid = false; // holds the conversion of the last picture
    qint64 m_pts = 0;
    int m_width = 0;
    int m_height = 0;
    int m_encodeWidth = 0;
    int m_encodeHeight = 0;
    SwsContext *m_scaler = nullptr;
    qint64 m_conversionUs = 0;
};
