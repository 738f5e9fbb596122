#pragma once
// The receiving side's H.264 stage: queues a stream's packets (a full queue holds
// back the thread that hands them over), re-opens the decoder on every codec
// configuration (types 256 and 512) and decodes in its own thread, handing each
// result to its picture sink. The mirror and the camera stream each have one.

#include "av/blockingqueue.h"
#include "av/packet.h"

#include <QAtomicInt>
#include <QByteArray>
#include <QMutex>
#include <QThread>

#include <memory>

class H264Decoder;
class IPictureSink;

class H264Stage : public QThread {
    Q_OBJECT
public:
    // queueSize: packets held at most; paceMs: a decoded picture is held back until
    // that long after its packet was asked for (0: not at all); resetLog: the line
    // logged on a new codec configuration.
    H264Stage(int queueSize, int paceMs, const char *resetLog, QObject *parent = nullptr);
    ~H264Stage() override;

    void putPacket(const unsigned char *data, int length, int type);
    void setCodecParameter(const unsigned char *data, int length);
    void stop();
    int queued() const { return queue.size(); }

protected:
    // Before start; the sink outlives the stage's thread (the owner stops it first).
    void setSink(IPictureSink *sink) { this->sink = sink; }
    void run() override;

private:
    av::BlockingQueue<av::Packet> queue;
    std::unique_ptr<H264Decoder> decoder;
    IPictureSink *sink = nullptr;
    const int paceMs;
    const char *const resetLog;
    QMutex configLock; // configuration is written and read in the packets' thread; guards the re-open
    QByteArray configuration;
    bool reopen = true;
    QAtomicInt stopFlag{0};
};
