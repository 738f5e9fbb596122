#include "receiving/service/tcpserver.h"

#include "receiving/service/refusal_log.h"
#include "receiving/service/socket_utils.h"
#include "shell/logging/peerlograte.h"
#include "shell/logging/qslog.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <string>
#include <vector>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

struct mirror_data_handler {
    unsigned char *data;
    unsigned char *payload;
    size_t data_length;
    const raop_callback_table *callbacks;
    unsigned long long delivered; // complete packets handed on
    int kind;                     // MIRROR_STREAM_*, from the first packet delivered
};

namespace {
struct mirror_slot {
    int in_use = 0;
    int socket_fd = -1;
    char remote[32] = {0};
    mirror_data_handler *handler = nullptr;
    long long accepted_at = 0;
    bool got_data = false; // any byte, a skipped empty header too
    int kind = MIRROR_STREAM_UNKNOWN;
};

} // namespace

struct tcpserver {
    std::atomic<int> server_fd{-1};
    unsigned short port = 0;
    std::atomic<int> stop_request{0};
    const raop_callback_table *callbacks = nullptr;
    std::thread thread;
    std::mutex lock;
    int open_connections = 0;
    int wake_fd = -1; // lets stop end the wait at once
    mirror_slot conns[TCPSERVER_MAX_CONNECTIONS];
    std::atomic<int> first_data_ms{15000};
    std::mutex drop_mutex;
    std::vector<std::string> drop_requests;
};

mirror_data_handler *mirror_data_handler_create(const raop_callback_table *callbacks)
{
    mirror_data_handler *h = static_cast<mirror_data_handler *>(calloc(1, sizeof(mirror_data_handler)));
    if (!h)
        return nullptr;
    h->data = static_cast<unsigned char *>(malloc(MIRROR_DATA_MEMORY_LEN));
    h->payload = static_cast<unsigned char *>(malloc(MIRROR_DATA_MEMORY_LEN));
    if (!h->data || !h->payload) {
        mirror_data_handler_destroy(h);
        return nullptr;
    }
    h->callbacks = callbacks;
    return h;
}

void mirror_data_handler_destroy(mirror_data_handler *h)
{
    if (!h)
        return;
    free(h->data);
    free(h->payload);
    free(h);
}

namespace {
// Delivers every complete packet held; -1 when a header announces more than fits.
int deliverHeld(mirror_data_handler *h, const char *remote)
{
    for (;;) {
        if (h->data_length < MIRROR_HEADER_LEN)
            return 0;
        const uint64_t payloadLen = uint64_t(h->data[0]) | (uint64_t(h->data[1]) << 8) | (uint64_t(h->data[2]) << 16) |
                                    (uint64_t(h->data[3]) << 24);
        const int16_t type = int16_t(uint16_t(h->data[4] | (h->data[5] << 8)));
        if (payloadLen > MIRROR_MAX_PAYLOAD) {
            // No buffer can ever hold this packet: the stream cannot go on.
            QLOG_DEBUG() << "mirror data: packet length" << payloadLen << "from" << remote
                         << "exceeds the buffer; closing the connection";
            return -1;
        }
        if (payloadLen == 0) {
            memmove(h->data, h->data + MIRROR_HEADER_LEN, h->data_length - MIRROR_HEADER_LEN);
            h->data_length -= MIRROR_HEADER_LEN;
            continue;
        }
        const uint64_t total = MIRROR_HEADER_LEN + payloadLen;
        if (h->data_length < total)
            return 0;
        memcpy(h->payload, h->data + MIRROR_HEADER_LEN, size_t(payloadLen));
        memmove(h->data, h->data + total, h->data_length - size_t(total));
        h->data_length -= size_t(total);
        ++h->delivered;
        if (h->kind == MIRROR_STREAM_UNKNOWN)
            h->kind = type == 512 || type == 513 ? MIRROR_STREAM_CAMERA : MIRROR_STREAM_SCREEN;
        if (h->callbacks && h->callbacks->video_process)
            h->callbacks->video_process(remote, h->payload, int(payloadLen), type);
    }
}
} // namespace

int mirror_data_process(mirror_data_handler *h, const char *remote, const unsigned char *bytes, size_t length)
{
    if (!h || !remote) {
        QLOG_ERROR() << "AirPlay Handler or Request ip is NULL";
        return 0;
    }
    // Take the input in pieces that fit: a packet never needs more than the
    // buffer, so whatever is held leaves room once complete packets are out.
    while (length > 0) {
        const size_t space = MIRROR_DATA_MEMORY_LEN - h->data_length;
        if (space == 0) {
            QLOG_WARN() << QString::asprintf(" data_length + bytes_length > DATA_MEMORY_LEN  %zu,data_length %zu",
                                             length, h->data_length);
            return -1;
        }
        const size_t take = length < space ? length : space;
        memcpy(h->data + h->data_length, bytes, take);
        h->data_length += take;
        bytes += take;
        length -= take;
        if (deliverHeld(h, remote) < 0)
            return -1;
    }
    return 0;
}

