#include "receiver_sim/h264decoder.h"

#include "av/videoframe.h"

#include <QtDebug>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace receiversim {

H264Decoder::H264Decoder()
{
    const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (!codec) {
        qWarning("receiver-sim: no H.264 decoder in libavcodec");
        return;
    }
    m_ctx = avcodec_alloc_context3(codec);
    m_ctx->thread_count = 1;
    if (avcodec_open2(m_ctx, codec, nullptr) < 0) {
        qWarning("receiver-sim: cannot open the H.264 decoder");
        avcodec_free_context(&m_ctx);
        return;
    }
    m_frame = av_frame_alloc();
    m_packet = av_packet_alloc();
}

H264Decoder::~H264Decoder()
{
    av_packet_free(&m_packet);
    av_frame_free(&m_frame);
    avcodec_free_context(&m_ctx);
}

int H264Decoder::decode(const QByteArray &annexB)
{
    if (!m_ctx || annexB.isEmpty())
        return m_ctx ? 0 : -1;
    if (av_new_packet(m_packet, annexB.size()) < 0)
        return -1;
    memcpy(m_packet->data, annexB.constData(), size_t(annexB.size()));
    int ret = avcodec_send_packet(m_ctx, m_packet);
    av_packet_unref(m_packet);
    if (ret < 0 && ret != AVERROR(EAGAIN))
        return -1;
    int pictures = 0;
    while (true) {
        ret = avcodec_receive_frame(m_ctx, m_frame);
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            break;
        if (ret < 0)
            return pictures ? pictures : -1;
        ++pictures;
        takePicture();
        av_frame_unref(m_frame);
    }
    return pictures;
}

void H264Decoder::takePicture()
{
    m_lastSize = QSize(m_frame->width, m_frame->height);
    if (!m_convert || m_frame->width <= 0 || m_frame->height <= 0)
        return;
    // Converted as the client converts: a tight image is no destination for
    // swscale's unscaled converters, which write in blocks of 8 pixels.
    const QImage img = av::VideoFrame::fromAVFrame(m_frame).toImage(m_lastSize);
    if (img.isNull())
        return;
    m_last = img;
}

} // namespace receiversim
