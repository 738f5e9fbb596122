/*
 * Turns H.264 packets into pictures with libavcodec. open() builds the codec context plus one
 * packet and one frame that decode() reuses from call to call; close() releases them and the last
 * picture. Until open() has succeeded, decode() returns false.
 */
#include "av/videodecoder.h"

#include "av/ffmpeg.h"

#include <cstring>

namespace av {

int cpuCount() { return av_cpu_count(); }

VideoDecoder::VideoDecoder() = default;

VideoDecoder::~VideoDecoder() { close(); }

bool VideoDecoder::open(const DecoderSettings &s)
{
    close();
    const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (!codec)
        return false;
    AVCodecContext *ctx = avcodec_alloc_context3(codec);
    if (!ctx)
        return false;
    ctx->codec_type = AVMEDIA_TYPE_VIDEO;
    ctx->codec_id = AV_CODEC_ID_H264;
    ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    ctx->width = s.width;
    ctx->height = s.height;
    if (s.fast)
        ctx->flags2 |= AV_CODEC_FLAG2_FAST;
    if (s.lowDelay)
        ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
    ctx->thread_count = s.threads > 0 ? s.threads : av_cpu_count();
    ctx->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    if (!s.extradata.isEmpty()) {
        // The context owns this buffer and frees it with itself. The zeroed padding is for readers
        // that run past the end; extradata_size leaves it out.
        ctx->extradata = static_cast<uint8_t *>(av_mallocz(s.extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!ctx->extradata) {
            avcodec_free_context(&ctx);
            return false;
        }
        memcpy(ctx->extradata, s.extradata.constData(), s.extradata.size());
        ctx->extradata_size = s.extradata.size();
    }
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
        avcodec_free_context(&ctx);
        return false;
    }
    pkt_ = av_packet_alloc();
    decoded_ = av_frame_alloc();
    if (!pkt_ || !decoded_) {
        avcodec_free_context(&ctx);
        av_packet_free(&pkt_);
        av_frame_free(&decoded_);
        return false;
    }
    // Set last, so isOpen() is true only once packet and frame exist too.
    ctx_ = ctx;
    return true;
}

void VideoDecoder::close()
{
    // These calls accept null and reset the pointers, so closing twice is harmless.
    avcodec_free_context(&ctx_);
    av_packet_free(&pkt_);
    av_frame_free(&decoded_);
    frame_ = VideoFrame();
}

bool VideoDecoder::decode(const Packet &packet)
{
    if (!ctx_ || !packet.isValid())
        return false;
    // An empty packet is not sent, since libavcodec would take it as the end of the stream;
    // waiting pictures are still fetched.
    if (packet.size() > 0) {
        // The decoder may read past the end: padded copy.
        if (av_new_packet(pkt_, packet.size()) < 0)
            return false;
        memcpy(pkt_->data, packet.data().constData(), packet.size());
        const int sent = avcodec_send_packet(ctx_, pkt_);
        av_packet_unref(pkt_);
        if (sent < 0 && sent != AVERROR(EAGAIN))
            return false;
    }
    bool got = false;
    // Keep only the newest picture; with low delay there is normally one.
    while (avcodec_receive_frame(ctx_, decoded_) == 0) {
        if (decoded_->width > 0 && decoded_->height > 0) {
            // Takes its own reference, so the unref below leaves frame_ intact.
            frame_ = VideoFrame::fromAVFrame(decoded_);
            got = frame_.isValid();
        }
        av_frame_unref(decoded_);
    }
    return got;
}

} // namespace av
