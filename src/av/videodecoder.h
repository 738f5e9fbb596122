#pragma once
// H.264 decoding on libavcodec's send/receive interface, opened with a codec
// context its owner describes (start size, flags, threads, extradata).

#include "av/packet.h"
#include "av/videoframe.h"

#include <QByteArray>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace av {

struct DecoderSettings {
    int width = 1920;   // start size only; the stream's parameter sets decide
    int height = 1080;
    bool lowDelay = true;
    bool fast = true;
    int threads = 0;    // 0: one per CPU
    QByteArray extradata;
};

class VideoDecoder {
public:
    VideoDecoder();
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder &) = delete;
    VideoDecoder &operator=(const VideoDecoder &) = delete;

    // Closes a decoder that was open and opens it again with these settings.
    bool open(const DecoderSettings &settings);
    void close();
    bool isOpen() const { return ctx_ != nullptr; }

    // Sends the packet and fetches a picture; true exactly when one came out.
    bool decode(const Packet &packet);
    // The picture of the last successful decode.
    VideoFrame frame() const { return frame_; }

private:
    AVCodecContext *ctx_ = nullptr;
    AVPacket *pkt_ = nullptr;
    AVFrame *decoded_ = nullptr;
    VideoFrame frame_;
};

int cpuCount();

} // namespace av
