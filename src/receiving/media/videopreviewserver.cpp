/*
 * Sorts what the receiving service delivers: service callbacks enter through small C functions,
 * the sender's address is brought to one canonical form and checked, and the data goes to the
 * mirror decoder, the camera decoder or the audio path. Decoded mirror pictures come back through
 * RenderFrame and fan out to the enabled views. Views, addresses and counts share one mutex, while
 * the resampler and the audio socket have their own. Neither mutex is recursive, so methods that
 * call isPeerAllowed do it without holding the first one. Timers poll the logging setting and
 * watch a ready camera for silence.
 */
#include "receiving/media/videopreviewserver.h"

#include "platform/tick.h"
#include "receiving/media/camerah264thread.h"
#include "receiving/media/decoderthread.h"
#include "receiving/media/videopreviewimpl.h"
#include "receiving/receivingsettings.h"
#include "receiving/service/raop_service.h"
#include "shell/logging/qslog.h"
#include "shell/settingsfiles.h"

#include <QDir>
#include <QHostAddress>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>

#include "av/ffmpeg.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

namespace {

constexpr int kDatagramMax = 1152;
constexpr int kResampleBytes = 8192;
constexpr int kMaxInputBytes = 2048; // resampled: 8192 bytes

// Null means the settings are used; createService reads it at each creation, so a change affects
// only services created afterwards.
std::unique_ptr<raop_service_config> &testConfig()
{
    static std::unique_ptr<raop_service_config> c;
    return c;
}

quint16 &audioPort()
{
    static quint16 port = 51063;
    return port;
}

QString settingsPath()
{
    return settingsfiles::path(SettingsFile::Settings);
}

// The cast needs client to be the VideoPreviewServer given to raop_service_create_with. A null
// remote becomes empty text, which has no canonical form and is therefore refused by
// isPeerAllowed.
void onVideo(void *client, const char *remote, const unsigned char *payload, int length, int16_t type)
{
    // The wire carries the type as a signed 16-bit value; 512/513 fit.
    static_cast<VideoPreviewServer *>(client)->onVideoData(QString::fromLatin1(remote ? remote : ""), payload, length,
                                                           type);
}

void onAudio(void *client, const char *remote, const void *data, int length, int type)
{
    static_cast<VideoPreviewServer *>(client)->onAudioData(QString::fromLatin1(remote ? remote : ""), data, length,
                                                           type);
}

void video_stop_notify(void *notify, const char *remote)
{
    static_cast<VideoPreviewServer *>(notify)->notifyStopped(QString::fromLatin1(remote ? remote : ""));
}

void onStreamChange(void *client, const char *remote, int kind, int open)
{
    static_cast<VideoPreviewServer *>(client)->onStream(QString::fromLatin1(remote ? remote : ""), kind, open != 0);
}

int peerAllowed(void *client, const char *remote)
{
    return static_cast<VideoPreviewServer *>(client)->isPeerAllowed(QString::fromLatin1(remote ? remote : "")) ? 1 : 0;
}

// One text per address, whatever way it was written (IPv4-mapped IPv6 as
// IPv4); empty when it is no address, which then never matches.
QString canonicalAddress(const QString &text)
{
    QHostAddress a;
    if (text.isEmpty() || !a.setAddress(text.trimmed()))
        return QString();
    bool v4 = false;
    const quint32 ip4 = a.toIPv4Address(&v4);
    if (v4)
        return QHostAddress(ip4).toString();
    // The scope id names a local interface; without it, a link-local address written with and
    // without a scope gives the same text.
    a.setScopeId(QString());
    return a.toString();
}

} // namespace

void VideoPreviewServer::setServiceConfigForTesting(const raop_service_config *config)
{
    testConfig().reset(config ? new raop_service_config(*config) : nullptr);
}

void VideoPreviewServer::setAudioTargetPortForTesting(quint16 port) { audioPort() = port; }

// Double-checked creation: the release store pairs with the acquire load, so a thread that skips
// the lock still sees a fully constructed object. The thread that calls first becomes the server's
// thread, and its event loop must run for the timers to fire.
VideoPreviewServer *VideoPreviewServer::instance()
{
    static QAtomicPointer<VideoPreviewServer> server;
    VideoPreviewServer *s = server.loadAcquire();
    if (!s) {
        static QMutex m;
        QMutexLocker l(&m);
        s = server.loadAcquire();
        if (!s) {
            s = new VideoPreviewServer;
            server.storeRelease(s);
        }
    }
    return s;
}

