#pragma once
// The virtual camera's end of the camera stream: fits every picture into a 1280x720
// I420 frame (portrait pictures centred between black borders) and hands it to the
// camera. Without a picture for 15 s while packets arrive it shows the no-camera
// picture and asks for the stream again.

#include "receiving/media/ipicturesink.h"

#include <QAtomicInt>

#include <functional>
#include <vector>

class VirtualCameraSink : public IPictureSink
{
public:
    static constexpr int Width = 1280;
    static constexpr int Height = 720;
    static constexpr quint32 NoPictureMs = 15000;

    // requestStream: asks the sender for the camera stream again (the stage's thread).
    explicit VirtualCameraSink(std::function<void()> requestStream);

    void open() override;
    void push(bool decoded, const av::VideoFrame &picture) override;
    // The no-picture window starts again (any thread).
    void reset();
    void loadNoCameraPicture();

private:
    void handOver(const char *errorText);
    void ensureBlocks(bool withScaled);

    std::function<void()> requestStream;
    std::vector<unsigned char> output;
    std::vector<unsigned char> scaled;
    QAtomicInt pictureSinceReset{0};
    QAtomicInteger<quint32> checkTime{0};
};
