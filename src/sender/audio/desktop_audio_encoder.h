#pragma once
#include "platform/audio/audiobackend.h"
#include "shell/desktop_thread.h"

#include <QByteArray>
#include <QMutex>

#include <atomic>
#include <deque>

class desktop_audio;
class QUdpSocket;

// The encoder worker of the audio sender: takes the captured chunks from its queue,
// encodes them to AAC-ELD and has its owner send each access unit. Chunks that come
// while casting is paused are dropped, so a resume carries no backlog.
class desktop_audio_encoder : public desktop_thread
{
    Q_OBJECT
public:
    // Queued PCM beyond this is dropped oldest first (about 2.7 s of 48 kHz float stereo).
    static constexpr int kMaxQueuedBytes = 1 << 20;

    explicit desktop_audio_encoder(desktop_audio *owner);
    ~desktop_audio_encoder() override;

    // Capture thread: queues one chunk together with the format it was captured in.
    void appendPcm(const char *data, int bytes, const platform::AudioSampleFormat &format);
    void setEncoderMuted(bool muted) { m_encoderMuted.store(muted); }
    bool encoderMuted() const { return m_encoderMuted.load(); }
    int queuedBytes() const;
    // True once run() found the AAC encoder open (false when opening failed).
    bool encoderReady() const { return m_ready.load(); }

protected:
    void run() override;

private:
    struct Chunk
    {
        QByteArray pcm;
        platform::AudioSampleFormat format;
    };

    desktop_audio *m_owner;
    mutable QMutex m_mutex;
    std::deque<Chunk> m_queue;
    int m_queuedBytes = 0;
    bool m_overflowLogged = false;
    std::atomic<bool> m_encoderMuted{false};
    std::atomic<bool> m_ready{false};
};
