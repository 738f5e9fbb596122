#pragma once
// The views' end of the mirror stream: discards the first five pictures after every
// codec configuration (the decoder's first pictures of a stream may still be
// incomplete) and delivers the rest.

#include "receiving/media/ipicturesink.h"

#include <QAtomicInt>

#include <functional>

class DisplayPictureSink : public IPictureSink
{
public:
    static constexpr int DroppedAfterReset = 5;

    explicit DisplayPictureSink(std::function<void(const av::VideoFrame &)> deliver);

    void push(bool decoded, const av::VideoFrame &picture) override;
    void codecReset() override { drop.storeRelease(DroppedAfterReset); }
    int dropCount() const { return drop.loadAcquire(); }

private:
    std::function<void(const av::VideoFrame &)> deliver;
    QAtomicInt drop{DroppedAfterReset};
};