VideoPreviewServer::VideoPreviewServer() : QObject(nullptr)
{
    monotonic.start();
    mirror = new decoderThread;
    mirror->start(QThread::InheritPriority);
    // Direct, so pictures are handed on in the thread that emits them and do not wait for the
    // server's event loop.
    connect(mirror, &decoderThread::RenderFrame, this, &VideoPreviewServer::RenderFrame, Qt::DirectConnection);

    camera = new CameraH264Thread;
    camera->start(QThread::InheritPriority);
    connect(camera, &CameraH264Thread::signal_request_byom, this, &VideoPreviewServer::slot_request_byom);

    resampleBuffer.assign(kResampleBytes, 0);

    byomLogTimer = new QTimer(this);
    connect(byomLogTimer, &QTimer::timeout, this, &VideoPreviewServer::checkByomLogOutSlot);
    byomLogTimer->start(3000);

    // setCameraReady announces a change through this signal instead of touching silenceTimer
    // itself: a call from another thread is then queued to the server's thread, where the timer
    // must be started and stopped.
    connect(this, &VideoPreviewServer::signal_camera_ready_change, this, &VideoPreviewServer::slotCameraReady);

    silenceTimer = new QTimer(this);
    silenceTimer->setInterval(11000);
    connect(silenceTimer, &QTimer::timeout, this, &VideoPreviewServer::slot_check_camera_frame_timeout);

    // The public data folder of the product family (nothing is written here).
    QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                  QStringLiteral("/VornixClient"));

    // Comes after the decoders, buffer and timers exist, because callbacks may use them as soon as
    // the service starts.
    createService();

    // Each start sets the value back to 1, so logging begins switched on; checkByomLogOutSlot
    // picks up a later edit within about 3 seconds.
    QSettings(settingsPath(), QSettings::IniFormat).setValue(QStringLiteral("BYOMLogOut"), 1);
    byomLogging.storeRelease(1);
}

void VideoPreviewServer::createService()
{
    if (testConfig()) {
        raop_service_config c = *testConfig();
        c.on_video = onVideo;
        c.on_audio = onAudio;
        c.peer_allowed = peerAllowed;
        c.on_stream = onStreamChange;
        service = raop_service_create_with(this, video_stop_notify, c);
    } else {
        raop_service_config c = readReceivingServiceConfig();
        c.on_video = onVideo;
        c.on_audio = onAudio;
        c.peer_allowed = peerAllowed;
        c.on_stream = onStreamChange;
        service = raop_service_create_with(this, video_stop_notify, c);
    }
    raop_service_start(service);
}

void VideoPreviewServer::restartService()
{
    // The old record keeps running until the process ends: its threads may
    // still be inside a callback.
    createService();
}

void VideoPreviewServer::registerPreview(VideoPreviewImpl *view)
{
    QMutexLocker l(&mutex);
    if (!views.contains(view))
        views.append(view);
}

// Must be called before the view is destroyed, as views holds bare pointers. It waits for the lock
// RenderFrame holds during delivery, so no picture is being handed to the view once it returns;
// calling it from inside such a delivery would deadlock.
void VideoPreviewServer::unregisterPreview(VideoPreviewImpl *view)
{
    QMutexLocker l(&mutex);
    views.removeAll(view);
    viewPeers.remove(view);
}

void VideoPreviewServer::setViewPeer(VideoPreviewImpl *view, const QString &address)
{
    QMutexLocker l(&mutex);
    const QString canonical = canonicalAddress(address);
    if (canonical.isEmpty())
        viewPeers.remove(view);
    else
        viewPeers.insert(view, canonical);
}

void VideoPreviewServer::setCameraIp(const QString &address)
{
    {
        QMutexLocker l(&mutex);
        cameraAddress = address;
    }
    camera->reset();
}

