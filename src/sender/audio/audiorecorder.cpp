/*
 * Runs one capture session from set-up to restore in the thread that calls start(). The default
 * playback device is noted first, then the sound is moved to a virtual device or the old device is
 * muted, and captureLoop() reads packets until a stop, a lost device or a negative callback
 * result. Packets with more than two channels are cut down before deliver() passes them on. The
 * callback pointer is not guarded, so it must be set before start(); the stop flag and the
 * last-packet values are atomics that other threads may use.
 */
#include "sender/audio/audiorecorder.h"

#include "sender/audio/audioendpoints.h"
#include "sender/audio/audiosettings.h"
#include "shell/logging/qslog.h"

#include <QThread>

#include <cstring>

using platform::AudioFlow;
using platform::AudioSampleFormat;
using platform::AudioSampleKind;

AudioRecorder::AudioRecorder() = default;
AudioRecorder::~AudioRecorder() = default;

void AudioRecorder::setCallback(PcmCallback callback, void *user)
{
    m_callback = callback;
    m_user = user;
}

// Only raises a flag that the loop checks between packets. Nothing in the class lowers it again,
// so a stopped recorder cannot capture a second time.
void AudioRecorder::stop() { m_stopRequested.store(1); }

void AudioRecorder::start()
{
    platform::AudioBackend *backend = platform::audioBackend();
    // Must be read before switchOutputDevice() changes the default, because the restore at the end
    // depends on it. When it is empty there is no device to capture, and both capture and restore
    // are skipped.
    m_defaultDevice = backend->defaultEndpoint(AudioFlow::Playback);
    bool muteStep = false;
    bool savedMute = false;
    if (!m_defaultDevice.isEmpty()) {
        switchOutputDevice(true);
        // The mute step is left out only when a "voze zozuv" device exists and the setting is on.
        // If the switch went to a "screenshare" device instead, the old device is still muted here
        // while the new default is captured.
        if (!(findCastAudioDevice() && getVirtualAudioEnable() != 0)) {
            muteStep = true;
            backend->isMuted(AudioFlow::Playback, m_defaultDevice, &savedMute);
            // Read again after the switch: a result equal to m_defaultDevice means that the sound
            // was not moved and the device to be muted is also the one being captured.
            const QString captured = backend->defaultEndpoint(AudioFlow::Playback);
            if (!savedMute) {
                // Where the loopback carries the device's mute, muting the device we
                // capture from would send silence: keep it playing instead.
                if (backend->loopbackFollowsDeviceVolume() && captured == m_defaultDevice) {
                    QLOG_INFO() << "capturing from" << m_defaultDevice << "which stays unmuted";
                } else {
                    backend->setMuted(AudioFlow::Playback, m_defaultDevice, true);
                }
            }
        }
        if (m_stopRequested.load() == 0)
            captureLoop();
    }
    // Restore.
    if (muteStep) {
        bool now = savedMute;
        // Writes the mute state only if it can be read and differs from the saved one, so a device
        // that was already muted before the session stays muted.
        if (backend->isMuted(AudioFlow::Playback, m_defaultDevice, &now) && now != savedMute)
            backend->setMuted(AudioFlow::Playback, m_defaultDevice, savedMute);
    }
    if (!m_defaultDevice.isEmpty())
        setDefaultAudioEndpoint(m_defaultDevice);
}

void AudioRecorder::captureLoop()
{
    platform::AudioBackend *backend = platform::audioBackend();
    // Asks for the default again because start() may have switched it; this is the device whose
    // sound is captured.
    const QString device = backend->defaultEndpoint(AudioFlow::Playback);
    AudioSampleFormat mix;
    if (device.isEmpty() || !backend->mixFormat(device, &mix))
        return;
    platform::AudioError error = platform::AudioError::None;
    std::unique_ptr<platform::AudioLoopbackStream> stream = backend->openLoopback(device, mix, &error);
    // A device that refuses float samples gets one more try with 16-bit samples at the same rate
    // and channel count. Other errors, and a refused format that was not float, end the session
    // here.
    if (!stream && error == platform::AudioError::UnsupportedFormat && mix.kind == AudioSampleKind::Float32) {
        QLOG_DEBUG() << "Initialize error AUDCLNT_E_UNSUPPORTED_FORMAT";
        AudioSampleFormat pcm16 = mix;
        pcm16.kind = AudioSampleKind::Int16;
        stream = backend->openLoopback(device, pcm16, &error);
    }
    if (!stream) {
        QLOG_WARN() << "loopback capture of" << device << "could not start";
        return;
    }
    // Everything below uses the format the stream reports, which decides the frame sizes and what
    // the callback is told.
    const AudioSampleFormat format = stream->format();
    QLOG_DEBUG() << QString::asprintf("AudioRecorder::nChannels %d, nSamplesPerSec %d , wBitsPerSample %d, "
                                      "nAvgBytesPerSec %d\n",
                                      format.channels, format.sampleRate, format.bitsPerSample(),
                                      format.bytesPerFrame() * format.sampleRate);

    // Two channels at most: the first two of every frame (front left and right).
    AudioSampleFormat outFormat = format;
    outFormat.channels = qMin(format.channels, 2);
    const int inFrame = format.bytesPerFrame();
    const int outFrame = outFormat.bytesPerFrame();
    const int sampleBytes = format.bitsPerSample() / 8;
    QByteArray downmix(kDownmixBufferBytes, Qt::Uninitialized);
    QByteArray packet;

    while (m_stopRequested.load() == 0) {
        const int bytes = stream->read(packet);
        if (bytes < 0) {
            QLOG_WARN() << "loopback capture of" << device << "ended: device gone";
            break;
        }
        if (bytes == 0) {
            // No data yet: the short sleep keeps this polling loop from using a whole core, and
            // the stop flag is checked again afterwards.
            QThread::msleep(2);
            continue;
        }
        const int sound = readSoundEnable();
        m_lastSoundSwitch = sound;
        // The packet has already been read, so the stream keeps being drained while sound is off.
        // Switching it on again takes effect with the next packet and brings no old sound.
        if (!m_callback || sound == 0)
            continue;
        bool goOn = true;
        if (outFormat.channels == format.channels) {
            goOn = deliver(packet.constData(), bytes, outFormat);
        } else {
            const int frames = bytes / inFrame;
            // Whole output frames that fit the buffer. For float stereo a frame is 8 bytes, so
            // 65536 / 8 = 8192 frames; a packet of 10000 frames goes out as 8192 and then 1808.
            const int perBlock = kDownmixBufferBytes / outFrame;
            for (int first = 0; first < frames && goOn; first += perBlock) {
                const int n = qMin(perBlock, frames - first);
                const char *src = packet.constData() + qint64(first) * inFrame;
                char *dst = downmix.data();
                // This branch is reached only with more than two channels, so two samples can be
                // taken from each frame. With six float channels the source moves on 24 bytes per
                // frame and the target 8.
                for (int f = 0; f < n; ++f)
                    std::memcpy(dst + f * outFrame, src + f * inFrame, size_t(2 * sampleBytes));
                goOn = deliver(dst, n * outFrame, outFormat);
            }
        }
        if (!goOn)
            break;
    }
}

bool AudioRecorder::deliver(const char *data, int bytes, const AudioSampleFormat &format)
{
    // Stored before the callback runs, so the getters already describe the packet while it is
    // being handled. The caller has made sure that m_callback is set.
    m_lastRate.store(format.sampleRate);
    m_lastChannels.store(format.channels);
    m_lastBytes.store(bytes);
    return m_callback(m_user, data, bytes, format) >= 0;
}
