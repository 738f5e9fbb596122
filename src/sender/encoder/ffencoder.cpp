#include "sender/encoder/ffencoder.h"

#include "platform/proc/processes.h"
#include "sender/encoder/i420conversion.h"
#include "shell/logging/qslog.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "av/ffmpeg.h"

extern "C" {
#include <x264.h>
}

namespace {
constexpr int kMaxFps = 20;
constexpr int kGopSeconds = 43200;
// The YUV picture that libyuv and swscale fill: aligned lines keep them on their
// vector paths, and the slack past the end leaves them room.
constexpr int PictureAlign = 64;
constexpr size_t PicturePadding = 64;

int alignedUp(int value)
{
    return (value + PictureAlign - 1) / PictureAlign * PictureAlign;
}

// x264's messages, from whichever of its threads, into the client's log (see
// FFEncoder::logX264Message).
void logX264(void *, int level, const char *format, va_list arguments)
{
    char text[1024];
    std::vsnprintf(text, sizeof text, format, arguments);
    for (size_t end = std::strlen(text); end > 0 && (text[end - 1] == '\n' || text[end - 1] == ' '); --end)
        text[end - 1] = '\0';
    FFEncoder::logX264Message(level, text);
}
} // namespace

void FFEncoder::logX264Message(int level, const char *text)
{
    // x264's answer to the rates Init gives it (a peak below the average rate): it
    // encodes at a constant rate, which is what those rates mean. Said on every cast,
    // it is information, not a warning.
    static const char kConstantRate[] = "max bitrate less than average bitrate, assuming CBR";
    if (level <= X264_LOG_ERROR)
        QLOG_ERROR() << "libx264:" << text;
    else if (level == X264_LOG_WARNING && std::strcmp(text, kConstantRate) == 0)
        QLOG_INFO() << "libx264:" << text;
    else if (level == X264_LOG_WARNING)
        QLOG_WARN() << "libx264:" << text;
    else
        QLOG_DEBUG() << "libx264:" << text;
}

