/*
 * Serves playback and recording devices through libpulse, whose threaded main loop runs the
 * callbacks on its own thread. A public call takes the loop's lock, connects if needed, starts an
 * operation with a request record on its stack and waits until a callback has filled it. Server
 * events go the other way: event asks for the device's new state and onDeviceChangedLocked hands
 * it to the matching listeners. Methods ending in Locked expect the lock to be held. Loopback
 * streams borrow the loop, so they must be destroyed before the back-end.
 */
#include "platform/audio/pulseaudiobackend.h"

#include <QLoggingCategory>

#include <pulse/pulseaudio.h>

#include <QtGlobal>

#include <cstring>

namespace platform {

Q_LOGGING_CATEGORY(lcPulse, "palvento.audio.pulse")

struct PulseAudioBackend::DeviceState
{
    uint32_t index = PA_INVALID_INDEX;
    QString id;
    QString name;
    bool muted = false;
    float volume = 0.0f;
    pa_cvolume cvolume{};
    pa_sample_spec spec{};
    pa_channel_map map{};
    QString monitor;      // sinks: the monitor source that a loopback records
    bool isMonitor = false; // sources: the monitor of a sink
};

namespace {

// Holds the main loop's lock for a scope; callbacks can then run only while
// pa_threaded_mainloop_wait gives the lock up. It must not be built on the loop's own thread,
// which already holds the lock during callbacks.
class LoopLock
{
public:
    explicit LoopLock(pa_threaded_mainloop *loop) : m_loop(loop) { pa_threaded_mainloop_lock(m_loop); }
    ~LoopLock() { pa_threaded_mainloop_unlock(m_loop); }
    LoopLock(const LoopLock &) = delete;
    LoopLock &operator=(const LoopLock &) = delete;

private:
    pa_threaded_mainloop *m_loop;
};

// The loudest channel stands for the device. PA_VOLUME_NORM is 65536, so channels at 16384 and
// 32768 give 0.5, and a device amplified above the norm reads as 1.
float scalarOf(const pa_cvolume &v)
{
    return qBound(0.0f, float(pa_cvolume_max(&v)) / float(PA_VOLUME_NORM), 1.0f);
}

// Copies everything out, because libpulse keeps the info record valid only during the callback.
// Without a description the device name is shown instead.
PulseAudioBackend::DeviceState stateOf(const pa_sink_info *i)
{
    PulseAudioBackend::DeviceState s;
    s.index = i->index;
    s.id = QString::fromUtf8(i->name);
    s.name = QString::fromUtf8(i->description ? i->description : i->name);
    s.muted = i->mute != 0;
    s.cvolume = i->volume;
    s.volume = scalarOf(i->volume);
    s.spec = i->sample_spec;
    s.map = i->channel_map;
    s.monitor = QString::fromUtf8(i->monitor_source_name ? i->monitor_source_name : "");
    return s;
}

// As for sinks, but a source that records a sink is marked, so that endpoints and defaultEndpoint
// can leave it out.
PulseAudioBackend::DeviceState stateOf(const pa_source_info *i)
{
    PulseAudioBackend::DeviceState s;
    s.index = i->index;
    s.id = QString::fromUtf8(i->name);
    s.name = QString::fromUtf8(i->description ? i->description : i->name);
    s.muted = i->mute != 0;
    s.cvolume = i->volume;
    s.volume = scalarOf(i->volume);
    s.spec = i->sample_spec;
    s.map = i->channel_map;
    s.isMonitor = i->monitor_of_sink != PA_INVALID_INDEX;
    return s;
}

// Waits (main loop lock held) until an operation has finished; false when it failed.
bool waitFor(pa_threaded_mainloop *loop, pa_operation *op)
{
    if (!op)
        return false;
    // A signal wakes every waiter on this loop, so the state is read again after each wake-up.
    // When the connection dies its operations are cancelled and the state callback signals, which
    // ends the wait with false.
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING)
        pa_threaded_mainloop_wait(loop);
    const bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
    pa_operation_unref(op);
    return done;
}

// Lives on the caller's stack while the callback writes to it, so the caller must wait the
// operation out before it returns. The same holds for the other request records.
struct ListRequest
{
    pa_threaded_mainloop *loop;
    QList<PulseAudioBackend::DeviceState> devices;
};

// ok tells whether the server carried the request out; a finished operation only means that a
// reply came.
struct SuccessRequest
{
    pa_threaded_mainloop *loop;
    bool ok = false;
};

struct ServerRequest
{
    pa_threaded_mainloop *loop;
    QString defaultSink;
    QString defaultSource;
};

} // namespace

