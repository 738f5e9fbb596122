#pragma once
// The process-wide virtual camera: opens the device whose friendly name
// contains "Raru Vizedid", feeds it frames from the camera decoder and closes
// it with a black frame. One lock around every call into the camera API.

#include <QMutex>
#include <QObject>

template <typename T>
class VSingletonTemp {
public:
    static T *instance()
    {
        static T object;
        return &object;
    }
};

class CameraManager : public QObject, public VSingletonTemp<CameraManager> {
    Q_OBJECT
public:
    CameraManager();
    int open();
    int close();
    int setBuffer(const unsigned char *data, int stride, int width, int height, int i420);
    int chooseDevice();
    bool isOpened();

private:
    QMutex lock;
    int opened = 0;
};
