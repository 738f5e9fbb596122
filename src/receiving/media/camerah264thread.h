#pragma once
// The camera decoder: the H.264 stage for the receiver's camera stream (types
// 512/513, 10 packets queued at most) feeding the virtual camera (VirtualCameraSink:
// 1280x720 I420, the no-camera picture after 15 s without one).

#include "receiving/media/h264stage.h"
#include "receiving/media/virtualcamerasink.h"

class CameraH264Thread : public H264Stage {
    Q_OBJECT
public:
    explicit CameraH264Thread(QObject *parent = nullptr);
    ~CameraH264Thread() override;

    void reset() { camera.reset(); }
    void loadNoCameraPicture() { camera.loadNoCameraPicture(); }

signals:
    void signal_request_byom();

private:
    VirtualCameraSink camera;
};