// C callbacks of libpulse; all run in the main loop's thread with its lock held.
struct PulseCallbacks
{
    // Context state changes: wakes ensureConnectedLocked while it connects, and waitFor when the
    // connection breaks.
    static void wake(pa_context *, void *loop)
    {
        pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop *>(loop), 0);
    }
    static void streamState(pa_stream *, void *loop)
    {
        pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop *>(loop), 0);
    }
    // Runs once per device and a last time with eol set, positive at the end of the list and
    // negative on an error such as an unknown name. Only that last call signals, so the waiting
    // caller finds the list whole.
    static void sinkList(pa_context *, const pa_sink_info *i, int eol, void *ud)
    {
        auto *r = static_cast<ListRequest *>(ud);
        if (eol || !i) {
            pa_threaded_mainloop_signal(r->loop, 0);
            return;
        }
        r->devices.append(stateOf(i));
    }
    static void sourceList(pa_context *, const pa_source_info *i, int eol, void *ud)
    {
        auto *r = static_cast<ListRequest *>(ud);
        if (eol || !i) {
            pa_threaded_mainloop_signal(r->loop, 0);
            return;
        }
        r->devices.append(stateOf(i));
    }
    static void success(pa_context *, int ok, void *ud)
    {
        auto *r = static_cast<SuccessRequest *>(ud);
        r->ok = ok != 0;
        pa_threaded_mainloop_signal(r->loop, 0);
    }
    static void serverInfo(pa_context *, const pa_server_info *i, void *ud)
    {
        auto *r = static_cast<ServerRequest *>(ud);
        if (i) {
            r->defaultSink = QString::fromUtf8(i->default_sink_name ? i->default_sink_name : "");
            r->defaultSource = QString::fromUtf8(i->default_source_name ? i->default_source_name : "");
        }
        pa_threaded_mainloop_signal(r->loop, 0);
    }
    // Answers the query that event started. No caller waits for it, so it does not signal.
    static void sinkChanged(pa_context *, const pa_sink_info *i, int eol, void *ud)
    {
        if (!eol && i)
            static_cast<PulseAudioBackend *>(ud)->onDeviceChangedLocked(AudioFlow::Playback, stateOf(i));
    }
    static void sourceChanged(pa_context *, const pa_source_info *i, int eol, void *ud)
    {
        if (!eol && i)
            static_cast<PulseAudioBackend *>(ud)->onDeviceChangedLocked(AudioFlow::Capture, stateOf(i));
    }
    // An event carries only a device index, so the state has to be asked for. New devices are
    // queried as well as changed ones: a watched device that comes back under the same name is
    // matched again by that name.
    static void event(pa_context *c, pa_subscription_event_type_t t, uint32_t index, void *ud)
    {
        auto *self = static_cast<PulseAudioBackend *>(ud);
        if ((t & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE)
            return;
        const int facility = t & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        bool wantSinks = false;
        bool wantSources = false;
        for (const auto &w : self->m_watches) {
            (w.second.flow == AudioFlow::Playback ? wantSinks : wantSources) = true;
        }
        pa_operation *op = nullptr;
        if (facility == PA_SUBSCRIPTION_EVENT_SINK && wantSinks)
            op = pa_context_get_sink_info_by_index(c, index, &PulseCallbacks::sinkChanged, self);
        else if (facility == PA_SUBSCRIPTION_EVENT_SOURCE && wantSources)
            op = pa_context_get_source_info_by_index(c, index, &PulseCallbacks::sourceChanged, self);
        // Dropping the reference does not cancel the query; its callback still comes.
        if (op)
            pa_operation_unref(op);
    }
};

