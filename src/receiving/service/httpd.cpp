/*
 * Runs a small RTSP server on one thread that polls a listening socket, its connections and an
 * eventfd. Received bytes go through handleData, which parses requests, hands complete ones to the
 * conn_request callback and queues the replies; flushOutput sends them as the peer reads. A slow
 * or pipelining peer has its surplus input parked in held. Other threads do not touch connections:
 * they leave a request under run_mutex and wake the loop. Opening starts the thread, closing joins
 * it, and a thread that ended on an error is joined by the next open or close.
 */
#include "receiving/service/httpd.h"

#include "receiving/service/refusal_log.h"
#include "receiving/service/rtsp_message.h"
#include "receiving/service/socket_utils.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
// Replies waiting for a slow reader: past this the connection is not read
// (so it cannot make more), and it is closed when nothing drains for a while.
constexpr size_t kOutputCap = 64 * 1024;
// Requests one connection gets answered in one turn of the loop; the rest wait in
// held, so a host that pipelines thousands of requests never keeps the others waiting.
constexpr int kRequestsPerTurn = 32;
// Keep-alive: first probe after 20 s of silence, then every 5 s, dead after 4.
constexpr int kKeepAliveIdleS = 20;
// A host that vanishes is given up after about 20 + 4 x 5 = 40 s.
constexpr int kKeepAliveIntervalS = 5;
constexpr int kKeepAliveCount = 4;

// One reusable slot of the connection table. While connected is 0 the slot is free and its other
// fields mean nothing; removeConnection clears what the next user of the slot must not inherit.
struct http_connection {
    int connected = 0;
    int socket_fd = -1;
    void *user_data = nullptr;
    rtsp_request *request = nullptr;
    unsigned char remote[16] = {0};
    int remotelen = 0;
    std::string out;      // reply bytes not yet sent
    // Offset of the first unsent byte in out. The front is not cut off after a partial send; both
    // are reset once everything has gone.
    size_t out_sent = 0;
    std::string held;     // bytes read but not parsed while the output is over its cap
    long long stalled_since = -1; // output pending without progress since (ms)
    long long last_request = 0;   // the last complete request, or the accept (ms)
    bool closing = false;         // close once the output is sent
    bool refusal_sent = false;    // the request being read was refused already
    size_t pending() const { return out.size() - out_sent; }
};

} // namespace

// run_mutex guards running, joined, reset_request and drop_requests. The connection table and its
// counter belong to the loop's thread while it runs and are used there without a lock.
struct httpd {
    receiver_logger *logger = nullptr;
    httpd_callbacks callbacks{};
    int max_connections = 0;
    int open_connections = 0;
    // Sized once in httpd_create and not resized later, so the loop may keep pointers to its
    // elements.
    std::vector<http_connection> connections;
    // Together with joined this gives three states: 1/0 is serving, 0/0 is a thread that is ending
    // or has ended but was not collected, 0/1 is closed.
    int running = 0;
    int joined = 1;
    int reset_request = 0;
    std::vector<std::string> drop_requests; // remote addresses whose connections close
    std::thread thread;
    std::mutex run_mutex;
    int server_fd = -1;
    int wake_fd = -1; // lets close end the wait at once
    // The three limits are atomic because httpd_set_limits may change them while the loop reads
    // them.
    std::atomic<int> per_address_max{8};
    std::atomic<int> idle_ms{30000};
    std::atomic<int> drain_ms{5000};
};

