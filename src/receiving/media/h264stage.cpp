/*
 * Passes packets from the thread that calls putPacket to the decoding loop in run through a
 * bounded queue. A configuration packet marks the decoder for re-opening, which putPacket does
 * before it queues that same packet. A derived class calls setSink before start, and stop in its
 * destructor while its sink still exists.
 */
#include "receiving/media/h264stage.h"

#include "receiving/media/h264decoder.h"
#include "receiving/media/ipicturesink.h"
#include "shell/logging/qslog.h"

#include <QElapsedTimer>

H264Stage::H264Stage(int queueSize, int paceMs, const char *resetLog, QObject *parent)
    : QThread(parent), queue(queueSize, 0), decoder(new H264Decoder), paceMs(paceMs), resetLog(resetLog)
{
}

H264Stage::~H264Stage() { stop(); }

void H264Stage::putPacket(const unsigned char *data, int length, int type)
{
    // Done before configLock is taken below, as setCodecParameter locks it itself.
    if (type == 256 || type == 512)
        setCodecParameter(data, length);
    {
        QMutexLocker l(&configLock);
        // reopen starts true, so the first packet opens the decoder even without a configuration.
        // Clearing the queue keeps waiting packets of the old configuration from the re-opened
        // decoder.
        if (reopen) {
            queue.clear();
            decoder->open(reinterpret_cast<const unsigned char *>(configuration.constData()), configuration.size());
            reopen = false;
        }
    }
    queue.put(av::Packet::fromData(data, length));
}

void H264Stage::setCodecParameter(const unsigned char *data, int length)
{
    if (sink)
        sink->codecReset();
    QMutexLocker l(&configLock);
    reopen = true;
    QLOG_DEBUG() << resetLog;
    configuration = (data && length > 0) ? QByteArray(reinterpret_cast<const char *>(data), length) : QByteArray();
}

void H264Stage::stop()
{
    // The flag is set before the wake-up; a consumer woken earlier could find it clear and sleep
    // again.
    stopFlag.storeRelease(1);
    queue.wakeConsumers();
    wait();
}

void H264Stage::run()
{
    if (sink)
        sink->open();
    QElapsedTimer clock;
    clock.start();
    while (!stopFlag.loadAcquire()) {
        const qint64 t0 = clock.elapsed();
        // Sleeps until a packet comes; stop() wakes it.
        const av::Packet packet = queue.takeUnlessStopped(stopFlag);
        if (!packet.isValid())
            continue;
        av::VideoFrame picture;
        const bool decoded = decoder->decode(packet, &picture);
        if (decoded && paceMs > 0) {
            // Waiting for the packet counts too: at a pace of 10, 3 ms of waiting and 2 ms of
            // decoding leave 5 ms to sleep, while 12 ms leave none.
            const qint64 elapsed = clock.elapsed() - t0;
            if (elapsed >= 1 && elapsed < paceMs)
                msleep(static_cast<unsigned long>(paceMs - elapsed));
        }
        if (sink)
            sink->push(decoded, picture);
    }
}