// ---------------------------------------------------------------------------

class PulseLoopbackStream : public AudioLoopbackStream
{
public:
    // Takes over the caller's reference to the stream; the loop is only borrowed.
    PulseLoopbackStream(pa_threaded_mainloop *loop, pa_stream *stream, const AudioSampleFormat &format)
        : m_loop(loop), m_stream(stream), m_format(format)
    {
    }
    ~PulseLoopbackStream() override
    {
        LoopLock lock(m_loop);
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
    }

    AudioSampleFormat format() const override { return m_format; }

    // Hands out at most one fragment per call and never waits for data. When there is none, or the
    // stream broke, out keeps its old content, so the reader must go by the return value.
    int read(QByteArray &out) override
    {
        LoopLock lock(m_loop);
        if (pa_stream_get_state(m_stream) != PA_STREAM_READY)
            return -1;
        const size_t readable = pa_stream_readable_size(m_stream);
        if (readable == size_t(-1))
            return -1;
        if (readable == 0)
            return 0;
        const void *data = nullptr;
        size_t bytes = 0;
        if (pa_stream_peek(m_stream, &data, &bytes) < 0)
            return -1;
        // Nothing was peeked here, so nothing may be dropped, unlike the hole below, which has a
        // length but no data.
        if (bytes == 0)
            return 0;
        if (!data) { // a hole in the record buffer: nothing to hand on
            pa_stream_drop(m_stream);
            return 0;
        }
        // The frame size cannot be zero, since openLoopback refuses a format without channels.
        // Stereo float has 8 bytes per frame, so 3844 bytes are cut to 480 frames, 3840 bytes.
        const int frame = m_format.bytesPerFrame();
        const int whole = int(bytes) / frame * frame;
        // The fragment belongs to libpulse and is gone after the drop, so it is copied first.
        out = QByteArray(static_cast<const char *>(data), whole);
        pa_stream_drop(m_stream);
        return whole;
    }

private:
    pa_threaded_mainloop *m_loop;
    pa_stream *m_stream;
    AudioSampleFormat m_format;
};

// ---------------------------------------------------------------------------

PulseAudioBackend::PulseAudioBackend()
{
    // Only the loop's thread starts here; the server is contacted by the first call that needs it.
    // A null m_loop marks the failure, and the calls below test for it.
    m_loop = pa_threaded_mainloop_new();
    if (m_loop && pa_threaded_mainloop_start(m_loop) < 0) {
        pa_threaded_mainloop_free(m_loop);
        m_loop = nullptr;
    }
    if (!m_loop)
        qCWarning(lcPulse) << "PulseAudio main loop could not start";
}

PulseAudioBackend::~PulseAudioBackend()
{
    if (!m_loop)
        return;
    {
        // The callbacks are detached before the disconnect, which changes the context's state and
        // would otherwise call them.
        LoopLock lock(m_loop);
        m_watches.clear();
        if (m_context) {
            pa_context_set_state_callback(m_context, nullptr, nullptr);
            pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
            m_context = nullptr;
        }
    }
    // Stopping joins the loop's thread, which needs the lock to finish, so the lock must have been
    // released by now.
    pa_threaded_mainloop_stop(m_loop);
    pa_threaded_mainloop_free(m_loop);
}

// A wait on the loop's own thread would never end, since that thread delivers the reply. The
// answer is also false without a loop, so callers test m_loop themselves.
bool PulseAudioBackend::inLoopThread() const
{
    if (m_loop && pa_threaded_mainloop_in_thread(m_loop)) {
        qCWarning(lcPulse) << "audio back-end called from its own notification thread; call refused";
        return true;
    }
    return false;
}

