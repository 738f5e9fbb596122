#pragma once
#include "sender/encoder/iscreenencoder.h"

#include <QSize>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

// Software H.264 encoder: libx264 through libavcodec. BGRA -> YUV 4:2:0 with
// libyuv into a picture kept from frame to frame, where only what changed is
// converted again (rows that stayed the same are cheap for x264 too); with
// libswscale when the picture has to be scaled. Tuned for latency (superfast,
// zerolatency, no B-frames, one reference, slice threads).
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

    // The opened codec context (null before a successful Init), for inspection.
    const AVCodecContext *codecContext() const { return m_context; }
    // The YUV picture the last Encode handed to the codec (null before Init).
    const AVFrame *picture() const { return m_frame; }
    // Microseconds the last Encode spent converting the picture to YUV (for the benchmarks).
    qint64 lastConversionUs() const { return m_conversionUs; }

private:
    int receivePackets(unsigned char *output, int *outLength);
    bool needsScaling() const { return m_width != m_encodeWidth || m_height != m_encodeHeight; }

    const int m_outputCapacity;
    AVCodecContext *m_context = nullptr;
    AVFrame *m_frame = nullptr;
    unsigned char *m_pictureBuffer = nullptr; // owned by m_frame's buffer reference
    bool m_pictureValid = false;              // holds the conversion of the last picture
    AVPacket *m_packet = nullptr;
    int m_width = 0;
    int m_height = 0;
    int m_encodeWidth = 0;
    int m_encodeHeight = 0;
    SwsContext *m_scaler = nullptr;
    qint64 m_conversionUs = 0;
};
