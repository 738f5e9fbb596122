#pragma once
#include "platform/audio/audiobackend.h"

#include <atomic>

// Captures what the PC plays (loopback of the default playback device) for the audio
// stream of a casting session. Before capturing it routes the sound into the family's
// virtual device when that is enabled, else mutes the PC's own device; afterwards it
// puts the previous default device and mute state back. One recorder per session.
class AudioRecorder
{
public:
    // (user data, samples, byte length, their format) -> a negative result ends capture.
    // The format is the one actually captured: float or 16-bit, at most two channels.
    using PcmCallback = int (*)(void *user, const char *samples, int bytes,
                                const platform::AudioSampleFormat &format);

    // Largest block handed to the callback after a down-mix; bigger packets go in pieces.
    static constexpr int kDownmixBufferBytes = 65536;

    AudioRecorder();
    ~AudioRecorder();
    AudioRecorder(const AudioRecorder &) = delete;
    AudioRecorder &operator=(const AudioRecorder &) = delete;

    void setCallback(PcmCallback callback, void *user);
    // Runs a whole capture session in the calling thread; returns when capture stopped.
    void start();
    // Ends the capture before its next packet; also a stop that comes before start()
    // counts, so start() then returns at once.
    void stop();

    // The most recent packet handed to the callback (0 before the first).
    int lastPacketBytes() const { return m_lastBytes.load(); }
    int sampleRate() const { return m_lastRate.load(); }
    int channels() const { return m_lastChannels.load(); }

private:
    void captureLoop();
    bool deliver(const char *data, int bytes, const platform::AudioSampleFormat &format);

    std::atomic<int> m_stopRequested{0};
    PcmCallback m_callback = nullptr;
    void *m_user = nullptr;
    std::atomic<int> m_lastBytes{0};
    std::atomic<int> m_lastRate{0};
    std::atomic<int> m_lastChannels{0};
    int m_lastSoundSwitch = -1;
    QString m_defaultDevice; // the default playback device found at the start
};