void VideoPreviewServer::setCameraReady(bool ready)
{
    // The exchange yields the previous state, so only a change from ready to not ready drops
    // connections. The flag is already 0 when isPeerAllowed is asked below, so its answer then
    // depends on the counted allowances alone.
    const bool was = cameraReady.fetchAndStoreAcquire(ready ? 1 : 0) != 0;
    if (was && !ready) {
        // The camera's allowance ended: so do its connections, unless it is allowed otherwise.
        QString address;
        {
            // The address is copied in a scope of its own because isPeerAllowed takes the same
            // mutex.
            QMutexLocker l(&mutex);
            address = canonicalAddress(cameraAddress);
        }
        if (!address.isEmpty() && !isPeerAllowed(address))
            raop_service_drop_peer(service, address.toLatin1().constData());
    }
    emit signal_camera_ready_change();
}

void VideoPreviewServer::allowPeer(const QString &address)
{
    const QString canonical = canonicalAddress(address);
    if (canonical.isEmpty())
        return;
    QMutexLocker l(&mutex);
    ++peers[canonical];
}

void VideoPreviewServer::revokePeer(const QString &address)
{
    const QString canonical = canonicalAddress(address);
    {
        QMutexLocker l(&mutex);
        auto it = peers.find(canonical);
        // An unknown address changes nothing. After two allowPeer calls the count is 2: the first
        // revoke leaves 1 and returns, the second reaches 0 and goes on to close the connections.
        if (it == peers.end() || --it.value() > 0)
            return;
        peers.erase(it);
    }
    // Its allowance ended: the connections it holds close too (unless it
    // stays allowed as the ready camera).
    if (!isPeerAllowed(canonical))
        raop_service_drop_peer(service, canonical.toLatin1().constData());
}

bool VideoPreviewServer::isPeerAllowed(const QString &address)
{
    const QString canonical = canonicalAddress(address);
    if (canonical.isEmpty())
        return false;
    QMutexLocker l(&mutex);
    if (peers.contains(canonical))
        return true;
    return cameraReady.loadAcquire() && canonical == canonicalAddress(cameraAddress);
}

// Limits a log line to about one per 2 seconds per stamp. A true answer also restarts the window,
// so a caller with several lines to write keeps the result instead of asking again.
bool VideoPreviewServer::due(QAtomicInteger<quint32> &stamp)
{
    if (!byomLogging.loadAcquire())
        return false;
    const quint32 now = platform::tickMs();
    // The unsigned difference survives the tick's wrap: with a stamp of 4294967000 and a tick of
    // 1900 it is 2196, which is over 2000.
    if (quint32(now - stamp.loadAcquire()) > 2000) {
        stamp.storeRelease(now);
        return true;
    }
    return false;
}

void VideoPreviewServer::onVideoData(const QString &address, const unsigned char *data, int length, int type)
{
    if (due(videoStamp))
        QLOG_INFO() << "AVC Decode" << address << length << type;
    if (!isPeerAllowed(address)) {
        // Only the receiver the client is connected to (or asked to push) may feed it.
        static QAtomicInteger<quint32> refusedStamp{0};
        const quint32 now = platform::tickMs();
        if (quint32(now - refusedStamp.loadAcquire()) > 2000) {
            refusedStamp.storeRelease(now);
            QLOG_WARN() << "mirror data refused from a receiver not connected:" << address;
        }
        return;
    }
    if (type == 512 || type == 513) {
        // Activity is stamped on arrival, before decoding, so the silence watch measures packets
        // and not pictures.
        if (cameraReady.loadAcquire())
            cameraActivity.storeRelease(monotonic.elapsed());
        camera->putPacket(data, length, type);
        return;
    }
    mirror->putPacket(data, length, type);
}

