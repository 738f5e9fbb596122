#include "receiving/media/decoderthread.h"

decoderThread::decoderThread(QObject *parent)
    : H264Stage(5, 10, "AirPlay reset codec parameter", parent)
    , display([this](const av::VideoFrame &picture) { emit RenderFrame(picture); })
{
    setSink(&display);
}

// The stage's thread ends before the sink it feeds.
decoderThread::~decoderThread() { stop(); }
