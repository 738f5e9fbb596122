/*
 * Joins an RTSP receiver and a mirror TCP server into one service and connects their callbacks to
 * the application's handlers. Creation stores the client and handlers in process-wide atomics,
 * fills the callback table and builds both servers; the callbacks then look the handlers up on
 * each call. Because those atomics are shared, a second service would take over the handlers of
 * the first. Start, restart, stop and dropping a peer are serialised by the service lock, and the
 * mirror server starts first so that the receiver can be told its port.
 */
#include "receiving/service/raop_service.h"

#include "receiving/receivingsettings.h"
#include "receiving/service/raop.h"
#include "receiving/service/rtsp_message.h"
#include "receiving/service/socket_utils.h"
#include "receiving/service/tcpserver.h"
#include "shell/logging/logtext.h"
#include "shell/logging/qslog.h"

#include <QDebug>

#include <atomic>
#include <mutex>

// Owns both servers. The callback table's cls points back to this struct, so it has to stay at one
// address for as long as they exist.
struct raop_service {
    raop *receiver = nullptr;
    tcpserver *server = nullptr;
    raop_callback_table callbacks{};
    raop_service_config config;
    // Port reported by the last successful start, 0 before that. A stop doesn't reset it.
    unsigned short rtsp_port = 0;
    std::mutex lock;
};

namespace {

// Atomic because callbacks may read these while another thread creates or destroys a service. Each
// callback loads a value once into a local, so the pointer it tests is the one it uses.
std::atomic<void *> gClient{nullptr};
std::atomic<raop_service_video_handler_t> gVideoHandler{nullptr};
std::atomic<raop_service_audio_handler_t> gAudioHandler{nullptr};
std::atomic<raop_service_peer_filter_t> gPeerFilter{nullptr};
std::atomic<raop_service_stream_handler_t> gStreamHandler{nullptr};

void onVideoSetup(const char *remote) { qDebug(" --%s", "video_setup"); (void)remote; }
void onVideoClose(const char *remote) { qDebug(" %s", "video_close"); (void)remote; }
void onHeartbeat(const char *) {}

void onVideoProcess(const char *remote, const unsigned char *payload, int length, int16_t type)
{
    void *client = gClient.load();
    raop_service_video_handler_t handler = gVideoHandler.load();
    if (client && handler)
        handler(client, remote, payload, length, type);
}

// Keeps no state per session: the null returned here is what the other audio callbacks receive as
// session.
void *onAudioInit(void *, int bits, int channels, int samplerate)
{
    qDebug(" %s %d %d %d", "audio_init", channels, samplerate, bits);
    return nullptr;
}

void onAudioProcess(void *, void *, const char *remote, const void *data, int length, int audioType)
{
    void *client = gClient.load();
    raop_service_audio_handler_t handler = gAudioHandler.load();
    if (client && handler)
        handler(client, remote, data, length, audioType);
}

// With no filter set, every peer is allowed. With one set, a missing client or address means
// refusal, so peers arriving once raop_service_destroy has cleared gClient are turned away.
int onPeerAllowed(void *, const char *remote)
{
    void *client = gClient.load();
    raop_service_peer_filter_t filter = gPeerFilter.load();
    if (!filter)
        return 1;
    return client && remote && filter(client, remote) ? 1 : 0;
}

// cls is the service: its receiver lets a new screen or camera session
// replace the connection of the one before.
void onVideoStream(void *cls, const char *remote, int kind, int open)
{
    raop_service *service = static_cast<raop_service *>(cls);
    // Done on opening only, and before the application hears of the stream. The receiver is tested
    // because a service without a usable key has none.
    if (open && service && service->receiver)
        raop_receiver_note_stream(service->receiver, remote, kind);
    void *client = gClient.load();
    raop_service_stream_handler_t handler = gStreamHandler.load();
    if (client && handler)
        handler(client, remote, kind, open);
}

void onAudioDestroy(void *, void *session) { qDebug(" %s %x", "audio_destroy", unsigned(quintptr(session))); }
void onAudioFlush(void *, void *) { qDebug(" %s", "audio_flush"); }
void onAudioSetVolume(void *, void *, float) { qDebug(" %s", "audio_set_volume"); }
void onAudioSetMetadata(void *, void *, const void *, int) { qDebug(" %s", "audio_set_metadata"); }
void onAudioSetCoverart(void *, void *, const void *, int) { qDebug(" %s", "audio_set_coverart"); }

// The core's lines carry a peer's requests and headers.
constexpr int LoggedCoreBytes = 512;
// Every core line is written at debug level, with its own level as a prefix, and cut to the limit
// because a peer decides how long its text is.
void routeCoreLog(void *, int level, const char *text)
{
    QLOG_DEBUG() << "raop[" << level << "]" << qUtf8Printable(boundedForLog(QByteArray(text), LoggedCoreBytes));
}

} // namespace

raop_service *raop_service_create(void *client, raop_video_stop_notify_t stop_notify)
{
    return raop_service_create_with(client, stop_notify, readReceivingServiceConfig());
}

