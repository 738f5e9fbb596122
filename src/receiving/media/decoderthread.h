#pragma once
// The mirror decoder: queues the receiver's screen packets (5 at most; a full
// queue holds back the mirror-data thread), decodes them in its own thread,
// discards the first five pictures after every codec configuration and
// emits the rest, paced to about one per 10 ms.

#include "av/blockingqueue.h"
#include "av/packet.h"
#include "av/videoframe.h"

#include <QAtomicInt>
#include <QByteArray>
#include <QMutex>
#include <QThread>

class H264Decoder;

class decoderThread : public QThread {
    Q_OBJECT
public:
    explicit decoderThread(QObject *parent = nullptr);
    ~decoderThread() override;

    void putPacket(const unsigned char *data, int length, int type);
    void setCodecParameter(const unsigned char *data, int length);
    void stop();
    int queued() const { return queue.size(); }
    int dropCount() const { return drop.loadAcquire(); }

signals:
    void RenderFrame(const av::VideoFrame &frame);

protected:
    void run() override;

private:
    av::BlockingQueue<av::Packet> queue{5, 0};
    H264Decoder *decoder;
    QMutex configLock; // configuration is written and read in the mirror-data thread; guards stop() too
    QByteArray configuration;
    bool reopen = true;
    QAtomicInt stopFlag{0};
    QAtomicInt drop{5};
};
