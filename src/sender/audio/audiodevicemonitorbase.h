#pragma once
#include <QString>

#include <functional>

namespace AudioDevMonitorSpace {

// (kind, value, context): kind 2 is a volume notification; value is the master volume
// scalar, or -1.0 when the device is muted.
using AudioVolumeCallback = std::function<void(int kind, float value, void *context)>;

// What a watcher of one playback and one recording device offers.
class AudioDeviceMonitorBase
{
public:
    virtual ~AudioDeviceMonitorBase() = default;
    virtual void setCallback(AudioVolumeCallback callback) = 0;
    virtual bool watchCaptureByIndex(int index) = 0;
    virtual bool watchRenderByName(const QString &name) = 0;
    virtual bool watchRenderByIndex(int index) = 0;
    virtual bool stopCapture() = 0;
    virtual bool stopRender() = 0;
};

} // namespace AudioDevMonitorSpace
