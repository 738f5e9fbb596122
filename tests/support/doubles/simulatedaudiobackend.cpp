/*
 * Simulates a sound server in memory, with a device list and a default for each flow, volume and
 * mute state, listeners and loopback streams. A stream shares its device with the backend and
 * locks the backend's mutex in read(), so what a test changes takes effect at the next read. The
 * stream keeps a plain pointer to the backend, which must therefore outlive it. Volume and mute
 * changes call the matching listeners before the setter returns, with the recursive mutex still
 * held.
 */
#include "doubles/simulatedaudiobackend.h"

#include <QMutexLocker>
#include <QtMath>

#include <QStringList>

#include <deque>

namespace platform {

// Guarded by the backend's mutex. Shared ownership lets an open stream go on using the device
// after removeEndpoint() has taken it off the list.
struct SimulatedAudioBackend::Device
{
    QString id;
    QString name;
    AudioSampleFormat mix;
    bool muted = false;
    float volume = 1.0f;
    bool refusesFloat = false;
    // Makes read() return -1 for the device's streams; nothing sets it back to false.
    bool broken = false;
    std::deque<QByteArray> queued;
    double toneFrequency = 0.0;
    double toneAmplitude = 0.0;
    // Counts frames, not bytes, summed over all streams of the device.
    qint64 delivered = 0;
};

class SimulatedLoopbackStream : public AudioLoopbackStream
{
public:
    SimulatedLoopbackStream(SimulatedAudioBackend *backend, std::shared_ptr<SimulatedAudioBackend::Device> device,
                            const AudioSampleFormat &format)
        : m_backend(backend), m_device(std::move(device)), m_format(format)
    {
        m_clock.start();
    }
    ~SimulatedLoopbackStream() override
    {
        // Balances the increment in openLoopback(), which is done there and not in the
        // constructor.
        QMutexLocker lock(&m_backend->m_mutex);
        --m_backend->m_openStreams;
    }
    AudioSampleFormat format() const override { return m_format; }

