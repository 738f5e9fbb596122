#include "sender/encoder/ffencoder.h"

#include "platform/proc/processes.h"
#include "sender/encoder/i420conversion.h"
#include "shell/logging/qslog.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstring>

#include "av/ffmpeg.h"

namespace {
constexpr int kMaxFps = 20;
constexpr int kGopSeconds = 43200;
// The YUV picture that swscale fills: aligned lines keep it on its vector paths,
// and the slack past the end leaves them room.
constexpr int PictureAlign = 64;
constexpr size_t PicturePadding = 64;

QString avError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromLocal8Bit(text);
}
} // namespace

FFEncoder::FFEncoder(int outputCapacity) : m_outputCapacity(outputCapacity) {}

FFEncoder::~FFEncoder()
{
    // The interface leaves Close to the caller; a forgotten one must not leak the codec.
    Close();
}

QSize FFEncoder::encodedSize(int width, int height, int maxWidth, int maxHeight)
{
    int w = width;
    int h = height;
    if (maxWidth >= 1 && maxHeight >= 1
        && qint64(width) * height > qint64(maxWidth) * maxHeight) {
        float factor;
        if (width > height)
            factor = std::max(float(width) / float(maxWidth), float(height) / float(maxHeight));
        else
            factor = std::max(float(width) / float(maxHeight), float(height) / float(maxWidth));
        w = int(float(width) / factor);
        h = int(float(height) / factor);
    }
    return QSize((w + 1) & ~1, (h + 1) & ~1);
}

int FFEncoder::cappedFps(int fps)
{
    return fps > kMaxFps ? kMaxFps : fps;
}

int FFEncoder::chooseBitrate(int bitrate, int width, int height)
{
    if (bitrate >= 1)
        return bitrate;
    const qint64 area = qint64(width) * height;
    if (area <= 1296000)
        return int(float(width) * 5.5f * float(height));
    if (area < 8294400)
        return 5242880;
    return 8388608;
}

