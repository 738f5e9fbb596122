#pragma once
#include "platform/audio/audiobackend.h"

#include <map>
#include <memory>

struct pa_threaded_mainloop;
struct pa_context;

namespace platform {

// PulseAudio through its threaded main loop. Playback devices are sinks, recording
// devices are sources other than monitors; a loopback records a sink's monitor.
// Connects on first use and again after the server went away.
class PulseAudioBackend : public AudioBackend
{
public:
    PulseAudioBackend();
    ~PulseAudioBackend() override;

    bool isAvailable() override;
    QList<AudioEndpoint> endpoints(AudioFlow flow) override;
    QString defaultEndpoint(AudioFlow flow) override;
    bool setDefaultEndpoint(AudioFlow flow, const QString &id) override;
    bool isMuted(AudioFlow flow, const QString &id, bool *muted) override;
    bool setMuted(AudioFlow flow, const QString &id, bool muted) override;
    bool volume(AudioFlow flow, const QString &id, float *scalar) override;
    bool setVolume(AudioFlow flow, const QString &id, float scalar) override;
    bool mixFormat(const QString &id, AudioSampleFormat *format) override;
    std::unique_ptr<AudioLoopbackStream> openLoopback(const QString &id, const AudioSampleFormat &format,
                                                      AudioError *error) override;
    bool loopbackFollowsDeviceVolume() const override { return true; }
    int watchVolume(AudioFlow flow, const QString &id, AudioVolumeListener listener) override;
    void unwatchVolume(int token) override;
    bool addVirtualSink(const QString &id, const QString &description) override;

    struct DeviceState;
    struct Watch
    {
        AudioFlow flow;
        QString id;
        AudioVolumeListener listener;
        bool known = false;
        bool muted = false;
        float volume = 0.0f;
    };

private:
    friend class PulseLoopbackStream;
    friend struct PulseCallbacks;

    // All of these expect the main loop lock to be held.
    bool ensureConnectedLocked();
    bool deviceLocked(AudioFlow flow, const QString &id, DeviceState *out);
    // One device's state, taking the loop lock itself; false from the loop thread.
    bool deviceState(AudioFlow flow, const QString &id, DeviceState *out);
    void onDeviceChangedLocked(AudioFlow flow, const DeviceState &state);
    bool inLoopThread() const;

    pa_threaded_mainloop *m_loop = nullptr;
    pa_context *m_context = nullptr;
    std::map<int, Watch> m_watches; // guarded by the main loop lock
    int m_nextToken = 1;
    bool m_saidUnreachable = false; // the server's outage is in the log; under the loop lock
};

} // namespace platform
