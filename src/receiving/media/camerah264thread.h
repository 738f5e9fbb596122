#pragma once
// The camera decoder: decodes the receiver's camera stream (types 512/513),
// fits every picture into a 1280x720 I420 frame (portrait pictures centred
// between black borders) and hands it to the virtual camera. Without a
// picture for 15 s while packets arrive it shows the no-camera picture and
// asks for the stream again.

#include "av/blockingqueue.h"
#include "av/packet.h"

#include <QAtomicInt>
#include <QByteArray>
#include <QMutex>
#include <QThread>

#include <functional>
#include <vector>

class H264Decoder;

class CameraH264Thread : public QThread {
    Q_OBJECT
public:
    explicit CameraH264Thread(QObject *parent = nullptr);
    ~CameraH264Thread() override;

    void putPacket(const unsigned char *data, int length, int type);
    void setCodecParameter(const unsigned char *data, int length);
    void reset();
    void stop();
    void loadNoCameraPicture();
    // Millisecond clock of the no-picture window (tests inject one).
    static void setClockForTesting(std::function<quint32()> clock);

signals:
    void signal_request_byom();

protected:
    void run() override;

private:
    void handOver(const char *errorText);

    av::BlockingQueue<av::Packet> queue{10, 0};
    std::vector<unsigned char> output;
    std::vector<unsigned char> scaled;
    H264Decoder *decoder;
    QMutex configLock;
    QByteArray configuration;
    bool reopen = true;
    QAtomicInt stopFlag{0};
    QAtomicInt pictureSinceReset{0};
    QAtomicInteger<quint32> checkTime{0};
};