int FFEncoder::Init(int width, int height, int qualityFlag, int fps, int bitrate, int maxWidth,
                    int maxHeight)
{
    Close();
    if (width < 1 || height < 1 || fps < 1 || maxWidth < 1 || maxHeight < 1) {
        QLOG_ERROR() << "FFEncoder::Init: bad parameters" << width << height << fps << maxWidth
                     << maxHeight;
        return -1;
    }

    m_width = width;
    m_height = height;
    const QSize encoded = encodedSize(width, height, maxWidth, maxHeight);
    m_encodeWidth = encoded.width();
    m_encodeHeight = encoded.height();

    av_log_set_level(AV_LOG_QUIET);
    // x264 asks for huge pages on every large buffer, also on its slice threads'
    // output buffers of which a cast uses a few kilobytes: about 18 MB of 2 MB pages
    // held for nothing in a 1080p cast.
    platform::avoidHugePages();
    const AVCodec *codec = avcodec_find_encoder_by_name("libx264");
    if (!codec) {
        QLOG_ERROR() << "FFEncoder::Init: encoder libx264 not found";
        Close();
        return -1;
    }
    m_context = avcodec_alloc_context3(codec);
    if (!m_context) {
        QLOG_ERROR() << "FFEncoder::Init: no codec context";
        Close();
        return -1;
    }

    const int rate = cappedFps(fps);
    const int bits = chooseBitrate(bitrate, width, height);

    m_context->width = m_encodeWidth;
    m_context->height = m_encodeHeight;
    m_context->flags2 |= AV_CODEC_FLAG2_FAST;
    m_context->thread_count = av_cpu_count();
    m_context->thread_type = FF_THREAD_SLICE;
    m_context->flags |= AV_CODEC_FLAG_LOW_DELAY | AV_CODEC_FLAG_GLOBAL_HEADER;
    m_context->bit_rate = bits;
    m_context->time_base = AVRational{1, rate};
    m_context->framerate = AVRational{rate, 1};
    m_context->gop_size = rate * kGopSeconds;
    m_context->keyint_min = rate;
    m_context->qblur = 0.5f;
    m_context->qcompress = qualityFlag ? 1.0f : 0.5f;
    m_context->rc_max_rate = qualityFlag ? int(bits * 1.0) : int(bits * 0.7);
    m_context->rc_buffer_size = qualityFlag ? int(bits * 1.0) : int(bits * 0.5);
    m_context->max_b_frames = 0;
    m_context->pix_fmt = AV_PIX_FMT_YUV420P;
    m_context->refs = 1;

    AVDictionary *options = nullptr;
    av_dict_set(&options, "preset", "superfast", 0);
    av_dict_set(&options, "tune", "zerolatency", 0);
    const int opened = avcodec_open2(m_context, codec, &options);
    av_dict_free(&options);
    if (opened < 0) {
        QLOG_ERROR() << "FFEncoder::Init: cannot open libx264:" << avError(opened);
        Close();
        return -1;
    }

    m_frame = av_frame_alloc();
    const int pictureSize =
        av_image_get_buffer_size(AV_PIX_FMT_YUV420P, m_encodeWidth, m_encodeHeight, PictureAlign);
    if (m_frame && pictureSize > 0)
        m_pictureBuffer = static_cast<unsigned char *>(av_mallocz(size_t(pictureSize) + PicturePadding));
    // A counted buffer: the codec takes a reference to the picture instead of a copy of it.
    if (m_frame && m_pictureBuffer) {
        m_frame->buf[0] = av_buffer_create(m_pictureBuffer, size_t(pictureSize) + PicturePadding,
                                           av_buffer_default_free, nullptr, 0);
        if (!m_frame->buf[0])
            av_freep(&m_pictureBuffer);
    }
    if (!m_frame || !m_pictureBuffer) {
        QLOG_ERROR() << "FFEncoder::Init: no picture memory";
        Close();
        return -1;
    }
    m_frame->format = AV_PIX_FMT_YUV420P;
    m_frame->width = m_encodeWidth;
    m_frame->height = m_encodeHeight;
    m_frame->pts = 0;
    av_image_fill_arrays(m_frame->data, m_frame->linesize, m_pictureBuffer, AV_PIX_FMT_YUV420P,
                         m_encodeWidth, m_encodeHeight, PictureAlign);

    m_packet = av_packet_alloc();
    if (needsScaling())
        m_scaler = sws_getContext(m_width, m_height, AV_PIX_FMT_BGRA, m_encodeWidth, m_encodeHeight,
                                  AV_PIX_FMT_YUV420P, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
    if (!m_packet || (needsScaling() && !m_scaler)) {
        QLOG_ERROR() << "FFEncoder::Init: no packet or scaler";
        Close();
        return -1;
    }
    return 0;
}

int FFEncoder::GetHeader(unsigned char *buffer, int *length)
{
    if (!length)
        return 0;
    // *length holds the caller's buffer size; a header that does not fit is not cut.
    const int capacity = *length;
    *length = 0;
    if (!buffer || !m_context || !m_context->extradata || m_context->extradata_size <= 0)
        return 0;
    if (m_context->extradata_size > capacity) {
        QLOG_ERROR() << "codec configuration of" << m_context->extradata_size << "bytes does not fit" << capacity;
        return 0;
    }
    std::memcpy(buffer, m_context->extradata, size_t(m_context->extradata_size));
    *length = m_context->extradata_size;
    return 0;
}

int FFEncoder::Encode(const unsigned char *image, unsigned char *output, int *outLength,
                      int keyFrame)
{
    return EncodeChanged(image, FrameChange::everything(), output, outLength, keyFrame);
}

int FFEncoder::EncodeChanged(const unsigned char *image, const FrameChange &change,
                             unsigned char *output, int *outLength, int keyFrame)
{
    // Nothing of a failed or missing Init is ever used.
    if (!m_context || !m_frame || !m_packet || (needsScaling() && !m_scaler)) {
        QLOG_ERROR() << "FFEncoder::Encode: encoder not open";
        return -1;
    }
    if (!image || !output || !outLength)
        return -1;

    QElapsedTimer converting;
    converting.start();
    if (needsScaling()) {
        const uint8_t *srcSlices[4] = {image, nullptr, nullptr, nullptr};
        const int srcStride[4] = {m_width * 4, 0, 0, 0};
        sws_scale(m_scaler, srcSlices, srcStride, 0, m_height, m_frame->data, m_frame->linesize);
    } else {
        const I420Planes planes{m_frame->data[0],     m_frame->data[1],     m_frame->data[2],
                                m_frame->linesize[0], m_frame->linesize[1], m_frame->linesize[2]};
        // A picture never converted (just opened) has nothing to build a change on.
        convertBgraToI420(image, m_width * 4, QSize(m_width, m_height),
                          m_pictureValid ? change : FrameChange::everything(), planes);
    }
    m_pictureValid = true;
    m_conversionUs = converting.nsecsElapsed() / 1000;

    m_frame->pts += 1;
    if (keyFrame) {
        m_frame->pict_type = AV_PICTURE_TYPE_I;
        QLOG_DEBUG() << "requestKeyFrame !!!";
    } else {
        m_frame->pict_type = AV_PICTURE_TYPE_NONE;
    }

    const int sent = avcodec_send_frame(m_context, m_frame);
    if (sent < 0) {
        QLOG_ERROR() << "FFEncoder::Encode: send_frame failed:" << avError(sent);
        return -1;
    }
    return receivePackets(output, outLength);
}

int FFEncoder::receivePackets(unsigned char *output, int *outLength)
{
    // With zerolatency one frame gives one packet; should libx264 ever hand out
    // more, they belong to the same call and are appended.
    int written = 0;
    bool dropped = false;
    for (;;) {
        const int got = avcodec_receive_packet(m_context, m_packet);
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
            break;
        if (got < 0) {
            QLOG_ERROR() << "FFEncoder::Encode: receive_packet failed:" << avError(got);
            return -1;
        }
        if (m_packet->size > m_outputCapacity - written) {
            QLOG_ERROR() << QString::asprintf("Frame too large for buffer (size: %d needed: %d)\n",
                                              m_outputCapacity, written + m_packet->size);
            dropped = true;
        } else if (!dropped) {
            std::memcpy(output + written, m_packet->data, size_t(m_packet->size));
            written += m_packet->size;
        }
        av_packet_unref(m_packet);
    }
    if (written > 0 && !dropped)
        *outLength = written;
    return 0;
}

int FFEncoder::Close()
{
    if (m_scaler) {
        sws_freeContext(m_scaler);
        m_scaler = nullptr;
    }
    avcodec_free_context(&m_context);
    av_frame_free(&m_frame); // and with it the picture's buffer
    m_pictureBuffer = nullptr;
    m_pictureValid = false;
    av_packet_free(&m_packet);
    return 0;
}