void VideoPreviewServer::onAudioData(const QString &address, const void *data, int length, int type)
{
    const bool logDue = due(audioStamp);
    if (logDue)
        QLOG_INFO() << "play Audio type and len" << address << type << length;
    if (type != 4 || length <= 0 || !data)
        return;
    const QString canonical = canonicalAddress(address);
    {
        // Audio passes only if some registered view has its camera on and the sender is the
        // camera's receiver. The scope ends before audioMutex is taken, so resampling does not
        // hold up pictures or view changes.
        QMutexLocker l(&mutex);
        bool cameraView = false;
        for (VideoPreviewImpl *v : views)
            cameraView = cameraView || v->isCameraEnabled();
        if (!cameraView || canonical.isEmpty() || canonical != canonicalAddress(cameraAddress))
            return;
    }
    if (logDue)
        QLOG_INFO() << address << "play Audio" << length;
    QMutexLocker audio(&audioMutex);
    // Built on the first accepted block and kept, so the filter's history carries over from one
    // block to the next; after releaseAudio the next block builds a new one.
    if (!resampler) {
        SwrContext *swr = nullptr;
        AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        if (swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_S16, 44100, &mono, AV_SAMPLE_FMT_S16, 22050, 0,
                                nullptr) < 0 || !swr)
            return;
        // These options take effect in swr_init, so they must be set before it.
        av_opt_set_int(swr, "filter_size", 16, 0);
        av_opt_set_int(swr, "phase_shift", 10, 0);
        av_opt_set_int(swr, "linear_interp", 0, 0);
        av_opt_set_double(swr, "cutoff", 1.0, 0);
        // On failure resampler stays null and the next block tries again.
        if (swr_init(swr) < 0) {
            swr_free(&swr);
            return;
        }
        resampler = swr;
    }
    // Pieces of at most 2048 input bytes, so that the 8192-byte buffer is
    // never overrun by a longer block.
    const unsigned char *in = static_cast<const unsigned char *>(data);
    // Clears the lowest bit so that only whole 16-bit samples are read: 4097 bytes become 4096,
    // taken as two pieces of 2048.
    int left = length & ~1;
    while (left > 0) {
        const int piece = qMin(left, kMaxInputBytes);
        const uint8_t *inPlanes[1] = {in};
        uint8_t *outPlanes[1] = {resampleBuffer.data()};
        // Counts are in samples per channel: 2048 bytes are 1024 mono samples, which at twice the
        // rate give about 2048 stereo frames of 4 bytes, just the 8192 bytes available.
        const int frames = swr_convert(resampler, outPlanes, kResampleBytes / 4, inPlanes, piece / 2);
        in += piece;
        left -= piece;
        // The resampler may hold samples back and return nothing yet; the input position has
        // already moved on, so the loop still ends.
        if (frames <= 0)
            continue;
        const int bytes = frames * 4;
        if (logDue)
            QLOG_INFO() << "play resample Audio" << bytes;
        if (cameraReady.loadAcquire())
            microphoneActivity.storeRelease(monotonic.elapsed());
        sendAudioLocked(resampleBuffer.data(), bytes);
    }
}

void VideoPreviewServer::sendAudio(const unsigned char *data, int length)
{
    QMutexLocker audio(&audioMutex);
    sendAudioLocked(data, length);
}

void VideoPreviewServer::sendAudioLocked(const unsigned char *data, int length)
{
    // The socket is opened on first use and then kept, so the target port is read only at that
    // moment and a test must set its own port earlier. A failed connect resets it to -1, and the
    // next call tries again.
    if (audioSocket < 0) {
        audioSocket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (audioSocket < 0)
            return;
        sockaddr_in to;
        memset(&to, 0, sizeof to);
        to.sin_family = AF_INET;
        to.sin_port = htons(audioPort());
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(audioSocket, reinterpret_cast<sockaddr *>(&to), sizeof to) < 0) {
            ::close(audioSocket);
            audioSocket = -1;
            return;
        }
    }
    const bool logDue = due(audioStamp);
    int sent = 0;
    while (sent < length) {
        // A full 8192-byte buffer leaves as seven datagrams of 1152 bytes and a last one of 128.
        const int chunk = qMin(kDatagramMax, length - sent);
        // MSG_DONTWAIT: a stuck consumer never holds up the audio thread.
        ssize_t r = ::send(audioSocket, data + sent, size_t(chunk), MSG_DONTWAIT | MSG_NOSIGNAL);
        // A consumer that was away leaves a refusal pending on the socket,
        // which fails the next send without sending it: send that one again.
        if (r < 0 && errno == ECONNREFUSED)
            r = ::send(audioSocket, data + sent, size_t(chunk), MSG_DONTWAIT | MSG_NOSIGNAL);
        // Advances even when the send failed: that chunk is lost, which keeps the loop finite and
        // live audio from piling up.
        sent += chunk;
        if (logDue)
            QLOG_INFO() << "audio send len" << chunk << sent << r;
    }
}

void VideoPreviewServer::setCodecParameter(const unsigned char *data, int length)
{
    mirror->setCodecParameter(data, length);
}

void VideoPreviewServer::releaseAudio()
{
    QMutexLocker audio(&audioMutex);
    swr_free(&resampler);
    // The resampler is already null here, as swr_free clears the pointer. The buffer is refilled
    // to full size at once because onAudioData writes into it without checking its size.
    resampleBuffer.clear();
    resampleBuffer.shrink_to_fit();
    resampleBuffer.assign(kResampleBytes, 0);
}

