#include "av/videoframe.h"

#include "av/ffmpeg.h"

#include <libyuv/convert_argb.h>
#include <libyuv/planar_functions.h>
#include <libyuv/scale.h>
#include <libyuv/scale_argb.h>

#include <limits>

namespace av {

namespace {

std::shared_ptr<AVFrame> makeShared(AVFrame *f)
{
    return std::shared_ptr<AVFrame>(f, [](AVFrame *p) { av_frame_free(&p); });
}

bool convert(const AVFrame *src, int dstW, int dstH, AVPixelFormat dstFmt, uint8_t *const dstData[],
             const int dstLines[])
{
    // One context per converting thread, kept while sizes and formats stay the same:
    // setting one up costs about as much as converting a whole picture.
    struct Cache
    {
        SwsContext *sws = nullptr;
        ~Cache() { sws_freeContext(sws); }
    };
    thread_local Cache cache;
    cache.sws = sws_getCachedContext(cache.sws, src->width, src->height, static_cast<AVPixelFormat>(src->format),
                                     dstW, dstH, dstFmt, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
    if (!cache.sws)
        return false;
    const int rows = sws_scale(cache.sws, src->data, src->linesize, 0, src->height, dstData, dstLines);
    return rows > 0;
}

} // namespace

VideoFrame VideoFrame::fromAVFrame(const AVFrame *frame)
{
    VideoFrame v;
    if (!frame)
        return v;
    AVFrame *ref = av_frame_alloc();
    if (!ref)
        return v;
    if (av_frame_ref(ref, frame) < 0) {
        av_frame_free(&ref);
        return v;
    }
    v.frame_ = makeShared(ref);
    return v;
}

bool VideoFrame::isValid() const
{
    return frame_ && frame_->width > 0 && frame_->height > 0 && frame_->data[0];
}

int VideoFrame::width() const { return frame_ ? frame_->width : 0; }
int VideoFrame::height() const { return frame_ ? frame_->height : 0; }

VideoFrame::PixelFormat VideoFrame::pixelFormat() const
{
    if (!frame_)
        return Format_Invalid;
    switch (frame_->format) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:
        return Format_YUV420P;
    case AV_PIX_FMT_BGRA:
        return Format_RGB32;
    default:
        return Format_Other;
    }
}

int VideoFrame::planeCount() const
{
    if (!frame_)
        return 0;
    int n = 0;
    while (n < AV_NUM_DATA_POINTERS && frame_->data[n])
        ++n;
    return n;
}

const uchar *VideoFrame::constBits(int plane) const
{
    if (!frame_ || plane < 0 || plane >= AV_NUM_DATA_POINTERS)
        return nullptr;
    return frame_->data[plane];
}

int VideoFrame::bytesPerLine(int plane) const
{
    if (!frame_ || plane < 0 || plane >= AV_NUM_DATA_POINTERS)
        return 0;
    return frame_->linesize[plane];
}

VideoFrame VideoFrame::toYUV420P(const QSize &size) const
{
    VideoFrame out;
    if (!isValid() || size.width() <= 0 || size.height() <= 0)
        return out;
    AVFrame *dst = av_frame_alloc();
    if (!dst)
        return out;
    dst->format = AV_PIX_FMT_YUV420P;
    dst->width = size.width();
    dst->height = size.height();
    if (av_frame_get_buffer(dst, 0) < 0 || !convert(frame_.get(), dst->width, dst->height, AV_PIX_FMT_YUV420P,
                                                     dst->data, dst->linesize)) {
        av_frame_free(&dst);
        return out;
    }
    out.frame_ = makeShared(dst);
    return out;
}

QImage VideoFrame::toImage(const QSize &size) const
{
    if (!isValid() || size.width() <= 0 || size.height() <= 0)
        return QImage();
    const AVFrame *f = frame_.get();
    if (size == QSize(f->width, f->height) && convertsToRgb32()) {
        QImage image(size, QImage::Format_RGB32);
        if (image.isNull() || !toRgb32(image.bits(), image.bytesPerLine()))
            return QImage();
        return image;
    }
    // swscale's unscaled vector converters (4:2:0 and 4:2:2 to RGB) work in blocks
    // of 8 pixels: on a tight line they either leave the last columns unwritten or
    // write past the end of the picture. Lines of a whole 64 bytes and 64 bytes of
    // slack after the last one leave every block room.
    const qsizetype lineBytes = (qsizetype(size.width()) * 4 + 63) & ~qsizetype(63);
    if (size.height() > (std::numeric_limits<int>::max() - 64) / lineBytes)
        return QImage(); // larger than a QImage may be
    auto *buffer = static_cast<uchar *>(av_malloc(size_t(lineBytes * size.height() + 64)));
    if (!buffer)
        return QImage();
    QImage image(buffer, size.width(), size.height(), lineBytes, QImage::Format_RGB32, av_free, buffer);
    if (image.isNull()) {
        av_free(buffer);
        return QImage();
    }
    uint8_t *data[4] = {buffer, nullptr, nullptr, nullptr};
    int lines[4] = {int(lineBytes), 0, 0, 0};
    // Format_RGB32 is B, G, R, X in memory on little-endian hosts.
    if (!convert(frame_.get(), size.width(), size.height(), AV_PIX_FMT_BGRA, data, lines))
        return QImage();
    return image;
}

bool VideoFrame::convertsToRgb32() const
{
    if (!isValid())
        return false;
    const int format = frame_->format;
    return format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_BGRA;
}

bool VideoFrame::toRgb32(uchar *dst, qsizetype bytesPerLine, const QSize &size, std::vector<uchar> *scratch) const
{
    if (!dst || !convertsToRgb32() || size.width() <= 0 || size.height() <= 0
        || bytesPerLine < qsizetype(size.width()) * 4 || bytesPerLine > std::numeric_limits<int>::max())
        return false;
    const AVFrame *f = frame_.get();
    const int dstStride = static_cast<int>(bytesPerLine);
    const bool scaled = size != QSize(f->width, f->height);
    if (f->format == AV_PIX_FMT_BGRA) {
        const int rc = scaled ? libyuv::ARGBScale(f->data[0], f->linesize[0], f->width, f->height, dst, dstStride,
                                                  size.width(), size.height(), libyuv::kFilterBilinear)
                              : libyuv::ARGBCopy(f->data[0], f->linesize[0], dst, dstStride, f->width, f->height);
        if (rc != 0)
            return false;
        // Opaque, whatever the picture's alpha said: the destination may be a
        // premultiplied back buffer.
        for (int y = 0; y < size.height(); ++y) {
            auto *row = reinterpret_cast<quint32 *>(dst + qsizetype(y) * bytesPerLine);
            for (int x = 0; x < size.width(); ++x)
                row[x] |= 0xff000000u;
        }
        return true;
    }
    const uint8_t *planes[3] = {f->data[0], f->data[1], f->data[2]};
    int strides[3] = {f->linesize[0], f->linesize[1], f->linesize[2]};
    if (scaled) {
        // Scaled as 4:2:0 first: half the bytes of scaling the 32-bit picture.
        if (!scratch)
            return false;
        const int w = size.width(), h = size.height(), cw = (w + 1) / 2, ch = (h + 1) / 2;
        const size_t luma = size_t(w) * size_t(h), chroma = size_t(cw) * size_t(ch);
        if (scratch->size() != luma + 2 * chroma)
            scratch->assign(luma + 2 * chroma, 0);
        uint8_t *y = scratch->data(), *u = y + luma, *v = u + chroma;
        if (libyuv::I420Scale(f->data[0], f->linesize[0], f->data[1], f->linesize[1], f->data[2], f->linesize[2],
                              f->width, f->height, y, w, u, cw, v, cw, w, h, libyuv::kFilterBilinear)
            != 0)
            return false;
        planes[0] = y;
        planes[1] = u;
        planes[2] = v;
        strides[0] = w;
        strides[1] = strides[2] = cw;
    }
    // libyuv's converter is the quicker one. ARGB there is B, G, R, A in memory, as
    // Format_RGB32; the matrix (BT.601, video or full range) is swscale's.
    const auto toArgb = f->format == AV_PIX_FMT_YUVJ420P ? libyuv::J420ToARGB : libyuv::I420ToARGB;
    return toArgb(planes[0], strides[0], planes[1], strides[1], planes[2], strides[2], dst, dstStride, size.width(),
                  size.height())
        == 0;
}

} // namespace av
