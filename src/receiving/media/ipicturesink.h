#pragma once
#include "av/videoframe.h"

// Where the H.264 stage's pictures go: the views (DisplayPictureSink) or the virtual
// camera (VirtualCameraSink). open and push run in the stage's thread; codecReset in
// the thread that hands the stage its packets.
class IPictureSink
{
public:
    virtual ~IPictureSink() = default;

    // The stage's loop begins.
    virtual void open() {}
    // After every packet: decoded tells whether it gave a picture.
    virtual void push(bool decoded, const av::VideoFrame &picture) = 0;
    // A new codec configuration came.
    virtual void codecReset() {}
};