namespace {

const char *kindName(int kind) { return kind == MIRROR_STREAM_CAMERA ? "camera" : "screen"; }

void reportStream(tcpserver *server, const mirror_slot &s, int open)
{
    const raop_callback_table *cb = server->callbacks;
    if (s.kind != MIRROR_STREAM_UNKNOWN && cb && cb->video_stream)
        cb->video_stream(cb->cls, s.remote, s.kind, open);
}

void freeSlot(tcpserver *server, mirror_slot &s)
{
    reportStream(server, s, 0);
    s.kind = MIRROR_STREAM_UNKNOWN;
    shutdown(s.socket_fd, SHUT_WR);
    close(s.socket_fd);
    mirror_data_handler_destroy(s.handler);
    s.handler = nullptr;
    s.socket_fd = -1;
    s.in_use = 0;
    --server->open_connections;
}

// Any host may connect: its connections' lines pass at the rate of one peer.
constexpr const char *kConnectionLines = "mirror-data connections";

// *logged: whether this connection's lines go to the log.
int acceptConnection(tcpserver *server, bool *logged)
{
    *logged = false;
    sockaddr_storage remote;
    socklen_t remotelen = sizeof remote;
    const int fd = accept4(server->server_fd, reinterpret_cast<sockaddr *>(&remote), &remotelen, SOCK_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        // A transient failure (no descriptor free) is retried every 50 ms: at debug
        // level, so that a full descriptor table does not fill the terminal.
        QLOG_AT(socket_error_is_transient(err) ? QsLogging::DebugLevel : QsLogging::WarnLevel)
            << QString::asprintf("error happened %s  %d", "tcpserver_accept_connection", 69) << strerror(err);
        if (socket_error_is_transient(err)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return 0;
        }
        return -1;
    }
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (socket_set_keepalive(fd, TCPSERVER_KEEPALIVE_IDLE_S, TCPSERVER_KEEPALIVE_INTERVAL_S,
                             TCPSERVER_KEEPALIVE_COUNT) != 0)
        QLOG_WARN() << "mirror data: keep-alive not set on socket" << fd << strerror(errno);
    sockaddr_storage local;
    socklen_t locallen = sizeof local;
    if (getsockname(fd, reinterpret_cast<sockaddr *>(&local), &locallen) != 0) {
        QLOG_WARN() << QString::asprintf("error happened %s  %d", "tcpserver_accept_connection", 81) << strerror(errno);
        close(fd);
        return 0;
    }
    char text[16];
    int count = 0;
    const unsigned char *a = socket_address_bytes(reinterpret_cast<sockaddr *>(&remote), &count);
    socket_address_text(a, count, text, sizeof text);
    *logged = QsLogging::Logger::instance().loggingLevel() <= QsLogging::DebugLevel
              && QsLogging::admitPeerLine(QsLogging::DebugLevel, QString::fromLatin1(text), kConnectionLines);
    if (*logged)
        QLOG_DEBUG() << QString::asprintf("Accepted %s client on socket %d at port: %d", "IPv4", fd, server->port);
    // Only an allowed receiver may take a slot (and its 4 MiB of buffers).
    const raop_callback_table *cb = server->callbacks;
    if (cb && cb->peer_allowed && !cb->peer_allowed(cb->cls, text)) {
        refusal_log(REFUSAL_PEER, "mirror-data connection refused from a host not allowed: %s", text);
        close(fd);
        return 1;
    }
    int sameAddress = 0;
    for (const mirror_slot &s : server->conns)
        sameAddress += s.in_use && !strcmp(s.remote, text) ? 1 : 0;
    if (sameAddress >= TCPSERVER_MAX_PER_ADDRESS) {
        refusal_log(REFUSAL_LIMIT, "mirror-data connection refused: %s already holds %d connections", text,
                    sameAddress);
        close(fd);
        return 1;
    }
    for (mirror_slot &s : server->conns) {
        if (s.in_use)
            continue;
        snprintf(s.remote, sizeof s.remote, "%s", text);
        s.handler = mirror_data_handler_create(server->callbacks);
        if (!s.handler) {
            close(fd);
            return 0;
        }
        s.socket_fd = fd;
        s.in_use = 1;
        s.accepted_at = socket_clock_ms();
        s.got_data = false;
        s.kind = MIRROR_STREAM_UNKNOWN;
        ++server->open_connections;
        return 1;
    }
    QLOG_DEBUG() << "Max connections reached";
    shutdown(fd, SHUT_RDWR);
    close(fd);
    return 1;
}

// Slots that never received a byte within the first limit. A stream that
// started is never cut for being quiet: keep-alive ends a dead one.
void expireSlots(tcpserver *server)
{
    const long long now = socket_clock_ms();
    for (mirror_slot &s : server->conns) {
        if (s.in_use && !s.got_data && now - s.accepted_at >= server->first_data_ms) {
            refusal_log(REFUSAL_IDLE, "mirror-data connection of %s closed: no data within %d ms", s.remote,
                        server->first_data_ms.load());
            freeSlot(server, s);
        }
    }
}

// The slot's stream kind became known: report it, and let it replace an
// older connection of the same host and kind (a receiver that starts its
// stream again on a new connection may leave the old one open). A screen
// stream never replaces a camera stream, nor the other way round.
void streamStarted(tcpserver *server, mirror_slot &started)
{
    reportStream(server, started, 1);
    for (mirror_slot &s : server->conns) {
        if (&s == &started || !s.in_use || s.kind != started.kind || strcmp(s.remote, started.remote) != 0)
            continue;
        QLOG_DEBUG() << "mirror data: the" << kindName(s.kind) << "stream of" << s.remote
                     << "moved to a new connection; closing the old one";
        freeSlot(server, s);
    }
}

void dropRequested(tcpserver *server)
{
    std::vector<std::string> drops;
    {
        std::lock_guard<std::mutex> lock(server->drop_mutex);
        drops.swap(server->drop_requests);
    }
    for (const std::string &text : drops) {
        for (mirror_slot &s : server->conns) {
            if (s.in_use && text == s.remote) {
                QLOG_DEBUG() << "mirror data: closing the connection of" << s.remote << "(no longer allowed)";
                freeSlot(server, s);
            }
        }
    }
}

void threadLoop(tcpserver *server)
{
    pthread_setname_np(pthread_self(), "tcpserver");
    QLOG_DEBUG() << QString::asprintf("tcpserver task start(%d)", server->port);
    for (;;) {
        // The wake-up is taken before the stop request is looked at: a stop that
        // comes after the look still finds its wake-up in the wait below.
        uint64_t drained;
        if (read(server->wake_fd, &drained, sizeof drained) < 0) {
            // nothing was pending
        }
        if (server->stop_request)
            break;
        dropRequested(server);
        expireSlots(server);
        pollfd fds[TCPSERVER_MAX_CONNECTIONS + 2];
        mirror_slot *owners[TCPSERVER_MAX_CONNECTIONS + 2];
        nfds_t n = 0;
        fds[n] = {server->wake_fd, POLLIN, 0};
        owners[n++] = nullptr;
        const bool listening = server->open_connections < TCPSERVER_MAX_CONNECTIONS && server->server_fd >= 0;
        if (listening) {
            fds[n] = {server->server_fd, POLLIN, 0};
            owners[n++] = nullptr;
        }
        bool awaitingFirstData = false;
        for (mirror_slot &s : server->conns) {
            if (s.in_use) {
                fds[n] = {s.socket_fd, POLLIN, 0};
                owners[n++] = &s;
                awaitingFirstData = awaitingFirstData || !s.got_data;
            }
        }
        // Short enough for the first-data limit to act on time; with no connection
        // waiting for its first data only a socket or the wake-up ends the wait.
        const int ready = poll(fds, n, awaitingFirstData ? 200 : -1);
        if (ready == 0)
            continue;
        if (ready < 0) {
            if (errno == EINTR || errno == ENOMEM || errno == EAGAIN)
                continue;
            QLOG_ERROR() << "Error in select" << strerror(errno);
            break;
        }
        nfds_t first = 1;
        if (listening) {
            first = 2;
            if (fds[1].revents & (POLLIN | POLLERR | POLLHUP)) {
                bool logged = false;
                const int rc = acceptConnection(server, &logged);
                if (rc < 0)
                    break;
                if (rc == 0)
                    continue;
                if (logged)
                    QLOG_DEBUG() << "############################## new connection ##############################";
            }
        }
        for (nfds_t i = first; i < n; ++i) {
            mirror_slot *s = owners[i];
            if (!s->in_use || !(fds[i].revents & (POLLIN | POLLERR | POLLHUP)))
                continue;
            unsigned char buffer[1024];
            const ssize_t got = recv(s->socket_fd, buffer, sizeof buffer, 0);
            if (got < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (got <= 0) {
                QLOG_PEER_DEBUG(QString::fromLatin1(s->remote), "mirror-data connection ends")
                    << QString::asprintf("(read %d) Connection closed for err %d", int(got), got < 0 ? errno : 0);
                freeSlot(server, *s);
                continue;
            }
            if (mirror_data_process(s->handler, s->remote, buffer, size_t(got)) < 0) {
                QLOG_DEBUG() << "mirror data: closing the connection of" << s->remote;
                freeSlot(server, *s);
                continue;
            }
            s->got_data = true;
            if (s->kind == MIRROR_STREAM_UNKNOWN && s->handler->kind != MIRROR_STREAM_UNKNOWN) {
                s->kind = s->handler->kind;
                streamStarted(server, *s);
            }
        }
    }
    for (mirror_slot &s : server->conns) {
        if (!s.in_use)
            continue;
        QLOG_DEBUG() << QString::asprintf("Removing connection for socket %d", s.socket_fd);
        freeSlot(server, s);
    }
    if (!server->stop_request) {
        // Left on an error: give the port back so a later start can bind it.
        close(server->server_fd);
        server->server_fd = -1;
    }
}

} // namespace

tcpserver *tcpserver_create(unsigned short port, const raop_callback_table *callbacks)
{
    tcpserver *server = new tcpserver;
    server->port = port;
    server->callbacks = callbacks;
    server->wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return server;
}

int tcpserver_start(tcpserver *server)
{
    if (!server)
        return -1;
    std::lock_guard<std::mutex> lock(server->lock);
    if (server->thread.joinable()) {
        if (server->server_fd >= 0)
            return 0;
        server->thread.join(); // the thread left on an error
    }
    unsigned short port = server->port;
    const int fd = socket_open_bound(&port, 0, 0);
    if (fd < 0) {
        QLOG_DEBUG() << QString::asprintf("tcpserver start failed.(port = %d)", server->port);
        return -1;
    }
    const int on = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
        QLOG_WARN() << QString::asprintf("tcpserver reuseaddr failed.(port = %d)", server->port) << strerror(errno);
        close(fd);
        return -1;
    }
    if (listen(fd, 5) != 0) {
        QLOG_WARN() << QString::asprintf("tcpserver listen failed.(port = %d)", server->port) << strerror(errno);
        close(fd);
        return -2;
    }
    server->port = port;
    server->server_fd = fd;
    server->stop_request = 0;
    server->thread = std::thread(threadLoop, server);
    QLOG_DEBUG() << QString::asprintf("tcpserver start.(port = %d) success", server->port);
    return 1;
}