// Must succeed before m_context is used. A lost connection is replaced here, on the next call, not
// when it breaks. Watches stay in m_watches meanwhile and match again by device name once the new
// context has subscribed.
bool PulseAudioBackend::ensureConnectedLocked()
{
    if (!m_loop)
        return false;
    if (m_context && pa_context_get_state(m_context) == PA_CONTEXT_READY)
        return true;
    if (m_context) { // the server went away: start over
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        m_context = nullptr;
    }
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "PalventoClient");
    if (!m_context)
        return false;
    pa_context_set_state_callback(m_context, &PulseCallbacks::wake, m_loop);
    // Every call tries again; the outage is said once, and its end.
    const auto unreachable = [this] {
        if (!m_saidUnreachable)
            qCWarning(lcPulse) << "PulseAudio server not reachable:" << pa_strerror(pa_context_errno(m_context));
        m_saidUnreachable = true;
        return false;
    };
    // A null server name means the default server, and NOAUTOSPAWN keeps libpulse from starting
    // one. After a failure the context stays in m_context, and the next call discards it and tries
    // again.
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return unreachable();
    // The wait gives up the lock so that the loop's thread can go on connecting; wake then signals
    // each state change.
    for (;;) {
        const pa_context_state_t st = pa_context_get_state(m_context);
        if (st == PA_CONTEXT_READY)
            break;
        if (!PA_CONTEXT_IS_GOOD(st))
            return unreachable();
        pa_threaded_mainloop_wait(m_loop);
    }
    if (m_saidUnreachable)
        qCInfo(lcPulse) << "PulseAudio server reachable again";
    m_saidUnreachable = false;
    pa_context_set_subscribe_callback(m_context, &PulseCallbacks::event, this);
    pa_operation *op = pa_context_subscribe(
        m_context, pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE), nullptr,
        nullptr);
    if (op)
        pa_operation_unref(op);
    return true;
}

// Asks for one device by name and writes out only on success. An unknown name still finishes the
// operation, but with an empty list, hence the two tests.
bool PulseAudioBackend::deviceLocked(AudioFlow flow, const QString &id, DeviceState *out)
{
    ListRequest r{m_loop, {}};
    const QByteArray name = id.toUtf8();
    pa_operation *op =
        flow == AudioFlow::Playback
            ? pa_context_get_sink_info_by_name(m_context, name.constData(), &PulseCallbacks::sinkList, &r)
            : pa_context_get_source_info_by_name(m_context, name.constData(), &PulseCallbacks::sourceList, &r);
    if (!waitFor(m_loop, op) || r.devices.isEmpty())
        return false;
    *out = r.devices.first();
    return true;
}

void PulseAudioBackend::onDeviceChangedLocked(AudioFlow flow, const DeviceState &state)
{
    // Copy the tokens: a listener may unwatch itself.
    QList<int> tokens;
    for (const auto &w : m_watches) {
        if (w.second.flow == flow && w.second.id == state.id)
            tokens.append(w.first);
    }
    for (int token : tokens) {
        // An earlier listener may have removed this watch, so each token is looked up afresh.
        auto it = m_watches.find(token);
        if (it == m_watches.end())
            continue;
        Watch &w = it->second;
        // qFuzzyCompare is relative and of no use next to 0, so both sides are shifted by 1: 0 and
        // 0.000001 count as equal, 0.50 and 0.51 do not.
        if (w.known && w.muted == state.muted && qFuzzyCompare(1.0f + w.volume, 1.0f + state.volume))
            continue;
        // Stored before the call, because the listener may erase this entry, and w with it.
        w.known = true;
        w.muted = state.muted;
        w.volume = state.volume;
        // A copy, so that the function outlives an unwatch made from inside it.
        const AudioVolumeListener listener = w.listener;
        if (listener)
            listener(state.muted, state.volume);
    }
}

bool PulseAudioBackend::isAvailable()
{
    if (inLoopThread() || !m_loop)
        return false;
    LoopLock lock(m_loop);
    return ensureConnectedLocked();
}