void VideoPreviewServer::notifyStopped(const QString &address)
{
    // Asked before the lock below, since isPeerAllowed locks the same mutex.
    if (!isPeerAllowed(address)) {
        QLOG_WARN() << "stop request refused from a receiver not connected:" << address;
        return;
    }
    const QString canonical = canonicalAddress(address);
    QMutexLocker l(&mutex);
    const bool fromCamera = canonical == canonicalAddress(cameraAddress);
    // The views this receiver feeds: the preview it was asked for (kept while
    // that preview pauses to reconnect) and the camera view of its camera.
    for (VideoPreviewImpl *v : views) {
        // The status is emitted with mutex held, so a slot that runs directly must not call back
        // into a method that locks it.
        if (viewPeers.value(v) == canonical || (fromCamera && v->isCameraEnabled()))
            v->emitStatus(4);
    }
}

void VideoPreviewServer::onStream(const QString &address, int kind, bool open)
{
    if (kind != MIRROR_STREAM_SCREEN)
        return; // the camera has the silence watch
    const QString canonical = canonicalAddress(address);
    QMutexLocker l(&mutex);
    // Counts overlapping screen streams: after two opens, the first close leaves 1 and returns,
    // and the second reaches 0 and tells the views. The reference is invalid once the entry is
    // removed below.
    int &count = screenStreams[canonical];
    count += open ? 1 : -1;
    if (count > 0)
        return;
    screenStreams.remove(canonical);
    for (VideoPreviewImpl *v : views) {
        if (viewPeers.value(v) == canonical && !v->isCameraEnabled())
            emit v->ScreenStreamEnded();
    }
}

bool VideoPreviewServer::hasScreenStream(const QString &address)
{
    const QString canonical = canonicalAddress(address);
    QMutexLocker l(&mutex);
    // value() gives 0 for an unknown address without adding an entry, unlike the operator used in
    // onStream.
    return screenStreams.value(canonical) > 0;
}

void VideoPreviewServer::RenderFrame(const av::VideoFrame &frame)
{
    // The lock is held through every view's rendering, so a slow view delays the others and
    // whoever waits for the mutex.
    QMutexLocker l(&mutex); // a view is removed under this lock before it dies
    for (VideoPreviewImpl *v : views)
        if (v->isPreviewEnabled())
            emit v->signalRenderFrame(frame);
}

void VideoPreviewServer::slot_request_byom() { emit signal_request_byom(); }

void VideoPreviewServer::checkByomLogOutSlot()
{
    // A missing entry counts as 1, so logging stops only when another value is stored.
    const int v = QSettings(settingsPath(), QSettings::IniFormat).value(QStringLiteral("BYOMLogOut"), 1).toInt();
    byomLogging.storeRelease(v == 1 ? 1 : 0);
}

void VideoPreviewServer::slotCameraReady()
{
    if (cameraReady.loadAcquire()) {
        silenceTimer->start();
        // Both stamps restart at the moment of readiness; otherwise the initial -1 or a stamp from
        // an earlier session could count as long silence at the first check.
        cameraActivity.storeRelease(monotonic.elapsed());
        microphoneActivity.storeRelease(monotonic.elapsed());
    } else {
        silenceTimer->stop();
    }
}

void VideoPreviewServer::setSilenceTimingForTesting(int periodMs, int limitMs)
{
    silenceTimer->setInterval(periodMs);
    silenceLimitMs = limitMs;
}

// Silence of either the camera or the microphone is enough, and the request repeats at each check
// while it lasts. With the default timing, a last packet 500 ms after readiness is 10500 ms old at
// the 11000 ms check and triggers it; one at 2000 ms is 9000 ms old and waits for the next check.
void VideoPreviewServer::slot_check_camera_frame_timeout()
{
    const qint64 now = monotonic.elapsed();
    const qint64 cam = now - cameraActivity.loadAcquire();
    const qint64 mic = now - microphoneActivity.loadAcquire();
    if (cam > silenceLimitMs || mic > silenceLimitMs) {
        QLOG_DEBUG() << "camera elapsed" << cam << "mir elapsed" << mic;
        emit signal_request_byom();
    }
}