namespace {

// Frees what the connection owns and returns its slot. Callers must stop using the connection
// afterwards, which is why the functions that may end up here report false. The lower count can
// also make the loop accept clients again.
void removeConnection(httpd *server, http_connection *c)
{
    receiver_logger_log(server->logger, RECEIVER_LOG_INFO, "Raop httpd_remove_connection");
    if (c->request) {
        rtsp_request_free(c->request);
        c->request = nullptr;
    }
    server->callbacks.conn_destroy(c->user_data);
    shutdown(c->socket_fd, SHUT_WR);
    close(c->socket_fd);
    c->connected = 0;
    c->socket_fd = -1;
    c->user_data = nullptr;
    c->out.clear();
    // clear() alone would keep the capacity, so a free slot could go on holding a large buffer.
    c->out.shrink_to_fit();
    c->out_sent = 0;
    c->held.clear();
    c->held.shrink_to_fit();
    c->stalled_since = -1;
    c->closing = false;
    c->refusal_sent = false;
    c->remotelen = 0;
    --server->open_connections;
}

std::string addressText(const unsigned char *a, int len)
{
    // Room for the 15 characters of the longest dotted IPv4 address and the terminator.
    char text[16];
    socket_address_text(a, len, text, sizeof text);
    return text;
}

// Takes over fd: it ends either in a slot or closed. The address limit is checked before
// conn_init, so a refused client costs no session. With the default limit of 8, the ninth
// connection from one address is turned away.
void addConnection(httpd *server, int fd, const unsigned char *local, int locallen, const unsigned char *remote,
                   int remotelen)
{
    int sameAddress = 0;
    for (const http_connection &c : server->connections)
        if (c.connected && c.remotelen == remotelen && remotelen > 0 && !memcmp(c.remote, remote, size_t(remotelen)))
            ++sameAddress;
    if (sameAddress >= server->per_address_max) {
        refusal_log(REFUSAL_LIMIT, "RTSP connection refused: %s already holds %d connections",
                    addressText(remote, remotelen).c_str(), sameAddress);
        close(fd);
        return;
    }
    for (http_connection &c : server->connections) {
        if (c.connected)
            continue;
        void *user = server->callbacks.conn_init(server->callbacks.opaque, local, locallen, remote, remotelen);
        if (!user) {
            receiver_logger_log(server->logger, RECEIVER_LOG_ERR, "Raop Error initializing HTTP connection");
            close(fd);
            return;
        }
        c.connected = 1;
        c.socket_fd = fd;
        c.user_data = user;
        c.request = nullptr;
        // A length that does not fit the 16-byte field is stored as 0, which also keeps the copy
        // below within bounds.
        c.remotelen = remotelen > 0 && remotelen <= 16 ? remotelen : 0;
        if (c.remotelen)
            memcpy(c.remote, remote, size_t(c.remotelen));
        // The accept counts as activity; otherwise a new client could be expired before its first
        // request.
        c.last_request = socket_clock_ms();
        c.stalled_since = -1;
        c.closing = false;
        ++server->open_connections;
        return;
    }
    receiver_logger_log(server->logger, RECEIVER_LOG_INFO, "Max connections reached");
    shutdown(fd, SHUT_RDWR);
    close(fd);
}

// -1 fatal, 0 nothing accepted this pass, 1 handled.
int acceptConnection(httpd *server)
{
    sockaddr_storage remote;
    socklen_t remotelen = sizeof remote;
    // Non-blocking: a peer that never reads can stall only its own replies.
    const int fd = accept4(server->server_fd, reinterpret_cast<sockaddr *>(&remote), &remotelen,
                           SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
        const int err = errno;
        receiver_logger_log(server->logger, RECEIVER_LOG_ERR, "Raop error happened %s  %d", "httpd_accept_connection",
                            233);
        // The pause holds up the whole loop for 50 ms, but without it a lasting shortage would
        // make poll return at once again and again.
        if (socket_error_is_transient(err)) {
            // Out of descriptors or an aborted handshake: try again a little later.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return 0;
        }
        return -1;
    }
    sockaddr_storage local;
    socklen_t locallen = sizeof local;
    if (getsockname(fd, reinterpret_cast<sockaddr *>(&local), &locallen) != 0) {
        close(fd);
        receiver_logger_log(server->logger, RECEIVER_LOG_ERR, "Raop error happened %s  %d", "httpd_accept_connection",
                            242);
        return 0;
    }
    // Replies are small: this send buffer holds plenty of them, and a peer that reads
    // none stalls after a few thousand instead of after the system's few megabytes.
    const int sendBuffer = int(kOutputCap);
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
    // A screen session holds its connection however quiet it is: keep-alive
    // finds a host that went away (the same timing as the mirror data).
    socket_set_keepalive(fd, kKeepAliveIdleS, kKeepAliveIntervalS, kKeepAliveCount);
    receiver_logger_log(server->logger, RECEIVER_LOG_INFO, "Raop Accepted %s client on socket %d", "IPv4", fd);
    int lcount = 0, rcount = 0;
    const unsigned char *l = socket_address_bytes(reinterpret_cast<sockaddr *>(&local), &lcount);
    const unsigned char *r = socket_address_bytes(reinterpret_cast<sockaddr *>(&remote), &rcount);
    addConnection(server, fd, l, lcount, r, rcount);
    return 1;
}

int lastRtspPosition(const char *url)
{
    if (!url)
        return -1;
    std::string lower(url, std::min<size_t>(strlen(url), 1023));
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return char(tolower(ch)); });
    const size_t pos = lower.rfind("rtsp://");
    return pos == std::string::npos ? -1 : int(pos);
}

