#pragma once
#include "platform/audio/audiobackend.h"

#include <QElapsedTimer>
#include <QRecursiveMutex>

#include <map>
#include <memory>

namespace platform {

// A sound server in memory, for tests that need devices PulseAudio cannot give: a
// 5.1 device, a device that refuses float loopback, several "real" devices, the
// family's virtual device under any of its names. Notifications run synchronously in
// the thread that changed the state. Loopback packets are what the test queued with
// pushLoopback(), else a sine tone paced by the wall clock in 10 ms packets.
class SimulatedAudioBackend : public AudioBackend
{
public:
    SimulatedAudioBackend();
    ~SimulatedAudioBackend() override;

    // Test controls.
    void addEndpoint(AudioFlow flow, const QString &id, const QString &name,
                     const AudioSampleFormat &mix = {48000, 2, AudioSampleKind::Float32}, bool makeDefault = false);
    void removeEndpoint(AudioFlow flow, const QString &id);
    // The device accepts only 16-bit loopback (a float request fails as unsupported).
    void setRefusesFloat(const QString &id, bool refuses);
    void setLoopbackFollowsDeviceVolume(bool follows);
    // Queues one packet, in the stream's format, for the device's loopback.
    void pushLoopback(const QString &id, const QByteArray &packet);
    // A steady tone in every channel while nothing is queued (frequency 0: none).
    void setLoopbackTone(const QString &id, double frequency, double amplitude);
    // Makes open loopback streams of the device report a broken stream.
    void breakLoopback(const QString &id);
    // Frames handed out by loopback streams of the device so far.
    qint64 loopbackFramesDelivered(const QString &id) const;
    int openLoopbackCount() const;
    // How often setDefaultEndpoint was called, in order.
    QStringList defaultHistory() const;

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
    bool loopbackFollowsDeviceVolume() const override;
    int watchVolume(AudioFlow flow, const QString &id, AudioVolumeListener listener) override;
    void unwatchVolume(int token) override;
    bool addVirtualSink(const QString &id, const QString &description) override;

    struct Device;

private:
    friend class SimulatedLoopbackStream;
    Device *findLocked(AudioFlow flow, const QString &id) const;
    void notifyLocked(AudioFlow flow, const Device &d);

    mutable QRecursiveMutex m_mutex;
    QList<std::shared_ptr<Device>> m_devices[2];
    QString m_default[2];
    QStringList m_defaultHistory;
    bool m_follows = false;
    int m_openStreams = 0;
    struct Watch
    {
        AudioFlow flow;
        QString id;
        AudioVolumeListener listener;
    };
    std::map<int, Watch> m_watches;
    int m_nextToken = 1;
};

} // namespace platform