    // Returns -1 for a broken device, 0 when nothing is due, otherwise the number of bytes put in
    // out. Queued packets come before the tone and are not paced by the clock.
    int read(QByteArray &out) override
    {
        QMutexLocker lock(&m_backend->m_mutex);
        SimulatedAudioBackend::Device &d = *m_device;
        if (d.broken)
            return -1;
        const int frameBytes = m_format.bytesPerFrame();
        if (!d.queued.empty()) {
            out = d.queued.front();
            // The queue belongs to the device, so with two open streams a packet reaches only the
            // one that reads first.
            d.queued.pop_front();
            // Drops a trailing partial frame: with 4 bytes a frame, a 10-byte packet is cut to 8
            // bytes and counts as 2 frames.
            out.truncate(out.size() / frameBytes * frameBytes);
            d.delivered += out.size() / frameBytes;
            return out.size();
        }
        if (d.toneFrequency <= 0.0)
            return 0;
        // Hand out the tone in 10 ms packets as the wall clock advances, like a device.
        const qint64 due = m_clock.elapsed() * m_format.sampleRate / 1000;
        // At 48000 Hz a packet is 480 frames. After 25 ms 1200 frames are due, so two reads
        // deliver 960 and a third returns 0, as the remaining 240 do not fill a packet.
        const int packet = m_format.sampleRate / 100;
        if (due - m_phase < packet)
            return 0;
        out.resize(packet * frameBytes);
        double gain = d.toneAmplitude;
        // Device volume and mute shape the tone only when loopback is set to follow them; queued
        // packets are handed out unscaled either way.
        if (m_backend->m_follows)
            gain = d.muted ? 0.0 : gain * d.volume;
        for (int f = 0; f < packet; ++f) {
            // Counting from m_phase keeps the sine continuous from one packet to the next.
            const double v = gain * qSin(2.0 * M_PI * d.toneFrequency * double(m_phase + f) / m_format.sampleRate);
            for (int c = 0; c < m_format.channels; ++c) {
                // Samples are interleaved, with the same value in every channel of a frame. For
                // 16-bit output an amplitude of 0.5 peaks at 16383.
                if (m_format.kind == AudioSampleKind::Float32)
                    reinterpret_cast<float *>(out.data())[f * m_format.channels + c] = float(v);
                else
                    reinterpret_cast<qint16 *>(out.data())[f * m_format.channels + c] = qint16(v * 32767.0);
            }
        }
        // Only tone frames advance the phase. Tone time that passes while queued packets are read
        // stays due and is caught up by later reads.
        m_phase += packet;
        d.delivered += packet;
        return out.size();
    }

private:
    SimulatedAudioBackend *m_backend;
    std::shared_ptr<SimulatedAudioBackend::Device> m_device;
    AudioSampleFormat m_format;
    QElapsedTimer m_clock;
    qint64 m_phase = 0;
};

namespace {
// Index into the per-flow arrays. openLoopback() uses index 0 directly for playback, so the two
// must agree.
int slot(AudioFlow flow)
{
    return flow == AudioFlow::Playback ? 0 : 1;
}
} // namespace

SimulatedAudioBackend::SimulatedAudioBackend() = default;
SimulatedAudioBackend::~SimulatedAudioBackend() = default;

void SimulatedAudioBackend::addEndpoint(AudioFlow flow, const QString &id, const QString &name,
                                        const AudioSampleFormat &mix, bool makeDefault)
{
    QMutexLocker lock(&m_mutex);
    auto d = std::make_shared<Device>();
    d->id = id;
    d->name = name;
    d->mix = mix;
    m_devices[slot(flow)].append(d);
    // The first endpoint of a flow becomes its default even when not asked to. Defaults chosen
    // here do not enter the history.
    if (makeDefault || m_default[slot(flow)].isEmpty())
        m_default[slot(flow)] = id;
}

void SimulatedAudioBackend::removeEndpoint(AudioFlow flow, const QString &id)
{
    QMutexLocker lock(&m_mutex);
    auto &list = m_devices[slot(flow)];
    for (int i = 0; i < list.size(); ++i) {
        if (list[i]->id == id) {
            // Open streams still hold the device, so this mark is what makes their next read fail.
            list[i]->broken = true;
            list.removeAt(i);
            break;
        }
    }
    // The default passes to the first device left, or becomes empty when none is.
    if (m_default[slot(flow)] == id)
        m_default[slot(flow)] = list.isEmpty() ? QString() : list.first()->id;
}

// The caller must hold m_mutex, and should use the pointer only while holding it, since the list
// may drop the device afterwards. Returns null for an unknown id.
SimulatedAudioBackend::Device *SimulatedAudioBackend::findLocked(AudioFlow flow, const QString &id) const
{
    for (const auto &d : m_devices[slot(flow)]) {
        if (d->id == id)
            return d.get();
    }
    return nullptr;
}

void SimulatedAudioBackend::setRefusesFloat(const QString &id, bool refuses)
{
    QMutexLocker lock(&m_mutex);
    if (Device *d = findLocked(AudioFlow::Playback, id))
        d->refusesFloat = refuses;
}

void SimulatedAudioBackend::setLoopbackFollowsDeviceVolume(bool follows)
{
    QMutexLocker lock(&m_mutex);
    m_follows = follows;
}

void SimulatedAudioBackend::pushLoopback(const QString &id, const QByteArray &packet)
{
    QMutexLocker lock(&m_mutex);
    if (Device *d = findLocked(AudioFlow::Playback, id))
        d->queued.push_back(packet);
}

void SimulatedAudioBackend::setLoopbackTone(const QString &id, double frequency, double amplitude)
{
    QMutexLocker lock(&m_mutex);
    if (Device *d = findLocked(AudioFlow::Playback, id)) {
        d->toneFrequency = frequency;
        d->toneAmplitude = amplitude;
    }
}

void SimulatedAudioBackend::breakLoopback(const QString &id)
{
    QMutexLocker lock(&m_mutex);
    if (Device *d = findLocked(AudioFlow::Playback, id))
        d->broken = true;
}

qint64 SimulatedAudioBackend::loopbackFramesDelivered(const QString &id) const
{
    QMutexLocker lock(&m_mutex);
    const Device *d = findLocked(AudioFlow::Playback, id);
    // A removed device is no longer found, so its count reads as 0.
    return d ? d->delivered : 0;
}

int SimulatedAudioBackend::openLoopbackCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_openStreams;
}

QStringList SimulatedAudioBackend::defaultHistory() const
{
    QMutexLocker lock(&m_mutex);
    return m_defaultHistory;
}

bool SimulatedAudioBackend::isAvailable() { return true; }

QList<AudioEndpoint> SimulatedAudioBackend::endpoints(AudioFlow flow)
{
    QMutexLocker lock(&m_mutex);
    QList<AudioEndpoint> result;
    for (const auto &d : m_devices[slot(flow)])
        result.append({d->id, d->name});
    return result;
}

QString SimulatedAudioBackend::defaultEndpoint(AudioFlow flow)
{
    QMutexLocker lock(&m_mutex);
    return m_default[slot(flow)];
}

bool SimulatedAudioBackend::setDefaultEndpoint(AudioFlow flow, const QString &id)
{
    QMutexLocker lock(&m_mutex);
    if (!findLocked(flow, id))
        return false;
    m_default[slot(flow)] = id;
    // Choosing the current default again is recorded too; an unknown id is not.
    m_defaultHistory.append(id);
    return true;
}

