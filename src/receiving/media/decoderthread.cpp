#include "receiving/media/decoderthread.h"

#include "receiving/media/h264decoder.h"
#include "shell/logging/qslog.h"

#include <QElapsedTimer>

decoderThread::decoderThread(QObject *parent) : QThread(parent), decoder(new H264Decoder) {}

decoderThread::~decoderThread()
{
    stop();
    delete decoder;
}

void decoderThread::putPacket(const unsigned char *data, int length, int type)
{
    if (type == 256 || type == 512)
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

void decoderThread::setCodecParameter(const unsigned char *data, int length)
{
    drop.storeRelease(5);
    QMutexLocker l(&configLock);
    reopen = true;
    QLOG_DEBUG() << "AirPlay reset codec parameter";
    configuration = (data && length > 0) ? QByteArray(reinterpret_cast<const char *>(data), length) : QByteArray();
}

void decoderThread::stop()
{
    stopFlag.storeRelease(1);
    queue.wakeConsumers();
    wait();
}

void decoderThread::run()
{
    QElapsedTimer clock;
    clock.start();
    while (!stopFlag.loadAcquire()) {
        const qint64 t0 = clock.elapsed();
        // A bounded wait so that stop() is noticed even without packets.
        const av::Packet packet = queue.take(200);
        if (!packet.isValid())
            continue;
        av::VideoFrame picture;
        if (!decoder->decode(packet, &picture))
            continue;
        const qint64 elapsed = clock.elapsed() - t0;
        if (elapsed >= 1 && elapsed <= 9)
            msleep(static_cast<unsigned long>(10 - elapsed));
        const int c = drop.fetchAndSubOrdered(1);
        if (c > 0) {
            QLOG_DEBUG() << "drop frame " << (c - 1);
            continue;
        }
        // Keep the count from running towards overflow on a long stream.
        drop.testAndSetOrdered(c - 1, -1);
        if (picture.width() > 0 && picture.height() > 0)
            emit RenderFrame(picture);
    }
}