// Sends what the socket takes now; false when the connection was removed.
bool flushOutput(httpd *server, http_connection *c)
{
    bool progressed = false;
    while (c->pending() > 0) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return; otherwise SIGPIPE
        // could end the process.
        const ssize_t n = send(c->socket_fd, c->out.data() + c->out_sent, c->pending(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        // There were bytes to send, so 0 is treated like an error too.
        if (n <= 0) {
            receiver_logger_log(server->logger, RECEIVER_LOG_ERR, "Raop Error in sending data");
            removeConnection(server, c);
            return false;
        }
        c->out_sent += size_t(n);
        progressed = true;
    }
    if (c->pending() == 0) {
        c->out.clear();
        c->out_sent = 0;
        c->stalled_since = -1;
        // A closing connection goes away only here, after its last reply byte was handed to the
        // socket.
        if (c->closing) {
            receiver_logger_log(server->logger, RECEIVER_LOG_WARNING, "Raop Disconnecting on software request");
            removeConnection(server, c);
            return false;
        }
    } else if (progressed || c->stalled_since < 0) {
        // The stall clock starts when output first stays behind and starts anew with every partial
        // send, so a slow peer that keeps reading is not cut off by the drain limit.
        c->stalled_since = socket_clock_ms();
    }
    return true;
}

// Answers a request whose body is not taken, at once (the body is still read).
void refuseRequest(http_connection *c, int status)
{
    // Just queues the reply; handleData flushes it and, through refusal_sent, makes sure this runs
    // once per request. If no reply can be made, the connection still closes once the body has
    // been read.
    const std::string who = addressText(c->remote, c->remotelen);
    const long long length = rtsp_request_refused_length(c->request);
    const char *method = rtsp_request_method(c->request);
    if (status == 413) {
        const char *url = rtsp_request_url(c->request);
        refusal_log(REFUSAL_BODY, "RTSP body of %lld bytes over its cap of %zu refused from %s", length,
                    rtsp_request_body_cap(method, url, rtsp_request_header(c->request, "Content-Type")),
                    who.c_str());
    } else {
        refusal_log(REFUSAL_BODY, "RTSP body of %lld bytes refused from %s: over the budget for bodies in flight",
                    length, who.c_str());
    }
    rtsp_reply *reply = rtsp_reply_create("RTSP/1.0", unsigned(status),
                                          status == 413 ? "Request Entity Too Large" : "Service Unavailable");
    if (!reply)
        return;
    // The client matches replies to requests by CSeq, so the number is echoed when it was given.
    const char *cseq = rtsp_request_header(c->request, "CSeq");
    if (cseq)
        rtsp_reply_add_header(reply, "CSeq", cseq);
    rtsp_reply_add_header(reply, "Connection", "close");
    rtsp_reply_finish(reply, nullptr, 0);
    int len = 0;
    const char *bytes = rtsp_reply_bytes(reply, &len);
    if (len > 0)
        c->out.append(bytes, size_t(len));
    rtsp_reply_free(reply);
}

// Parses and answers what came; bytes beyond a full output queue wait in
// held. False when the connection was removed.
bool handleData(httpd *server, http_connection *c, const char *data, size_t length)
{
    // Counts the requests answered in this call. The loop below takes one request per round until
    // the bytes, the turn or the output room run out.
    int answered = 0;
    while (length > 0) {
        if (c->closing)
            return true; // nothing after a closing reply is read
        // Checked before feeding, so the parser sees the parked bytes later in their original
        // order. The thirty-third request of a pipelined batch is parked here together with what
        // follows it.
        if (c->pending() > kOutputCap || answered >= kRequestsPerTurn) {
            c->held.append(data, length);
            return true;
        }
        if (!c->request)
            c->request = rtsp_request_create();
        if (!c->request) {
            removeConnection(server, c);
            return false;
        }
        // The result is the number of bytes at the end of data that belong to the next request.
        const size_t rest = rtsp_request_feed(c->request, data, length);
        if (rtsp_request_failed(c->request)) {
            receiver_logger_log(server->logger, RECEIVER_LOG_ERR, "Raop Error in parsing: %s %d",
                                rtsp_request_error_name(c->request), lastRtspPosition(rtsp_request_url(c->request)));
            removeConnection(server, c);
            return false;
        }
        // A refusal can be known before the body is complete. The reply then goes out early, while
        // closing stays false so that the body can still be read.
        const int refused = rtsp_request_refused(c->request);
        if (refused && !c->refusal_sent) {
            c->refusal_sent = true;
            refuseRequest(c, refused);
            if (!flushOutput(server, c))
                return false;
        }
        // The half-read request stays in c->request and goes on with the next bytes received.
        if (!rtsp_request_complete(c->request)) {
            receiver_logger_log(server->logger, RECEIVER_LOG_INFO,
                                "Raop Request not complete, waiting for more data...");
            return true;
        }
        c->last_request = socket_clock_ms();
        if (refused) {
            // Its body was read and dropped; the connection ends with the reply.
            rtsp_request_free(c->request);
            c->request = nullptr;
            c->refusal_sent = false;
            c->closing = true;
            c->held.clear();
            // What followed the refused request in this buffer is dropped along with the
            // connection.
            return flushOutput(server, c);
        }
        ++answered;
        rtsp_reply *reply = nullptr;
        // The request is freed right after the callback, so nothing may keep a pointer into it.
        server->callbacks.conn_request(c->user_data, c->request, &reply);
        rtsp_request_free(c->request);
        c->request = nullptr;
        // With 500 bytes given and 180 left over, data moves on by 320 and the next round parses
        // the remaining 180.
        data += length - rest;
        length = rest;
        if (reply) {
            int len = 0;
            const char *bytes = rtsp_reply_bytes(reply, &len);
            if (len > 0)
                c->out.append(bytes, size_t(len));
            c->closing = rtsp_reply_closes(reply);
            rtsp_reply_free(reply);
            if (c->closing)
                c->held.clear();
            if (!flushOutput(server, c))
                return false;
        } else {
            // A request without a reply does not end the connection; the next one in the buffer is
            // handled as usual.
            receiver_logger_log(server->logger, RECEIVER_LOG_INFO, "Raop Didn't get response");
        }
    }
    return true;
}

// Whether requests held back (a full output, or the turn used up) can go on now.
bool heldReady(const http_connection &c)
{
    // resumeHeld and the choice of the poll time-out share this test. If they differed, the loop
    // could spin without work or leave parked requests waiting.
    return c.connected && !c.held.empty() && c.pending() <= kOutputCap && !c.closing;
}

// Requests held back, once their connection has room and a turn again.
bool resumeHeld(httpd *server, http_connection *c)
{
    if (!heldReady(*c))
        return true;
    std::string held;
    // handleData may append to c->held again, so it must not read from that same buffer.
    held.swap(c->held);
    return handleData(server, c, held.data(), held.size());
}

// Closes connections that stall their replies, or hold a slot without work.
void expireConnections(httpd *server)
{
    // The drain limit comes first and applies to held sessions as well; the idle limit comes last.
    const long long now = socket_clock_ms();
    for (http_connection &c : server->connections) {
        if (!c.connected)
            continue;
        if (c.pending() > 0 && c.stalled_since >= 0 && now - c.stalled_since >= server->drain_ms) {
            refusal_log(REFUSAL_IDLE, "RTSP connection of %s closed: its replies were not read for %d ms",
                        addressText(c.remote, c.remotelen).c_str(), server->drain_ms.load());
            removeConnection(server, &c);
            continue;
        }
        long long activity = c.last_request;
        // This callback is optional. A held session escapes the idle limit, a replaced one is
        // closed at once, and another value is taken as a time on the same millisecond clock.
        if (server->callbacks.conn_activity) {
            const long long session = server->callbacks.conn_activity(c.user_data);
            if (session == HTTPD_SESSION_HELD)
                continue;
            if (session == HTTPD_SESSION_REPLACED) {
                receiver_logger_log(server->logger, RECEIVER_LOG_INFO,
                                    "Raop closing the connection of %s: a newer session took over its stream",
                                    addressText(c.remote, c.remotelen).c_str());
                removeConnection(server, &c);
                continue;
            }
            // The later time counts: with a request at 10000, session activity at 25000 and a
            // limit of 30000, the connection closes at 55000 instead of 40000.
            activity = std::max(activity, session);
        }
        if (now - activity >= server->idle_ms) {
            refusal_log(REFUSAL_IDLE, "RTSP connection of %s closed: no request for %d ms",
                        addressText(c.remote, c.remotelen).c_str(), server->idle_ms.load());
            removeConnection(server, &c);
        }
    }
}

// Compares the address as text, so a request has to be written the way addressText writes it. The
// search goes on after a match because one address may hold several connections.
void dropAddresses(httpd *server, const std::vector<std::string> &drops)
{
    for (const std::string &text : drops) {
        for (http_connection &c : server->connections) {
            if (c.connected && addressText(c.remote, c.remotelen) == text) {
                receiver_logger_log(server->logger, RECEIVER_LOG_INFO, "Raop closing the connection of %s",
                                    text.c_str());
                removeConnection(server, &c);
            }
        }
    }
}

// Each pass takes over the requests of other threads, drops and expires connections, resumes
// parked input, and then polls and serves the sockets. The callbacks run on this thread and
// without run_mutex held.
void threadLoop(httpd *server)
{
    // One read buffer for the loop's thread: a thread_local array would give every
    // thread of the process its 64 KiB.
    std::vector<char> buffer(64 * 1024);
    std::vector<pollfd> fds;
    std::vector<http_connection *> owners;
    for (;;) {
        bool resetAll = false;
        std::vector<std::string> drops;
        {
            // The flags are copied and cleared under the lock and acted on after it, so other
            // threads do not wait for the clean-up.
            std::lock_guard<std::mutex> lock(server->run_mutex);
            if (!server->running)
                break;
            resetAll = server->reset_request != 0;
            server->reset_request = 0;
            drops.swap(server->drop_requests);
        }
        uint64_t drained;
        // Sets the eventfd's counter back to zero; otherwise poll would report it on every pass.
        // The descriptor is non-blocking, so an empty counter does not stop the loop.
        if (read(server->wake_fd, &drained, sizeof drained) < 0) {
            // nothing was pending
        }
        if (resetAll) {
            receiver_logger_log(server->logger, RECEIVER_LOG_INFO, "Raop http reset and clear connections");
            for (http_connection &c : server->connections) {
                if (!c.connected)
                    continue;
                receiver_logger_log(server->logger, RECEIVER_LOG_INFO, "Raop Removing connection for socket %d",
                                    c.socket_fd);
                removeConnection(server, &c);
            }
        }
        dropAddresses(server, drops);
        expireConnections(server);
        for (http_connection &c : server->connections)
            if (c.connected)
                resumeHeld(server, &c);
        fds.clear();
        owners.clear();
        fds.push_back({server->wake_fd, POLLIN, 0});
        owners.push_back(nullptr);
        // With a full table the listener is left out of the poll, and new clients wait in the
        // kernel's queue until a slot is free.
        const bool listening = server->open_connections < server->max_connections && server->server_fd >= 0;
        if (listening) {
            fds.push_back({server->server_fd, POLLIN, 0});
            owners.push_back(nullptr);
        }
        for (http_connection &c : server->connections) {
            if (!c.connected)
                continue;
            short events = 0;
            // No reading while older input is parked, or newer bytes would be parsed ahead of it.
            // A socket with no events requested still reports errors and hang-ups.
            if (!c.closing && c.pending() <= kOutputCap && c.held.empty())
                events |= POLLIN;
            if (c.pending() > 0)
                events |= POLLOUT;
            fds.push_back({c.socket_fd, events, 0});
            owners.push_back(&c);
        }
        // Short enough for the drain and idle limits to act on time; no wait at all while
        // held requests can go on.
        const bool heldWaiting = std::any_of(server->connections.begin(), server->connections.end(),
                                             [](const http_connection &c) { return heldReady(c); });
        const int ready = poll(fds.data(), nfds_t(fds.size()), heldWaiting ? 0 : 200);
        if (ready == 0)
            continue;
        if (ready < 0) {
            if (errno == EINTR || errno == ENOMEM || errno == EAGAIN)
                continue;
            receiver_logger_log(server->logger, RECEIVER_LOG_ERR, "Raop Error in select");
            break;
        }
        // Index 0 is the eventfd and, when listening, index 1 the server socket; the connections
        // follow.
        size_t first = 1;
        if (listening) {
            first = 2;
            if (fds[1].revents & (POLLIN | POLLERR | POLLHUP)) {
                const int rc = acceptConnection(server);
                if (rc < 0) {
                    receiver_logger_log(server->logger, RECEIVER_LOG_ERR, "Raop Accept socket error");
                    break;
                }
                // Nothing is lost by skipping the other sockets: poll reports them again on the
                // next pass.
                if (rc == 0)
                    continue;
            }
        }
        // A client accepted just above took a slot that was free when the list was built, so it is
        // not among these owners and is polled from the next pass on.
        for (size_t i = first; i < fds.size(); ++i) {
            http_connection *c = owners[i];
            const short revents = fds[i].revents;
            if (!c->connected || !revents)
                continue;
            // Sending goes first, and a false result means the slot is free now and must not be
            // read.
            if ((revents & POLLOUT) && !flushOutput(server, c))
                continue;
            // Uses the events asked for, not the present state: if reading was not requested, just
            // an error or hang-up matters, and it ends the connection.
            if (!(fds[i].events & POLLIN)) {
                if (revents & (POLLERR | POLLHUP)) {
                    receiver_logger_log(server->logger, RECEIVER_LOG_ERR, "Raop Connection closed by the peer");
                    removeConnection(server, c);
                }
                continue;
            }
            if (!(revents & (POLLIN | POLLERR | POLLHUP)))
                continue;
            const ssize_t n = recv(c->socket_fd, buffer.data(), buffer.size(), 0);
            if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
                continue;
            // Zero is the peer's orderly close, a negative value an error.
            if (n <= 0) {
                receiver_logger_log(server->logger, RECEIVER_LOG_ERR, "Raop (read %d) Connection closed for err %d",
                                    int(n), n < 0 ? errno : 0);
                removeConnection(server, c);
                continue;
            }
            handleData(server, c, buffer.data(), size_t(n));
        }
    }
    // Reached after a stop and after a fatal error alike, so conn_destroy runs for the connections
    // still open in both cases.
    for (http_connection &c : server->connections) {
        if (!c.connected)
            continue;
        receiver_logger_log(server->logger, RECEIVER_LOG_INFO, "Removing connection for socket %d", c.socket_fd);
        receiver_logger_log(server->logger, RECEIVER_LOG_INFO, "Raop httpd_remove_connection");
        removeConnection(server, &c);
    }
    close(server->server_fd);
    server->server_fd = -1;
    receiver_logger_log(server->logger, RECEIVER_LOG_ERR, "Raop HTTP thread Exiting ,Mirror can't running!");
    // Leaving on an error clears the flag too, so a later open starts afresh.
    std::lock_guard<std::mutex> lock(server->run_mutex);
    server->running = 0;
}

// Adds to the eventfd's counter, which ends the poll early. Callers set their flag first, so the
// woken loop finds it.
void wake(httpd *server)
{
    const uint64_t one = 1;
    if (write(server->wake_fd, &one, sizeof one) < 0) {
        // the loop still acts within its poll time-out
    }
}

} // namespace

