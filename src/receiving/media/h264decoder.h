#pragma once
// The H.264 decoder both decoder threads use: a codec context filled here
// (start size 1920x1080, low delay, fast, threads on every CPU) with the
// latest codec configuration as extradata. One lock serialises a re-open
// (mirror-data thread) against a decode and its picture fetch.

#include "av/packet.h"
#include "av/videodecoder.h"
#include "av/videoframe.h"

#include <QMutex>
#include <QObject>

class H264Decoder : public QObject {
    Q_OBJECT
public:
    explicit H264Decoder(QObject *parent = nullptr);
    ~H264Decoder() override;

    bool open(const unsigned char *config, int length);
    void close();
    // True when the decoder is open and the packet yields a picture; the
    // picture is fetched under the same lock hold.
    bool decode(const av::Packet &packet, av::VideoFrame *picture = nullptr);
    bool decode(const unsigned char *data, int length);
    av::VideoFrame frame();

private:
    av::VideoDecoder decoder;
    QMutex lock;
};