bool SimulatedAudioBackend::isMuted(AudioFlow flow, const QString &id, bool *muted)
{
    QMutexLocker lock(&m_mutex);
    const Device *d = findLocked(flow, id);
    if (!d)
        return false;
    *muted = d->muted;
    return true;
}

bool SimulatedAudioBackend::setMuted(AudioFlow flow, const QString &id, bool muted)
{
    QMutexLocker lock(&m_mutex);
    Device *d = findLocked(flow, id);
    if (!d)
        return false;
    // Listeners hear only real changes; setting the same state again still succeeds.
    if (d->muted != muted) {
        d->muted = muted;
        notifyLocked(flow, *d);
    }
    return true;
}

bool SimulatedAudioBackend::volume(AudioFlow flow, const QString &id, float *scalar)
{
    QMutexLocker lock(&m_mutex);
    const Device *d = findLocked(flow, id);
    if (!d)
        return false;
    *scalar = d->volume;
    return true;
}

bool SimulatedAudioBackend::setVolume(AudioFlow flow, const QString &id, float scalar)
{
    QMutexLocker lock(&m_mutex);
    Device *d = findLocked(flow, id);
    if (!d)
        return false;
    // Clamped before the comparison, so asking for 1.5 on a device already at 1.0 changes nothing
    // and notifies nobody.
    scalar = qBound(0.0f, scalar, 1.0f);
    if (d->volume != scalar) {
        d->volume = scalar;
        notifyLocked(flow, *d);
    }
    return true;
}

// Gathers the matching tokens first and looks each one up again before its call, because a
// listener may add or remove watches through the recursive mutex. A watch removed by an earlier
// listener is skipped.
void SimulatedAudioBackend::notifyLocked(AudioFlow flow, const Device &d)
{
    QList<int> tokens;
    for (const auto &w : m_watches) {
        if (w.second.flow == flow && w.second.id == d.id)
            tokens.append(w.first);
    }
    for (int token : tokens) {
        auto it = m_watches.find(token);
        if (it == m_watches.end())
            continue;
        // A copy, so the function stays alive even if the listener removes its own watch while
        // running.
        const AudioVolumeListener listener = it->second.listener;
        if (listener)
            listener(d.muted, d.volume);
    }
}

bool SimulatedAudioBackend::mixFormat(const QString &id, AudioSampleFormat *format)
{
    QMutexLocker lock(&m_mutex);
    const Device *d = findLocked(AudioFlow::Playback, id);
    if (!d)
        return false;
    *format = d->mix;
    return true;
}

std::unique_ptr<AudioLoopbackStream> SimulatedAudioBackend::openLoopback(const QString &id,
                                                                         const AudioSampleFormat &format,
                                                                         AudioError *error)
{
    QMutexLocker lock(&m_mutex);
    auto set = [error](AudioError e) {
        if (error)
            *error = e;
    };
    // Takes a shared pointer instead of using findLocked(), because the stream needs a share in
    // the device.
    std::shared_ptr<Device> device;
    for (const auto &d : m_devices[0]) {
        if (d->id == id)
            device = d;
    }
    if (!device) {
        set(AudioError::NoDevice);
        return nullptr;
    }
    // There is no resampling: a 44100 Hz request on a 48000 Hz mix is refused as unsupported.
    if (!format.isValid() || (format.kind == AudioSampleKind::Float32 && device->refusesFloat)
        || format.sampleRate != device->mix.sampleRate) {
        set(AudioError::UnsupportedFormat);
        return nullptr;
    }
    set(AudioError::None);
    // Reached only on success, so refused requests do not count as open streams.
    ++m_openStreams;
    return std::unique_ptr<AudioLoopbackStream>(new SimulatedLoopbackStream(this, device, format));
}

bool SimulatedAudioBackend::loopbackFollowsDeviceVolume() const
{
    QMutexLocker lock(&m_mutex);
    return m_follows;
}

int SimulatedAudioBackend::watchVolume(AudioFlow flow, const QString &id, AudioVolumeListener listener)
{
    QMutexLocker lock(&m_mutex);
    if (!findLocked(flow, id))
        return 0;
    // Tokens start at 1, which leaves 0 to report an unknown device.
    const int token = m_nextToken++;
    m_watches.emplace(token, Watch{flow, id, std::move(listener)});
    return token;
}

void SimulatedAudioBackend::unwatchVolume(int token)
{
    QMutexLocker lock(&m_mutex);
    // Erasing a token that is not in the map, such as 0, does nothing.
    m_watches.erase(token);
}

bool SimulatedAudioBackend::addVirtualSink(const QString &id, const QString &description)
{
    // The new sink becomes the default playback device at once.
    addEndpoint(AudioFlow::Playback, id, description, {48000, 2, AudioSampleKind::Float32}, true);
    return true;
}

} // namespace platform