httpd *httpd_create(receiver_logger *logger, const httpd_callbacks *callbacks, int max_connections)
{
    // conn_activity may be left out; the other three callbacks are required.
    if (!callbacks || !callbacks->conn_init || !callbacks->conn_request || !callbacks->conn_destroy ||
        max_connections <= 0)
        return nullptr;
    httpd *server = new httpd;
    server->logger = logger;
    server->callbacks = *callbacks;
    server->max_connections = max_connections;
    server->connections.resize(size_t(max_connections));
    // Non-blocking, because both the loop and httpd_close read it without knowing whether a wake
    // is pending.
    server->wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return server;
}

// A value of zero or less leaves that limit as it is. May be called while the server runs; the
// loop uses the new values from its next check.
void httpd_set_limits(httpd *server, int per_address, int idle_ms, int drain_ms)
{
    if (!server)
        return;
    if (per_address > 0)
        server->per_address_max = per_address;
    if (idle_ms > 0)
        server->idle_ms = idle_ms;
    if (drain_ms > 0)
        server->drain_ms = drain_ms;
}

// Returns 1 when the server was started, 0 when it was running already, -1 for a bad argument or a
// socket that could not be opened, and -2 when listening failed.
int httpd_open(httpd *server, unsigned short *port)
{
    if (!server || !port)
        return -1;
    {
        std::unique_lock<std::mutex> lock(server->run_mutex);
        if (server->running)
            return 0;
        if (!server->joined) {
            // The thread left on an error: collect it before starting anew.
            lock.unlock();
            if (server->thread.joinable())
                server->thread.join();
            lock.lock();
            server->joined = 1;
        }
    }
    std::lock_guard<std::mutex> lock(server->run_mutex);
    // The lock was released in between, so another caller may have opened the server by now.
    if (server->running || !server->joined)
        return 0;
    const int fd = socket_open_bound(port, 0, 0);
    if (fd < 0) {
        receiver_logger_log(server->logger, RECEIVER_LOG_ERR, "Raop Error initialising socket %d", errno);
        return -1;
    }
    if (listen(fd, 5) < 0) {
        receiver_logger_log(server->logger, RECEIVER_LOG_ERR, "Raop Error listening to IPv4 socket");
        close(fd);
        return -2;
    }
    receiver_logger_log(server->logger, RECEIVER_LOG_INFO, "Raop Initialized server socket success");
    // The socket and the flags are set before the thread starts, since its first pass already
    // looks at them.
    server->server_fd = fd;
    server->running = 1;
    server->joined = 0;
    // Addresses queued for the previous run must not close connections of this one.
    server->drop_requests.clear();
    server->thread = std::thread(threadLoop, server);
    return 1;
}