QList<AudioEndpoint> PulseAudioBackend::endpoints(AudioFlow flow)
{
    QList<AudioEndpoint> result;
    if (inLoopThread() || !m_loop)
        return result;
    LoopLock lock(m_loop);
    if (!ensureConnectedLocked())
        return result;
    ListRequest r{m_loop, {}};
    pa_operation *op = flow == AudioFlow::Playback
                           ? pa_context_get_sink_info_list(m_context, &PulseCallbacks::sinkList, &r)
                           : pa_context_get_source_info_list(m_context, &PulseCallbacks::sourceList, &r);
    if (!waitFor(m_loop, op))
        return result;
    // To the server a sink's monitor is a recording source like a microphone; it is left out of
    // the list here. Sinks never carry the mark.
    for (const DeviceState &d : qAsConst(r.devices)) {
        if (!d.isMonitor)
            result.append({d.id, d.name});
    }
    return result;
}

QString PulseAudioBackend::defaultEndpoint(AudioFlow flow)
{
    if (inLoopThread() || !m_loop)
        return {};
    LoopLock lock(m_loop);
    if (!ensureConnectedLocked())
        return {};
    ServerRequest r{m_loop, {}, {}};
    if (!waitFor(m_loop, pa_context_get_server_info(m_context, &PulseCallbacks::serverInfo, &r)))
        return {};
    const QString id = flow == AudioFlow::Playback ? r.defaultSink : r.defaultSource;
    DeviceState d;
    // The server may name a default it does not have (or a monitor as the default source).
    if (id.isEmpty() || !deviceLocked(flow, id, &d) || d.isMonitor)
        return {};
    return id;
}

bool PulseAudioBackend::setDefaultEndpoint(AudioFlow flow, const QString &id)
{
    if (inLoopThread() || !m_loop)
        return false;
    LoopLock lock(m_loop);
    if (!ensureConnectedLocked())
        return false;
    SuccessRequest r{m_loop};
    const QByteArray name = id.toUtf8();
    pa_operation *op = flow == AudioFlow::Playback
                           ? pa_context_set_default_sink(m_context, name.constData(), &PulseCallbacks::success, &r)
                           : pa_context_set_default_source(m_context, name.constData(), &PulseCallbacks::success, &r);
    // The order matters: r.ok has its final value only after the wait.
    return waitFor(m_loop, op) && r.ok;
}

// The locking form of deviceLocked, for isMuted and volume, which each take one field of the
// snapshot and leave their output alone on failure.
bool PulseAudioBackend::deviceState(AudioFlow flow, const QString &id, DeviceState *out)
{
    if (inLoopThread() || !m_loop)
        return false;
    LoopLock lock(m_loop);
    return ensureConnectedLocked() && deviceLocked(flow, id, out);
}

bool PulseAudioBackend::isMuted(AudioFlow flow, const QString &id, bool *muted)
{
    DeviceState d;
    if (!deviceState(flow, id, &d))
        return false;
    *muted = d.muted;
    return true;
}

// The server reports this change like any other, so listeners on the device hear of it too.
bool PulseAudioBackend::setMuted(AudioFlow flow, const QString &id, bool muted)
{
    if (inLoopThread() || !m_loop)
        return false;
    LoopLock lock(m_loop);
    if (!ensureConnectedLocked())
        return false;
    SuccessRequest r{m_loop};
    const QByteArray name = id.toUtf8();
    pa_operation *op =
        flow == AudioFlow::Playback
            ? pa_context_set_sink_mute_by_name(m_context, name.constData(), muted, &PulseCallbacks::success, &r)
            : pa_context_set_source_mute_by_name(m_context, name.constData(), muted, &PulseCallbacks::success, &r);
    return waitFor(m_loop, op) && r.ok;
}

bool PulseAudioBackend::volume(AudioFlow flow, const QString &id, float *scalar)
{
    DeviceState d;
    if (!deviceState(flow, id, &d))
        return false;
    *scalar = d.volume;
    return true;
}

