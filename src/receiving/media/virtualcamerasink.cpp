#include "receiving/media/virtualcamerasink.h"

#include "platform/tick.h"
#include "receiving/media/cameramanager.h"
#include "receiving/media/i420.h"
#include "receiving/receivingresources.h"
#include "shell/logging/qslog.h"

#include <QImage>

#include "av/ffmpeg.h"

#include <cstring>

namespace {

constexpr int kW = VirtualCameraSink::Width;
constexpr int kH = VirtualCameraSink::Height;
constexpr int kFrameBytes = kW * kH * 3; // room for 3 bytes per pixel

// Copies a converted picture's planes into a contiguous I420 block.
void packPlanes(const av::VideoFrame &f, unsigned char *dst)
{
    const int w = f.width(), h = f.height();
    unsigned char *out = dst;
    for (int r = 0; r < h; ++r, out += w)
        memcpy(out, f.constBits(0) + size_t(r) * f.bytesPerLine(0), size_t(w));
    for (int p = 1; p < 3; ++p)
        for (int r = 0; r < h / 2; ++r, out += w / 2)
            memcpy(out, f.constBits(p) + size_t(r) * f.bytesPerLine(p), size_t(w / 2));
}

} // namespace

VirtualCameraSink::VirtualCameraSink(std::function<void()> requestStream)
    : requestStream(std::move(requestStream))
{
    ReceivingResources::ensureLoaded();
}

// The frame blocks (2.7 MB each) are taken when the camera stream first needs them:
// most runs never receive one, and a zeroed block counts fully towards the resident
// memory from the moment it is filled.
void VirtualCameraSink::ensureBlocks(bool withScaled)
{
    if (output.empty())
        output.assign(kFrameBytes, 0);
    if (withScaled && scaled.empty())
        scaled.assign(kFrameBytes, 0);
}

void VirtualCameraSink::open() { checkTime.storeRelease(platform::tickMs()); }

void VirtualCameraSink::reset()
{
    pictureSinceReset.storeRelease(0);
    checkTime.storeRelease(platform::tickMs());
    QLOG_DEBUG() << "update CameraH264Thread Timer";
}

void VirtualCameraSink::handOver(const char *errorText)
{
    if (CameraManager::instance()->setBuffer(output.data(), kW * 3, kW, kH, 1) < 0)
        QLOG_ERROR() << errorText;
}

void VirtualCameraSink::loadNoCameraPicture()
{
    QImage image(QStringLiteral(":res/res/no_camera.png"));
    if (image.isNull()) {
        QLOG_ERROR() << "load camera image error";
        return;
    }
    ensureBlocks(false);
    image = image.scaled(kW, kH, Qt::IgnoreAspectRatio, Qt::FastTransformation).convertToFormat(QImage::Format_ARGB32);
    SwsContext *sws = sws_getContext(kW, kH, AV_PIX_FMT_BGRA, kW, kH, AV_PIX_FMT_YUV420P, SWS_FAST_BILINEAR, nullptr,
                                     nullptr, nullptr);
    if (!sws)
        return;
    const uint8_t *src[4] = {image.constBits(), nullptr, nullptr, nullptr};
    const int srcLines[4] = {static_cast<int>(image.bytesPerLine()), 0, 0, 0};
    uint8_t *dst[4] = {output.data(), output.data() + kW * kH, output.data() + kW * kH * 5 / 4, nullptr};
    const int dstLines[4] = {kW, kW / 2, kW / 2, 0};
    sws_scale(sws, src, srcLines, 0, kH, dst, dstLines);
    sws_freeContext(sws);
}

void VirtualCameraSink::push(bool decoded, const av::VideoFrame &picture)
{
    ensureBlocks(false);
    // The tick wraps at 2^32: the difference is taken unsigned. The next window
    // starts when this one ran out, not after the picture is loaded and the
    // stream asked for again, which take their own time.
    const quint32 now = platform::tickMs();
    if (quint32(now - checkTime.loadAcquire()) >= NoPictureMs) {
        checkTime.storeRelease(now);
        if (!pictureSinceReset.loadAcquire()) {
            loadNoCameraPicture();
            handOver("Camera input no_camera error!!!");
            if (requestStream)
                requestStream();
        }
    }
    if (!decoded)
        return;
    pictureSinceReset.storeRelease(1);
    const int w = picture.width(), h = picture.height();
    if (w <= 0 || h <= 0)
        return;
    if (w < h) {
        const int cw = w * kH / h;
        const av::VideoFrame conv = picture.toYUV420P(QSize(cw, kH));
        if (!conv.isValid())
            return;
        ensureBlocks(true);
        fillBlackI420(output.data(), kW, kH);
        packPlanes(conv, scaled.data());
        centreI420(scaled.data(), cw, kH, output.data(), kW, kH);
    } else {
        const av::VideoFrame conv = picture.toYUV420P(QSize(kW, kH));
        if (!conv.isValid())
            return;
        packPlanes(conv, output.data());
    }
    handOver("Camera input data error!!!");
}
