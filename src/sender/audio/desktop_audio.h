#pragma once
#include "sender/isessionaudio.h"
#include "platform/audio/audiobackend.h"
#include "sender/audio/audiopacketheader.h"

#include <QAtomicInt>
#include <QHostAddress>
#include <QMutex>
#include <QObject>
#include <QWaitCondition>

#include <array>
#include <atomic>
#include <memory>

class AudioRecorder;
class desktop_audio_encoder;
class QThread;
class QUdpSocket;

// The audio sender of a casting session: captures the PC's sound in a thread of its
// own, hands it to the encoder worker and sends each AAC-ELD access unit to the
// receiver's data port behind a 12-byte header. The session creates it with the
// receiver's address and the dataPort of the audio SETUP reply, starts it after the
// video stream, pauses and resumes it with the session, and stops it before deleting it.
class desktop_audio : public QObject, public ISessionAudio
{
    Q_OBJECT
public:
    desktop_audio(const QHostAddress &receiver, int dataPort, QObject *parent = nullptr);
    ~desktop_audio() override;

    // Starts the audio thread and returns once capture is about to begin (at most ~1 s).
    void startRecorder() override;
    // Ends capture and encoding and returns when the audio thread's work is over.
    void stopRecorder() override;
    // Casting paused / resumed: captured sound is dropped while paused.
    void pauseEncoder() override;
    void resumeEncoder() override;

    bool isStarted() const { return m_started.loadAcquire() != 0; }
    bool speakerMuted() const { return m_speakerMuted.load(); }
    QHostAddress receiver() const { return m_receiver; }
    int dataPort() const { return m_dataPort; }

    // Encoder thread: sends one access unit as one datagram.
    void sendPacket(QUdpSocket &socket, const unsigned char *aac, int bytes);

    // Called by the recorder for every captured packet.
    static int pcmCallback(void *user, const char *samples, int bytes, const platform::AudioSampleFormat &format);
    // Called by the speaker monitor: value is the volume scalar, -1 when muted.
    static void onSpeakerVolume(int kind, float value, void *context);

public slots:
    void doWork();

private:
    QHostAddress m_receiver;
    int m_dataPort;

    QMutex m_mutex; // serialises startRecorder and stopRecorder
    QMutex m_wakeMutex;
    QWaitCondition m_wake;
    bool m_workReady = false; // guarded by m_wakeMutex
    std::unique_ptr<QThread> m_thread;
    QAtomicInt m_started{0};
    QAtomicInt m_stopPending{0};

    // The audio thread's parts, published under m_partsMutex for stop and pause.
    QMutex m_partsMutex;
    AudioRecorder *m_recorder = nullptr;
    desktop_audio_encoder *m_encoder = nullptr;

    quint16 m_sequence = 0;
    std::array<uchar, AudioPacketHeader::kDatagramSize> m_packet{};
    std::atomic<bool> m_speakerMuted{false};
    bool m_monitoring = false;
};