void FFEncoder::FreePicture::operator()(unsigned char *p) const
{
    std::free(p);
}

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

    // x264 asks for huge pages on every large buffer, also on its slice threads'
    // output buffers of which a cast uses a few kilobytes: about 18 MB of 2 MB pages
    // held for nothing in a 1080p cast.
    platform::avoidHugePages();

    const int rate = cappedFps(fps);
    const int bits = chooseBitrate(bitrate, width, height);
    const int maxRate = qualityFlag ? int(bits * 1.0) : int(bits * 0.7);
    const int bufferSize = qualityFlag ? int(bits * 1.0) : int(bits * 0.5);

    // What libavcodec's libx264 encoder makes of the codec context the client gave
    // it: the preset and tune, then the context's values where they are set.
    m_params.reset(new x264_param_t);
    x264_param_t &p = *m_params;
    if (x264_param_default_preset(&p, "superfast", "zerolatency") < 0) {
        QLOG_ERROR() << "FFEncoder::Init: libx264 knows no preset superfast, tune zerolatency";
        Close();
        return -1;
    }
    p.pf_log = logX264;
    p.p_log_private = nullptr;
    p.i_log_level = X264_LOG_INFO;
    p.i_csp = X264_CSP_I420;
    p.i_bitdepth = 8;
    p.rc.i_bitrate = bits / 1000;
    p.rc.i_rc_method = X264_RC_ABR;
    p.rc.i_vbv_buffer_size = bufferSize / 1000;
    p.rc.i_vbv_max_bitrate = maxRate / 1000;
    p.rc.b_stat_write = 0;
    p.i_keyint_max = rate * kGopSeconds;
    p.i_bframe = 0;
    p.rc.f_qblur = 0.5f;
    p.rc.f_qcompress = qualityFlag ? 1.0f : 0.5f;
    p.i_frame_reference = 1;
    p.i_keyint_min = rate;
    p.i_width = m_encodeWidth;
    p.i_height = m_encodeHeight;
    p.vui.i_sar_width = 0; // the context's unknown aspect ratio, 0/1
    p.vui.i_sar_height = 1;
    p.i_timebase_num = 1;
    p.i_timebase_den = rate;
    p.i_fps_num = rate;
    p.i_fps_den = 1;
    p.analyse.b_psnr = 0;
    // Slice threads, one per processor this process may run on.
    p.i_threads = platform::availableProcessors();
    p.b_sliced_threads = 1;
    p.b_interlaced = 0;
    p.b_open_gop = 0;
    p.i_slice_count = 0;
    // The parameter sets once, in the header, not before every key frame.
    p.b_repeat_headers = 0;

    m_x264 = x264_encoder_open(&p);
    if (!m_x264) {
        QLOG_ERROR() << "FFEncoder::Init: cannot open libx264";
        Close();
        return -1;
    }
    x264_nal_t *nals = nullptr;
    int count = 0;
    if (x264_encoder_headers(m_x264, &nals, &count) < 0) {
        QLOG_ERROR() << "FFEncoder::Init: libx264 gave no parameter sets";
        Close();
        return -1;
    }
    for (int i = 0; i < count; ++i) {
        std::vector<unsigned char> &to = nals[i].i_type == NAL_SEI ? m_sei : m_header;
        to.insert(to.end(), nals[i].p_payload, nals[i].p_payload + nals[i].i_payload);
    }

    const int lumaStride = alignedUp(m_encodeWidth);
    const int chromaStride = alignedUp((m_encodeWidth + 1) / 2);
    const size_t lumaSize = size_t(lumaStride) * size_t(m_encodeHeight);
    const size_t chromaSize = size_t(chromaStride) * size_t((m_encodeHeight + 1) / 2);
    const size_t pictureSize = lumaSize + 2 * chromaSize + PicturePadding;
    void *memory = nullptr;
    if (posix_memalign(&memory, PictureAlign, pictureSize) != 0 || !memory) {
        QLOG_ERROR() << "FFEncoder::Init: no picture memory";
        Close();
        return -1;
    }
    std::memset(memory, 0, pictureSize);
    m_pictureBuffer.reset(static_cast<unsigned char *>(memory));
    unsigned char *const base = m_pictureBuffer.get();
    m_planes = I420Planes{base, base + lumaSize, base + lumaSize + chromaSize, lumaStride, chromaStride, chromaStride};
    m_pts = 0;

    if (needsScaling()) {
        m_scaler = sws_getContext(m_width, m_height, AV_PIX_FMT_BGRA, m_encodeWidth, m_encodeHeight,
                                  AV_PIX_FMT_YUV420P, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
        if (!m_scaler) {
            QLOG_ERROR() << "FFEncoder::Init: no scaler";
            Close();
            return -1;
        }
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
    if (!buffer || !m_x264 || m_header.empty())
        return 0;
    if (m_header.size() > size_t(std::max(capacity, 0))) {
        QLOG_ERROR() << "codec configuration of" << int(m_header.size()) << "bytes does not fit" << capacity;
        return 0;
    }
    std::memcpy(buffer, m_header.data(), m_header.size());
    *length = int(m_header.size());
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
    if (!m_x264 || !m_pictureBuffer || (needsScaling() && !m_scaler)) {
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
        uint8_t *const dst[4] = {m_planes.y, m_planes.u, m_planes.v, nullptr};
        const int dstStride[4] = {m_planes.yStride, m_planes.uStride, m_planes.vStride, 0};
        sws_scale(m_scaler, srcSlices, srcStride, 0, m_height, dst, dstStride);
    } else {
        // A picture never converted (just opened) has nothing to build a change on.
        convertBgraToI420(image, m_width * 4, QSize(m_width, m_height),
                          m_pictureValid ? change : FrameChange::everything(), m_planes);
    }
    m_pictureValid = true;
    m_conversionUs = converting.nsecsElapsed() / 1000;

    x264_picture_t in;
    x264_picture_init(&in);
    in.img.i_csp = X264_CSP_I420;
    in.img.i_plane = 3;
    in.img.plane[0] = m_planes.y;
    in.img.plane[1] = m_planes.u;
    in.img.plane[2] = m_planes.v;
    in.img.i_stride[0] = m_planes.yStride;
    in.img.i_stride[1] = m_planes.uStride;
    in.img.i_stride[2] = m_planes.vStride;
    in.i_pts = ++m_pts;
    if (keyFrame) {
        // An IDR picture: the GOP is closed.
        in.i_type = X264_TYPE_KEYFRAME;
        QLOG_DEBUG() << "requestKeyFrame !!!";
    } else {
        in.i_type = X264_TYPE_AUTO;
    }

    x264_nal_t *nals = nullptr;
    int count = 0;
    x264_picture_t out;
    if (x264_encoder_encode(m_x264, &nals, &count, &in, &out) < 0) {
        QLOG_ERROR() << "FFEncoder::Encode: libx264 failed to encode the picture";
        return -1;
    }
    return writeNals(nals, count, output, outLength);
}

int FFEncoder::writeNals(const x264_nal_t *nals, int count, unsigned char *output, int *outLength)
{
    // With zerolatency one picture gives one access unit, the first behind x264's SEI.
    if (count <= 0)
        return 0;
    size_t size = m_sei.size();
    for (int i = 0; i < count; ++i)
        size += size_t(nals[i].i_payload);
    // The SEI goes with the first picture, also when that one is dropped.
    std::vector<unsigned char> sei;
    sei.swap(m_sei);
    if (size > size_t(std::max(m_outputCapacity, 0))) {
        QLOG_ERROR() << QString::asprintf("Frame too large for buffer (size: %d needed: %d)\n", m_outputCapacity,
                                          int(std::min<size_t>(size, INT32_MAX)));
        return 0;
    }
    unsigned char *to = output;
    if (!sei.empty()) {
        std::memcpy(to, sei.data(), sei.size());
        to += sei.size();
    }
    for (int i = 0; i < count; ++i) {
        std::memcpy(to, nals[i].p_payload, size_t(nals[i].i_payload));
        to += nals[i].i_payload;
    }
    *outLength = int(to - output);
    return 0;
}

int FFEncoder::Close()
{
    if (m_scaler) {
        sws_freeContext(m_scaler);
        m_scaler = nullptr;
    }
    if (m_x264) {
        x264_encoder_close(m_x264);
        m_x264 = nullptr;
    }
    m_params.reset();
    std::vector<unsigned char>().swap(m_header);
    std::vector<unsigned char>().swap(m_sei);
    m_pictureBuffer.reset();
    m_planes = I420Planes();
    m_pictureValid = false;
    return 0;
}