// Gives back a service even when no receiver could be built; raop_service_restart and
// raop_service_rtsp_listening then return 0, while the mirror server can still run.
raop_service *raop_service_create_with(void *client, raop_video_stop_notify_t stop_notify,
                                       const raop_service_config &config)
{
    raop_service *service = new raop_service;
    service->config = config;
    // The handlers and the bind address are set before the servers are created, so that a first
    // callback or socket already finds them.
    gClient = client;
    gVideoHandler = config.on_video;
    gAudioHandler = config.on_audio;
    gPeerFilter = config.peer_allowed;
    gStreamHandler = config.on_stream;
    socket_set_bind_address(config.bind_address_be);

    raop_callback_table &cb = service->callbacks;
    cb.cls = service;
    cb.video_setup = onVideoSetup;
    cb.video_close = onVideoClose;
    cb.video_stop_notify = stop_notify;
    cb.heartbeat = onHeartbeat;
    cb.video_process = onVideoProcess;
    cb.audio_init = onAudioInit;
    cb.audio_process = onAudioProcess;
    cb.audio_destroy = onAudioDestroy;
    cb.audio_flush = onAudioFlush;
    cb.audio_set_volume = onAudioSetVolume;
    cb.audio_set_metadata = onAudioSetMetadata;
    cb.audio_set_coverart = onAudioSetCoverart;
    cb.peer_allowed = onPeerAllowed;
    cb.video_stream = onVideoStream;

    // The receiver needs both a key and a 6-byte hardware address; without either, receiver stays
    // null.
    if (!config.key_pem.empty() && config.hwaddr_len == 6)
        service->receiver = raop_receiver_create(48, &cb, config.key_pem.c_str(), client);
    service->server = tcpserver_create(config.mirror_port, &service->callbacks);
    tcpserver_set_limits(service->server, config.mirror_first_data_ms);
    rtsp_set_body_budget(config.body_budget);
    raop_receiver_set_limits(service->receiver, 0, config.rtsp_idle_ms, config.rtsp_drain_ms, config.coverart_hold_ms);
    if (service->receiver) {
        if (config.route_core_log) {
            raop_receiver_set_log_level(service->receiver, 7);
            raop_receiver_set_log_callback(service->receiver, routeCoreLog, nullptr);
        } else {
            raop_receiver_set_log_level(service->receiver, 8);
            raop_receiver_set_log_callback(service->receiver, receiver_logger_discard, nullptr);
        }
        QLOG_DEBUG() << "VovIrad init success.";
    } else {
        QLOG_DEBUG() << "VovIrad init faliled.";
    }
    return service;
}

namespace {
// Under the service lock.
bool startReceiver(raop_service *service)
{
    if (!service->receiver)
        return false;
    // A copy, because the start call writes the port it got into it. The configured value is thus
    // kept, and a restart asks for the same port as the first start.
    unsigned short port = service->config.rtsp_port;
    const int rc = raop_receiver_start(service->receiver, &port, reinterpret_cast<const char *>(service->config.hwaddr),
                                       service->config.hwaddr_len, nullptr);
    if (rc > 0)
        service->rtsp_port = port;
    return rc >= 0 && raop_receiver_is_listening(service->receiver);
}
} // namespace

void raop_service_start(raop_service *service)
{
    if (!service)
        return;
    std::lock_guard<std::mutex> lock(service->lock);
    tcpserver_start(service->server);
    // Has to follow tcpserver_start, since the port is read from the running server, and precede
    // the receiver's start, so that the first peer is given the right one.
    raop_receiver_set_mirror_port(service->receiver, tcpserver_port(service->server));
    if (startReceiver(service))
        QLOG_DEBUG() << "VovIrad start success.";
    else
        QLOG_DEBUG() << "VovIrad start failed.";
}

// Brings back only the half that has stopped, so connections on the other go on undisturbed.
// Returns 1 when both are listening afterwards, and does nothing to a service that is already
// healthy.
int raop_service_restart(raop_service *service)
{
    if (!service)
        return 0;
    std::lock_guard<std::mutex> lock(service->lock);
    if (!tcpserver_running(service->server)) {
        // A stop comes before the new start to clear what remains of the old run.
        tcpserver_stop(service->server);
        tcpserver_start(service->server);
        // Passed on again because the new listener may have a different port, and a receiver that
        // kept running would still hand out the old one.
        raop_receiver_set_mirror_port(service->receiver, tcpserver_port(service->server));
    }
    if (service->receiver && !raop_receiver_is_listening(service->receiver)) {
        raop_receiver_stop(service->receiver);
        if (startReceiver(service))
            QLOG_DEBUG() << "VovIrad start success.";
        else
            QLOG_DEBUG() << "VovIrad start failed.";
    }
    return tcpserver_running(service->server) && service->receiver && raop_receiver_is_listening(service->receiver);
}

void raop_service_stop(raop_service *service)
{
    if (!service)
        return;
    std::lock_guard<std::mutex> lock(service->lock);
    tcpserver_stop(service->server);
    if (service->receiver)
        raop_receiver_stop(service->receiver);
}

void raop_service_destroy(raop_service *service)
{
    if (!service)
        return;
    // Takes the service lock itself, so it can't be called with the lock held. Stopping comes
    // before the servers are destroyed.
    raop_service_stop(service);
    raop_receiver_destroy(service->receiver);
    tcpserver_destroy(service->server);
    // Cleared after both servers are gone, so callbacks during the teardown still reach the
    // client, which must therefore outlive this call. The handlers stay set but aren't called
    // without a client.
    gClient = nullptr;
    delete service;
}

void raop_service_drop_peer(raop_service *service, const char *remote)
{
    if (!service || !remote)
        return;
    // A peer can have connections to both servers, so it is dropped from each under one lock, and
    // a restart can't come in between.
    std::lock_guard<std::mutex> lock(service->lock);
    raop_receiver_drop_peer(service->receiver, remote);
    tcpserver_drop_address(service->server, remote);
}

int raop_service_rtsp_listening(raop_service *service)
{
    return service && service->receiver && raop_receiver_is_listening(service->receiver);
}

int raop_service_mirror_listening(raop_service *service) { return service && tcpserver_running(service->server); }

unsigned short raop_service_rtsp_port(raop_service *service) { return service ? service->rtsp_port : 0; }

unsigned short raop_service_mirror_port(raop_service *service)
{
    return service ? tcpserver_port(service->server) : 0;
}
