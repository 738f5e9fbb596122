#pragma once
#include "sender/audio/audiodevicemonitorbase.h"

#include "platform/audio/audiobackend.h"

#include <QMutex>

namespace AudioDevMonitorSpace {

// Process-wide watcher of one playback and one recording device's volume and mute.
// Notifications arrive on the sound back-end's thread and reach the callback under the
// monitor's mutex, so clearing the callback waits for a notification in progress and
// none follows afterwards.
class AudioDeviceMonitor : public AudioDeviceMonitorBase
{
public:
    static AudioDeviceMonitor *getInstance();

    void setCallback(AudioVolumeCallback callback) override;
    // The context handed to every callback; read and written under the mutex too.
    void setContext(void *context);
    bool watchCaptureByIndex(int index) override;
    bool watchRenderByName(const QString &name) override;
    bool watchRenderByIndex(int index) override;
    bool stopCapture() override;
    bool stopRender() override;
    // No watched playback device: false; else muted, or its volume is 0.
    bool isRenderMuted();

    ~AudioDeviceMonitor() override;

private:
    AudioDeviceMonitor() = default;
    struct Side
    {
        platform::AudioFlow flow;
        QString id;
        int token = 0;
        platform::AudioBackend *backend = nullptr; // the one that gave the token
    };
    bool watch(Side &side, const platform::AudioEndpoint &endpoint);
    void unwatch(Side &side);
    void notify(bool muted, float volume);

    QMutex m_mutex; // guards the callback and the context
    AudioVolumeCallback m_callback;
    void *m_context = nullptr;

    QMutex m_watchMutex; // guards the two sides; never held while m_mutex is wanted
    Side m_capture{platform::AudioFlow::Capture, {}, 0, nullptr};
    Side m_render{platform::AudioFlow::Playback, {}, 0, nullptr};
};

} // namespace AudioDevMonitorSpace
