#include "receiving/media/camerah264thread.h"

CameraH264Thread::CameraH264Thread(QObject *parent)
    : H264Stage(10, 0, "CameraH264Thread reset codec parameter", parent)
    , camera([this] { emit signal_request_byom(); })
{
    setSink(&camera);
}

// The stage's thread ends before the sink it feeds.
CameraH264Thread::~CameraH264Thread() { stop(); }
