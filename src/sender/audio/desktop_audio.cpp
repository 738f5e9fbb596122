/*
 * Ties capture, encoding and sending together for one receiver. startRecorder() starts an audio
 * thread whose doWork() creates the recorder and the encoder and then blocks in the recorder;
 * pcmCallback() queues each packet in the encoder, whose thread calls sendPacket(). m_mutex keeps
 * start and stop apart, while m_partsMutex guards the pointers to the two parts, which exist only
 * during a run. stopRecorder() waits for the audio thread, so it must not be called from that
 * thread. A volume monitor on the virtual speaker can silence the stream without stopping it.
 */
#include "sender/audio/desktop_audio.h"

#include "platform/tick.h"
#include "sender/audio/audiodevicemonitor.h"
#include "sender/audio/audioendpoints.h"
#include "sender/audio/audiorecorder.h"
#include "sender/audio/desktop_audio_encoder.h"
#include "shell/common.h"
#include "shell/logging/qslog.h"

#include <QMutexLocker>
#include <QThread>
#include <QUdpSocket>

#include <cstring>

using AudioDevMonitorSpace::AudioDeviceMonitor;

desktop_audio::desktop_audio(const QHostAddress &receiver, int dataPort, QObject *parent)
    : QObject(parent), m_receiver(receiver), m_dataPort(dataPort)
{
    // The port comes from the receiver's audio SETUP reply.
    if (dataPort < 1 || dataPort > 65535)
        QLOG_ERROR() << "audio data port" << dataPort << "of the receiver is not a port; no sound is sent";
    AudioDeviceMonitor *monitor = AudioDeviceMonitor::getInstance();
    if (monitor->watchRenderByName(QLatin1String(kVozeZozuvName))) {
        monitor->setContext(this);
        monitor->setCallback(&desktop_audio::onSpeakerVolume);
        // Gives the flag its starting value; later changes come in through onSpeakerVolume().
        m_speakerMuted.store(monitor->isRenderMuted());
        m_monitoring = true;
        QLOG_DEBUG() << "Create " << kVozeZozuvName << "speaker monitor succeed!";
    } else {
        QLOG_DEBUG() << "Create " << kVozeZozuvName << "speaker monitor failed!";
    }
}

desktop_audio::~desktop_audio()
{
    // Comes first because the audio thread uses this object until the recorder has stopped.
    stopRecorder();
    if (m_monitoring) {
        // Callback first: once it is cleared no notification can still be on its way
        // to this object, and only then does the context go.
        AudioDeviceMonitor *monitor = AudioDeviceMonitor::getInstance();
        monitor->setCallback(nullptr);
        monitor->setContext(nullptr);
        monitor->stopRender();
    }
}

void desktop_audio::startRecorder()
{
    QMutexLocker lock(&m_mutex);
    QLOG_DEBUG() << "desktop_audio startRecorder begin";
    if (m_started.loadAcquire()) {
        QLOG_DEBUG() << "desktop_audio startRecorder over";
        return;
    }
    // A capture that ended by itself leaves its thread object behind. It must be finished before
    // reset() deletes it, since destroying a running QThread is fatal.
    if (m_thread) { // the previous run's thread has done its work
        m_thread->quit();
        m_thread->wait();
    }
    m_thread.reset(new QThread);
    m_thread->setObjectName(QStringLiteral("desktop_audio"));
    connect(m_thread.get(), &QThread::started, this, &desktop_audio::doWork, Qt::DirectConnection);
    {
        QMutexLocker wakeLock(&m_wakeMutex);
        m_workReady = false;
    }
    // Set before the thread starts, because doWork() clears it at its end. Set afterwards, it
    // could overwrite the clear of a very short run and leave the object marked as started.
    m_started.storeRelease(1);
    m_stopPending.storeRelease(0);
    m_thread->start(QThread::HighestPriority);
    {
        QMutexLocker wakeLock(&m_wakeMutex);
        // The flag covers the case where doWork() signalled before this wait began, a wake-up that
        // would otherwise be lost. After one second the function returns anyway.
        if (!m_workReady)
            m_wake.wait(&m_wakeMutex, 1000);
    }
    QLOG_DEBUG() << "desktop_audio startRecorder over";
}

