#pragma once
// Small fixtures of the audio tests: settings files, an AAC-ELD decoder, a frequency
// finder, a UDP collector and tone packets.

#include "platform/audio/audiobackend.h"
#include "sender/audio/audiorecorder.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QVector>
#include <QMutex>
#include <QThread>

#include <functional>
#include <memory>

namespace audiotest {

using platform::AudioSampleFormat;

// Points the per-user data folder at a fresh temporary folder and writes settings.
class SettingsSandbox
{
public:
    SettingsSandbox();
    void set(const char *file, const char *key, const QVariant &value);
    void clear();

private:
    QTemporaryDir m_dir;
};

// The strongest frequency (10 Hz steps, 100..5000 Hz) of one channel of interleaved samples.
double dominantFrequency(const QVector<short> &interleaved, int channels, int rate, int skipFrames = 2048);
double dominantFrequency(const QVector<float> &mono, int rate, int skipFrames = 2048);
short peak(const QVector<short> &samples, int skip = 0);

// A UDP socket on 127.0.0.1 that gathers datagrams.
class UdpCollector
{
public:
    UdpCollector();
    quint16 port() const { return m_socket.localPort(); }
    // Reads what has arrived; returns the number of datagrams collected so far.
    int poll();
    QList<QByteArray> datagrams;

private:
    QUdpSocket m_socket;
};

// Interleaved tone packet in a format, phase continuing from *frame.
QByteArray tonePacket(const platform::AudioSampleFormat &format, int frames, double frequency, double amplitude,
                      qint64 *frame);

// Decodes every datagram's payload (after the 12-byte header) with the receiver
// simulator's decoder, configured for the stream the audio SETUP promises.
QVector<short> decodeDatagrams(const QList<QByteArray> &datagrams, int *failures = nullptr);

// Runs a recorder's capture session in a thread of its own and keeps what it delivered.
class RecorderRun
{
public:
    RecorderRun()
    {
        m_recorder.setCallback(&RecorderRun::onPcm, this);
    }
    ~RecorderRun() { stop(); }
    void start()
    {
        m_thread.reset(QThread::create([this] { m_recorder.start(); }));
        m_thread->start();
    }
    bool stop(int timeoutMs = 10000)
    {
        m_recorder.stop();
        return !m_thread || m_thread->wait(ulong(timeoutMs));
    }
    bool finished() const { return m_thread && m_thread->isFinished(); }
    AudioRecorder &recorder() { return m_recorder; }

    int packets() const
    {
        QMutexLocker l(&m_mutex);
        return m_formats.size();
    }
    QByteArray bytes() const
    {
        QMutexLocker l(&m_mutex);
        return m_bytes;
    }
    QList<int> sizes() const
    {
        QMutexLocker l(&m_mutex);
        return m_sizes;
    }
    AudioSampleFormat lastFormat() const
    {
        QMutexLocker l(&m_mutex);
        return m_formats.isEmpty() ? AudioSampleFormat() : m_formats.last();
    }

    std::function<void()> duringCallback;

private:
    static int onPcm(void *user, const char *data, int bytes, const AudioSampleFormat &format)
    {
        auto *self = static_cast<RecorderRun *>(user);
        {
            QMutexLocker l(&self->m_mutex);
            self->m_bytes.append(data, bytes);
            self->m_sizes.append(bytes);
            self->m_formats.append(format);
        }
        if (self->duringCallback)
            self->duringCallback();
        return 0;
    }

    AudioRecorder m_recorder;
    std::unique_ptr<QThread> m_thread;
    mutable QMutex m_mutex;
    QByteArray m_bytes;
    QList<int> m_sizes;
    QList<AudioSampleFormat> m_formats;
};


// Writes a 16-bit stereo WAV file of a tone.
bool writeToneWav(const QString &path, int rate, double seconds, double frequency, double amplitude);

} // namespace audiotest