// Blocks until the loop has removed its connections and ended, so it must not be called from a
// callback, which runs on that very thread. Calling it on a closed server does nothing.
void httpd_close(httpd *server)
{
    if (!server)
        return;
    {
        std::lock_guard<std::mutex> lock(server->run_mutex);
        if (!server->running && server->joined)
            return;
        server->running = 0;
    }
    wake(server);
    if (server->thread.joinable())
        server->thread.join();
    uint64_t drained;
    // Uses up a wake the loop did not read, so the next start begins with an empty counter.
    if (read(server->wake_fd, &drained, sizeof drained) < 0) {
        // nothing was pending
    }
    std::lock_guard<std::mutex> lock(server->run_mutex);
    server->joined = 1;
}

// Also true after the loop ended on an error, until httpd_close or a new open collects the thread.
// httpd_listening tells whether the loop is still serving.
int httpd_running(httpd *server)
{
    if (!server)
        return 0;
    std::lock_guard<std::mutex> lock(server->run_mutex);
    return server->running || !server->joined;
}

int httpd_listening(httpd *server)
{
    if (!server)
        return 0;
    std::lock_guard<std::mutex> lock(server->run_mutex);
    return server->running;
}

// Closes the present connections but keeps the listener. Several calls before the loop's next pass
// amount to one reset.
void httpd_request_reset(httpd *server)
{
    if (!server)
        return;
    {
        std::lock_guard<std::mutex> lock(server->run_mutex);
        server->reset_request = 1;
    }
    wake(server);
}

// Addresses queue up until the loop's next pass. On a stopped server the call is ignored, as there
// are no connections to close.
void httpd_drop_address(httpd *server, const char *remote)
{
    if (!server || !remote)
        return;
    {
        std::lock_guard<std::mutex> lock(server->run_mutex);
        if (!server->running)
            return;
        server->drop_requests.emplace_back(remote);
    }
    wake(server);
}

// The thread is joined first, because it uses both the eventfd and the object until it ends.
void httpd_free(httpd *server)
{
    if (!server)
        return;
    httpd_close(server);
    if (server->wake_fd >= 0)
        close(server->wake_fd);
    delete server;
}
