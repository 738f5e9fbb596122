/*
 * Keeps one virtual camera device open and passes frames to it. open initialises the camera API
 * and picks a device, setBuffer then hands frames over, and close sends a black frame before
 * shutting the API down. The opened flag, kept under the lock, decides whether a frame or a close
 * reaches the API.
 */
#include "receiving/media/cameramanager.h"

#include "platform/vcamera/vcamera.h"
#include "receiving/media/i420.h"
#include "shell/logging/qslog.h"

#include <new>

CameraManager::CameraManager() = default;

bool CameraManager::isOpened()
{
    QMutexLocker l(&lock);
    return opened != 0;
}

int CameraManager::open()
{
    QMutexLocker l(&lock);
    if (opened) {
        QLOG_DEBUG() << "Camera is opened";
        return 0;
    }
    if (CameraInit() < 0) {
        QLOG_DEBUG() << "Camera init failed";
        return -1;
    }
    if (chooseDevice() < 0) {
        QLOG_DEBUG() << "Camera choose device failed";
        return -2;
    }
    QLOG_DEBUG() << "Camera init success";
    opened = 1;
    return 0;
}

// open calls this with the lock held, so it takes no lock itself: a QMutex is not recursive by
// default.
int CameraManager::chooseDevice()
{
    const int n = GetNumDevices();
    QLOG_DEBUG() << "Camera device count" << n;
    if (n <= 0)
        return -1;
    for (int i = 0; i < n; ++i) {
        char path[256] = {0};
        char name[256] = {0};
        GetDevicePath(i, path, sizeof path);
        GetDeviceFriendlyName(i, name, sizeof name);
        QLOG_DEBUG() << "Camera path" << i << path << name;
        const QByteArray p(path), f(name);
        // The first device that passes all three tests decides the result; if SetDevice refuses
        // it, later ones are not tried.
        if (p.contains(vcamera::kCaptureCategory) && p.contains("camera") && f.contains("Raru Vizedid")) {
            if (SetDevice(path) == 1) {
                QLOG_DEBUG() << "choose camera success!!!";
                return 0;
            }
            return -1;
        }
    }
    return -1;
}

int CameraManager::close()
{
    QMutexLocker l(&lock);
    if (!opened)
        return 0;
    // A failed allocation gives null here, so only the black frame is skipped and the device still
    // closes.
    unsigned char *black = new (std::nothrow) unsigned char[vcamera::kBufferBytes];
    if (black) {
        fillBlackI420(black, vcamera::kWidth, vcamera::kHeight);
        SetBuffer(black, vcamera::kWidth * 3, vcamera::kWidth, vcamera::kHeight, 1);
        delete[] black;
    }
    CameraUnInit();
    opened = 0;
    return 0;
}

int CameraManager::setBuffer(const unsigned char *data, int stride, int width, int height, int i420)
{
    QMutexLocker l(&lock);
    // A frame that comes while the camera is closed is dropped and reported as 0, like success.
    if (!opened || !data)
        return 0;
    return SetBuffer(data, stride, width, height, i420) < 0 ? -3 : 0;
}