bool PulseAudioBackend::setVolume(AudioFlow flow, const QString &id, float scalar)
{
    if (inLoopThread() || !m_loop)
        return false;
    LoopLock lock(m_loop);
    DeviceState d;
    if (!ensureConnectedLocked() || !deviceLocked(flow, id, &d))
        return false;
    pa_cvolume v;
    // Every channel gets the same value, so the device is queried first for its channel count. The
    // added half rounds to the nearest step: 0.3 gives 19660.8 + 0.5, cut to 19661. Values outside
    // 0..1 are clamped.
    pa_cvolume_set(&v, d.cvolume.channels ? d.cvolume.channels : d.spec.channels,
                   pa_volume_t(qBound(0.0f, scalar, 1.0f) * float(PA_VOLUME_NORM) + 0.5f));
    SuccessRequest r{m_loop};
    const QByteArray name = id.toUtf8();
    pa_operation *op =
        flow == AudioFlow::Playback
            ? pa_context_set_sink_volume_by_name(m_context, name.constData(), &v, &PulseCallbacks::success, &r)
            : pa_context_set_source_volume_by_name(m_context, name.constData(), &v, &PulseCallbacks::success, &r);
    return waitFor(m_loop, op) && r.ok;
}

// Rate and channels are the sink's, while the sample kind is fixed: a 16-bit stereo sink at 44100
// Hz is reported as 44100, 2, Float32.
bool PulseAudioBackend::mixFormat(const QString &id, AudioSampleFormat *format)
{
    if (inLoopThread() || !m_loop)
        return false;
    LoopLock lock(m_loop);
    DeviceState d;
    if (!ensureConnectedLocked() || !deviceLocked(AudioFlow::Playback, id, &d))
        return false;
    // The server converts for us; float is what a desktop mixer hands out.
    format->sampleRate = int(d.spec.rate);
    format->channels = d.spec.channels;
    format->kind = AudioSampleKind::Float32;
    return true;
}

// Records from the sink's monitor source and returns only once the stream is ready or has failed.
// error may be null; on success it is set to None.
std::unique_ptr<AudioLoopbackStream> PulseAudioBackend::openLoopback(const QString &id, const AudioSampleFormat &format,
                                                                     AudioError *error)
{
    auto fail = [error](AudioError e) {
        if (error)
            *error = e;
        return std::unique_ptr<AudioLoopbackStream>();
    };
    // The channel count is checked before it is narrowed to uint8_t below, where 257 would turn
    // into 1.
    if (!format.isValid() || format.channels > int(PA_CHANNELS_MAX))
        return fail(AudioError::UnsupportedFormat);
    if (inLoopThread() || !m_loop)
        return fail(AudioError::Failed);
    LoopLock lock(m_loop);
    if (!ensureConnectedLocked())
        return fail(AudioError::NoServer);
    DeviceState d;
    if (!deviceLocked(AudioFlow::Playback, id, &d) || d.monitor.isEmpty())
        return fail(AudioError::NoDevice);

    pa_sample_spec spec;
    spec.format = format.kind == AudioSampleKind::Float32 ? PA_SAMPLE_FLOAT32NE : PA_SAMPLE_S16NE;
    spec.rate = uint32_t(format.sampleRate);
    spec.channels = uint8_t(format.channels);
    pa_channel_map map;
    if (int(d.map.channels) == int(spec.channels))
        map = d.map; // the sink's own order: no remix on the server
    else
        pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
    if (!pa_sample_spec_valid(&spec))
        return fail(AudioError::UnsupportedFormat);

    pa_stream *stream = pa_stream_new(m_context, "loopback", &spec, &map);
    if (!stream)
        return fail(AudioError::Failed);
    pa_stream_set_state_callback(stream, &PulseCallbacks::streamState, m_loop);
    pa_buffer_attr attr;
    // All bits set leaves a buffer field to the server; the two that count for recording follow.
    std::memset(&attr, 0xff, sizeof attr);
    // 48000 Hz stereo float has 8 bytes per frame, so 10 ms are 480 frames or 3840 bytes, and
    // maxlength becomes 192000.
    attr.fragsize = uint32_t(pa_usec_to_bytes(10 * PA_USEC_PER_MSEC, &spec));
    attr.maxlength = attr.fragsize * 50; // half a second, then the server drops
    const QByteArray monitor = d.monitor.toUtf8();
    // DONT_MOVE ties the stream to this monitor, so it is not carried over to another device when
    // this one goes. ADJUST_LATENCY lets the server fit the source's latency to fragsize.
    if (pa_stream_connect_record(stream, monitor.constData(), &attr,
                                 pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE)) < 0) {
        pa_stream_unref(stream);
        return fail(AudioError::Failed);
    }
    for (;;) {
        const pa_stream_state_t st = pa_stream_get_state(stream);
        if (st == PA_STREAM_READY)
            break;
        // The stream has already ended, so it is released without a disconnect.
        if (!PA_STREAM_IS_GOOD(st)) {
            qCWarning(lcPulse) << "loopback of" << id << "failed:" << pa_strerror(pa_context_errno(m_context));
            pa_stream_set_state_callback(stream, nullptr, nullptr);
            pa_stream_unref(stream);
            return fail(AudioError::Failed);
        }
        pa_threaded_mainloop_wait(m_loop);
    }
    if (error)
        *error = AudioError::None;
    return std::unique_ptr<AudioLoopbackStream>(new PulseLoopbackStream(m_loop, stream, format));
}

