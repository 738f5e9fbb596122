#pragma once
// H.264 Annex B decoding with libavcodec, pictures converted to QImage.

#include <QByteArray>
#include <QImage>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace receiversim {

class H264Decoder {
public:
    H264Decoder();
    ~H264Decoder();
    H264Decoder(const H264Decoder &) = delete;
    H264Decoder &operator=(const H264Decoder &) = delete;

    bool isOpen() const { return m_ctx != nullptr; }
    // Feeds one packet (SPS/PPS or a picture); returns the number of pictures
    // that came out, or -1 when the decoder rejected the data.
    int decode(const QByteArray &annexB);
    QImage lastPicture() const { return m_last; }
    QSize lastSize() const { return m_lastSize; }
    // When false, pictures are counted but not converted (saves time).
    void setConvert(bool on) { m_convert = on; }

private:
    void takePicture();

    AVCodecContext *m_ctx = nullptr;
    AVFrame *m_frame = nullptr;
    AVPacket *m_packet = nullptr;
    QImage m_last;
    QSize m_lastSize;
    bool m_convert = true;
};

} // namespace receiversim