void tcpserver_stop(tcpserver *server)
{
    if (!server)
        return;
    std::lock_guard<std::mutex> lock(server->lock);
    if (!server->thread.joinable())
        return;
    server->stop_request = 1;
    const uint64_t one = 1;
    if (write(server->wake_fd, &one, sizeof one) < 0) {
        // the loop still ends within its poll time-out
    }
    server->thread.join();
    uint64_t drained;
    if (read(server->wake_fd, &drained, sizeof drained) < 0) {
        // nothing was pending
    }
    server->stop_request = 0;
    // Stopping also frees the port, so a later start can bind it again.
    if (server->server_fd >= 0)
        close(server->server_fd);
    server->server_fd = -1;
}

int tcpserver_running(tcpserver *server)
{
    if (!server)
        return 0;
    std::lock_guard<std::mutex> lock(server->lock);
    return server->thread.joinable() && server->server_fd >= 0;
}

unsigned short tcpserver_port(tcpserver *server) { return server ? server->port : 0; }

void tcpserver_set_limits(tcpserver *server, int first_data_ms)
{
    if (server && first_data_ms > 0)
        server->first_data_ms = first_data_ms;
}

void tcpserver_drop_address(tcpserver *server, const char *remote)
{
    if (!server || !remote)
        return;
    {
        std::lock_guard<std::mutex> lock(server->drop_mutex);
        server->drop_requests.emplace_back(remote);
    }
    const uint64_t one = 1;
    if (write(server->wake_fd, &one, sizeof one) < 0) {
        // the loop still acts within its poll time-out
    }
}

void tcpserver_destroy(tcpserver *server)
{
    if (!server)
        return;
    tcpserver_stop(server);
    if (server->wake_fd >= 0)
        close(server->wake_fd);
    delete server;
}
