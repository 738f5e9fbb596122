#pragma once
// The PC's playback and recording devices: which exist, which is the default, their
// mute and volume state with change notifications, and loopback capture of what a
// playback device plays. One small API; PulseAudio serves it on a desktop, the
// simulated back-end in tests that need devices a sound server cannot give.

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace platform {

// Which way the sound goes: to the speakers (sinks) or from the microphones (sources).
enum class AudioFlow { Playback, Capture };

// Sample kinds, numbered like the wave-format tags they stand for.
enum class AudioSampleKind { Int16 = 1, Float32 = 3 };

struct AudioSampleFormat
{
    int sampleRate = 0;
    int channels = 0;
    AudioSampleKind kind = AudioSampleKind::Float32;

    int bitsPerSample() const { return kind == AudioSampleKind::Float32 ? 32 : 16; }
    int bytesPerFrame() const { return channels * bitsPerSample() / 8; }
    bool isValid() const { return sampleRate > 0 && channels > 0; }
    bool operator==(const AudioSampleFormat &o) const
    {
        return sampleRate == o.sampleRate && channels == o.channels && kind == o.kind;
    }
    bool operator!=(const AudioSampleFormat &o) const { return !(*this == o); }
};

struct AudioEndpoint
{
    QString id;   // stable identifier (the sound server's device name)
    QString name; // what the user sees (the device description)
};

enum class AudioError { None, NoServer, NoDevice, UnsupportedFormat, Failed };

// Loopback capture of one playback device. Not thread-safe: one reader thread.
class AudioLoopbackStream
{
public:
    virtual ~AudioLoopbackStream() = default;
    // The format of every packet that read() hands out.
    virtual AudioSampleFormat format() const = 0;
    // Replaces out with the next captured packet (whole frames) and returns its size in
    // bytes; 0 when nothing is pending yet; -1 when the stream broke (device gone).
    virtual int read(QByteArray &out) = 0;
};

// Called on the back-end's own notification thread when a device's mute or volume
// changes. volume is the master scalar 0..1. A listener must not call back into the
// back-end (it runs inside the back-end's event dispatch).
using AudioVolumeListener = std::function<void(bool muted, float volume)>;

class AudioBackend
{
public:
    virtual ~AudioBackend() = default;

    // False when no sound server can be reached.
    virtual bool isAvailable() = 0;
    // Devices of one direction in the server's enumeration order.
    virtual QList<AudioEndpoint> endpoints(AudioFlow flow) = 0;
    // Id of the default device; empty when there is none.
    virtual QString defaultEndpoint(AudioFlow flow) = 0;
    virtual bool setDefaultEndpoint(AudioFlow flow, const QString &id) = 0;

    virtual bool isMuted(AudioFlow flow, const QString &id, bool *muted) = 0;
    virtual bool setMuted(AudioFlow flow, const QString &id, bool muted) = 0;
    virtual bool volume(AudioFlow flow, const QString &id, float *scalar) = 0;
    virtual bool setVolume(AudioFlow flow, const QString &id, float scalar) = 0;

    // The format the playback device mixes in (what a loopback gives without conversion).
    virtual bool mixFormat(const QString &id, AudioSampleFormat *format) = 0;
    // Starts a loopback capture of a playback device in the given format, with packets
    // of about 10 ms. Null on failure; error tells why.
    virtual std::unique_ptr<AudioLoopbackStream> openLoopback(const QString &id,
                                                              const AudioSampleFormat &format,
                                                              AudioError *error) = 0;
    // True when a loopback carries the device's own mute and volume, so muting the
    // device also silences what is captured from it.
    virtual bool loopbackFollowsDeviceVolume() const = 0;

    // Registers a listener for one device; returns a token (0 on failure). Once
    // unwatchVolume(token) has returned, the listener is not running and never runs again.
    virtual int watchVolume(AudioFlow flow, const QString &id, AudioVolumeListener listener) = 0;
    virtual void unwatchVolume(int token) = 0;

    // Adds a playback device that plays into nothing (the family's virtual audio
    // device is one with a recognised description) and makes it the default.
    // False when the sound server cannot add one.
    virtual bool addVirtualSink(const QString &id, const QString &description)
    {
        Q_UNUSED(id)
        Q_UNUSED(description)
        return false;
    }
};

// The process's back-end: Backends::audio, PulseAudio when none is installed.
AudioBackend *audioBackend();

// The device in the list with this id, or an empty record.
AudioEndpoint findEndpoint(const QList<AudioEndpoint> &list, const QString &id);

} // namespace platform