void desktop_audio::doWork()
{
    debugPrintf("desktop_audio dowork start\n");
    QThread::currentThread()->setPriority(QThread::HighestPriority);
    auto recorder = std::make_unique<AudioRecorder>();
    auto encoder = std::make_unique<desktop_audio_encoder>(this);
    encoder->start();
    QThread::msleep(50);
    {
        QMutexLocker wakeLock(&m_wakeMutex);
        m_workReady = true;
        m_wake.wakeAll();
    }
    recorder->setCallback(&desktop_audio::pcmCallback, this);
    {
        // stopRecorder() raises m_stopPending before it takes this lock. So either it finds
        // m_recorder set and stops it, or the flag is already visible here; a stop in between
        // cannot get lost.
        QMutexLocker parts(&m_partsMutex);
        m_recorder = recorder.get();
        m_encoder = encoder.get();
        if (m_stopPending.loadAcquire()) // stopped before the recorder existed
            recorder->stop();
    }
    // Blocks for the whole capture, including the restoring of the default device and mute state.
    recorder->start();
    {
        // The pointers are cleared under the lock before the objects go, so a stop or pause from
        // another thread cannot reach a deleted part.
        QMutexLocker parts(&m_partsMutex);
        m_recorder = nullptr;
        m_encoder = nullptr;
    }
    encoder->stop();
    encoder.reset();
    recorder.reset();
    // Cleared only after both parts are destroyed, as stopRecorder() takes this as the sign that
    // the work is over.
    m_started.storeRelease(0);
    m_stopPending.storeRelease(0);
    debugPrintf("desktop_audio doWork over\n");
    QThread::currentThread()->quit();
}

void desktop_audio::stopRecorder()
{
    QMutexLocker lock(&m_mutex);
    QLOG_DEBUG() << "stopRecorder begin";
    if (m_started.loadAcquire()) {
        m_stopPending.storeRelease(1);
        {
            QMutexLocker parts(&m_partsMutex);
            if (m_recorder)
                m_recorder->stop();
        }
        // doWork clears both flags at its end, also when capture ended by itself.
        while (m_stopPending.loadAcquire() && m_started.loadAcquire())
            QThread::msleep(20);
    }
    // Also reached when capture had already ended by itself, so the leftover thread is joined in
    // that case too.
    if (m_thread) {
        m_thread->quit();
        m_thread->wait();
        m_thread.reset();
    }
    QLOG_DEBUG() << "stopRecorder over\n";
}

void desktop_audio::pauseEncoder()
{
    // Has an effect only while a run has its encoder published. Each run creates a new encoder,
    // which starts unmuted.
    QMutexLocker parts(&m_partsMutex);
    if (m_encoder)
        m_encoder->setEncoderMuted(true);
}

void desktop_audio::resumeEncoder()
{
    QMutexLocker parts(&m_partsMutex);
    if (m_encoder)
        m_encoder->setEncoderMuted(false);
}

int desktop_audio::pcmCallback(void *user, const char *samples, int bytes, const platform::AudioSampleFormat &format)
{
    auto *self = static_cast<desktop_audio *>(user);
    // m_encoder is written only by this (the audio) thread; no lock needed to read it here.
    if (self->m_encoder && !self->m_speakerMuted.load())
        self->m_encoder->appendPcm(samples, bytes, format);
    // Never negative, so capture is not ended from here, even while packets are being dropped.
    return 0;
}

void desktop_audio::onSpeakerVolume(int, float value, void *context)
{
    // Both a volume of 0 and the -1 for muted count as silent.
    if (auto *self = static_cast<desktop_audio *>(context))
        self->m_speakerMuted.store(value <= 0.0f);
}

void desktop_audio::sendPacket(QUdpSocket &socket, const unsigned char *aac, int bytes)
{
    // The range check also protects the cast below: 65537 would otherwise turn into port 1.
    if (bytes <= 0 || m_dataPort < 1 || m_dataPort > 65535)
        return;
    // A unit of 2036 bytes still fits; 2037 is dropped whole, before it uses up a sequence number.
    if (bytes > AudioPacketHeader::kMaxPayload) {
        QLOG_ERROR() << "AAC access unit of" << bytes << "bytes does not fit one datagram; dropped";
        return;
    }
    m_packet.fill(0);
    AudioPacketHeader::write(m_packet.data(), m_sequence, platform::tickMs());
    std::memcpy(m_packet.data() + AudioPacketHeader::kSize, aac, size_t(bytes));
    // Wraps from 65535 to 0 and carries on across restarts of the recorder. It and m_packet have
    // no lock, so only one thread at a time may send.
    ++m_sequence;
    // Sends just the used part of the buffer: a 300-byte unit makes a datagram of 312 bytes.
    socket.writeDatagram(reinterpret_cast<const char *>(m_packet.data()), AudioPacketHeader::kSize + bytes,
                         m_receiver, quint16(m_dataPort));
}