// The device must exist now, or the result is 0. Its present state is stored with the watch, so
// the listener is first called on a change from that state, not with the current values.
int PulseAudioBackend::watchVolume(AudioFlow flow, const QString &id, AudioVolumeListener listener)
{
    if (inLoopThread() || !m_loop)
        return 0;
    LoopLock lock(m_loop);
    DeviceState d;
    if (!ensureConnectedLocked() || !deviceLocked(flow, id, &d))
        return 0;
    const int token = m_nextToken++;
    Watch w{flow, id, std::move(listener)};
    w.known = true;
    w.muted = d.muted;
    w.volume = d.volume;
    m_watches.emplace(token, std::move(w));
    return token;
}

void PulseAudioBackend::unwatchVolume(int token)
{
    if (!m_loop || token == 0)
        return;
    if (pa_threaded_mainloop_in_thread(m_loop)) { // from inside a listener: lock is held already
        m_watches.erase(token);
        return;
    }
    // Listeners run with the lock held, so once it is taken here none is running, and after the
    // erase this one is not found again.
    LoopLock lock(m_loop);
    m_watches.erase(token);
}

namespace {
struct ModuleRequest
{
    pa_threaded_mainloop *loop;
    quint32 index = PA_INVALID_INDEX;
};
// The index is PA_INVALID_INDEX when the server could not load the module, so addVirtualSink tests
// it as well as the operation.
void moduleLoaded(pa_context *, uint32_t index, void *ud)
{
    auto *r = static_cast<ModuleRequest *>(ud);
    r->index = index;
    pa_threaded_mainloop_signal(r->loop, 0);
}
} // namespace

bool PulseAudioBackend::addVirtualSink(const QString &id, const QString &description)
{
    if (inLoopThread() || !m_loop)
        return false;
    {
        LoopLock lock(m_loop);
        if (!ensureConnectedLocked())
            return false;
        // Names come from our own constants; quoting keeps blanks in the description.
        QString desc = description;
        // A quote or backslash would upset the quoted value, so both are taken out: a"b becomes
        // ab.
        desc.remove(QLatin1Char('"')).remove(QLatin1Char('\\'));
        const QByteArray args = "sink_name=" + id.toUtf8() + " sink_properties=device.description=\"" + desc.toUtf8() + "\"";
        ModuleRequest r{m_loop};
        pa_operation *op = pa_context_load_module(m_context, "module-null-sink", args.constData(), &moduleLoaded, &r);
        if (!waitFor(m_loop, op) || r.index == PA_INVALID_INDEX) {
            qCWarning(lcPulse) << "cannot load a null sink" << id;
            return false;
        }
    }
    // Called after the block has released the lock, since setDefaultEndpoint takes it itself. The
    // new sink is addressed by the same id that was given as sink_name.
    return setDefaultEndpoint(AudioFlow::Playback, id);
}

} // namespace platform
