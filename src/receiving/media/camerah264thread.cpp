#include "receiving/media/camerah264thread.h"
#include "receiving/receivingresources.h"

#include "receiving/media/cameramanager.h"
#include "receiving/media/h264decoder.h"
#include "receiving/media/i420.h"
#include "shell/logging/qslog.h"
#include "platform/tick.h"

#include <QImage>

extern "C" {
#include <libswscale/swscale.h>
}

#include <cstring>
#include <mutex>

namespace {

constexpr int kW = 1280;
constexpr int kH = 720;
constexpr int kFrameBytes = kW * kH * 3; // room for 3 bytes per pixel

std::function<quint32()> &clockFn()
{
    static std::function<quint32()> fn;
    return fn;
}

quint32 now()
{
    if (clockFn())
        return clockFn()();
    return static_cast<quint32>(platform::tickMs());
}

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

CameraH264Thread::CameraH264Thread(QObject *parent)
    : QThread(parent), output(kFrameBytes, 0), scaled(kFrameBytes, 0), decoder(new H264Decoder)
{
    ReceivingResources::ensureLoaded();
}

CameraH264Thread::~CameraH264Thread()
{
    stop();
    delete decoder;
}

void CameraH264Thread::setClockForTesting(std::function<quint32()> clock) { clockFn() = std::move(clock); }

void CameraH264Thread::putPacket(const unsigned char *data, int length, int type)
{
    if (type == 512 || type == 256)
        setCodecParameter(data, length);
    {
        QMutexLocker l(&configLock);
        if (reopen) {
            queue.clear();
            decoder->open(reinterpret_cast<const unsigned char *>(configuration.constData()), configuration.size());
            reopen = false;
        }
    }
    queue.put(av::Packet::fromData(data, length));
}

void CameraH264Thread::setCodecParameter(const unsigned char *data, int length)
{
    QMutexLocker l(&configLock);
    reopen = true;
    QLOG_DEBUG() << "CameraH264Thread reset codec parameter";
    configuration = (data && length > 0) ? QByteArray(reinterpret_cast<const char *>(data), length) : QByteArray();
}

void CameraH264Thread::reset()
{
    pictureSinceReset.storeRelease(0);
    checkTime.storeRelease(now());
    QLOG_DEBUG() << "update CameraH264Thread Timer";
}

void CameraH264Thread::stop()
{
    stopFlag.storeRelease(1);
    queue.wakeConsumers();
    wait();
}

void CameraH264Thread::handOver(const char *errorText)
{
    if (CameraManager::instance()->setBuffer(output.data(), kW * 3, kW, kH, 1) < 0)
        QLOG_ERROR() << errorText;
}

void CameraH264Thread::loadNoCameraPicture()
{
    QImage image(QStringLiteral(":res/res/no_camera.png"));
    if (image.isNull()) {
        QLOG_ERROR() << "load camera image error";
        return;
    }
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

void CameraH264Thread::run()
{
    checkTime.storeRelease(now());
    while (!stopFlag.loadAcquire()) {
        const av::Packet packet = queue.take(200);
        if (!packet.isValid())
            continue;
        av::VideoFrame picture;
        const bool decoded = decoder->decode(packet, &picture);
        if (quint32(now() - checkTime.loadAcquire()) >= 15000) {
            if (!pictureSinceReset.loadAcquire()) {
                loadNoCameraPicture();
                handOver("Camera input no_camera error!!!");
                emit signal_request_byom();
            }
            checkTime.storeRelease(now());
        }
        if (!decoded)
            continue;
        pictureSinceReset.storeRelease(1);
        const int w = picture.width(), h = picture.height();
        if (w <= 0 || h <= 0)
            continue;
        if (w < h) {
            const int cw = w * kH / h;
            const av::VideoFrame conv = picture.toYUV420P(QSize(cw, kH));
            if (!conv.isValid())
                continue;
            fillBlackI420(output.data(), kW, kH);
            packPlanes(conv, scaled.data());
            centreI420(scaled.data(), cw, kH, output.data(), kW, kH);
        } else {
            const av::VideoFrame conv = picture.toYUV420P(QSize(kW, kH));
            if (!conv.isValid())
                continue;
            packPlanes(conv, output.data());
        }
        handOver("Camera input data error!!!");
    }
}
