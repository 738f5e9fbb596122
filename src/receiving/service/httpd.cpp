#include "receiving/service/httpd.h"

#include "receiving/service/rtsp_message.h"
#include "receiving/service/socket_utils.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
struct http_connection {
    int connected = 0;
    int socket_fd = -1;
    void *user_data = nullptr;
    rtsp_request *request = nullptr;
};
} // namespace

struct httpd {
    receiver_logger *logger = nullptr;
    httpd_callbacks callbacks{};
    int max_connections = 0;
    int open_connections = 0;
    std::vector<http_connection> connections;
    int running = 0;
    int joined = 1;
    int reset_request = 0;
    std::thread thread;
    std::mutex run_mutex;
    int server_fd = -1;
    int wake_fd = -1; // lets close end the wait at once
};

namespace {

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
    --server->open_connections;
}

void addConnection(httpd *server, int fd, const unsigned char *local, int locallen, const unsigned char *remote,
                   int remotelen)
{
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
    const int fd = accept4(server->server_fd, reinterpret_cast<sockaddr *>(&remote), &remotelen, SOCK_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        receiver_logger_log(server->logger, RECEIVER_LOG_ERR, "Raop error happened %s  %d", "httpd_accept_connection",
                            233);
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

void sendAll(httpd *server, int fd, const char *data, int length)
{
    int written = 0;
    while (written < length) {
        const ssize_t n = send(fd, data + written, size_t(length - written), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            receiver_logger_log(server->logger, RECEIVER_LOG_ERR, "Raop Error in sending data");
            return;
        }
        written += int(n);
    }
}

void handleData(httpd *server, http_connection *c, const char *data, size_t length)
{
    while (length > 0) {
        if (!c->request)
            c->request = rtsp_request_create();
        if (!c->request) {
            removeConnection(server, c);
            return;
        }
        const size_t rest = rtsp_request_feed(c->request, data, length);
        if (rtsp_request_failed(c->request)) {
            receiver_logger_log(server->logger, RECEIVER_LOG_ERR, "Raop Error in parsing: %s %d",
                                rtsp_request_error_name(c->request), lastRtspPosition(rtsp_request_url(c->request)));
            removeConnection(server, c);
            return;
        }
        if (!rtsp_request_complete(c->request)) {
            receiver_logger_log(server->logger, RECEIVER_LOG_INFO,
                                "Raop Request not complete, waiting for more data...");
            return;
        }
        rtsp_reply *reply = nullptr;
        server->callbacks.conn_request(c->user_data, c->request, &reply);
        rtsp_request_free(c->request);
        c->request = nullptr;
        if (reply) {
            int len = 0;
            const char *bytes = rtsp_reply_bytes(reply, &len);
            sendAll(server, c->socket_fd, bytes, len);
            const bool closes = rtsp_reply_closes(reply);
            rtsp_reply_free(reply);
            if (closes) {
                receiver_logger_log(server->logger, RECEIVER_LOG_WARNING, "Raop Disconnecting on software request");
                removeConnection(server, c);
                return;
            }
        } else {
            receiver_logger_log(server->logger, RECEIVER_LOG_INFO, "Raop Didn't get response");
        }
        data += length - rest;
        length = rest;
    }
}

void threadLoop(httpd *server)
{
    std::vector<pollfd> fds;
    std::vector<http_connection *> owners;
    for (;;) {
        bool resetAll = false;
        {
            std::lock_guard<std::mutex> lock(server->run_mutex);
            if (!server->running)
                break;
            resetAll = server->reset_request != 0;
            server->reset_request = 0;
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
        fds.clear();
        owners.clear();
        fds.push_back({server->wake_fd, POLLIN, 0});
        owners.push_back(nullptr);
        const bool listening = server->open_connections < server->max_connections && server->server_fd >= 0;
        if (listening) {
            fds.push_back({server->server_fd, POLLIN, 0});
            owners.push_back(nullptr);
        }
        for (http_connection &c : server->connections) {
            if (c.connected) {
                fds.push_back({c.socket_fd, POLLIN, 0});
                owners.push_back(&c);
            }
        }
        const int ready = poll(fds.data(), nfds_t(fds.size()), 1005);
        if (ready == 0)
            continue;
        if (ready < 0) {
            if (errno == EINTR || errno == ENOMEM || errno == EAGAIN)
                continue;
            receiver_logger_log(server->logger, RECEIVER_LOG_ERR, "Raop Error in select");
            break;
        }
        size_t first = 1;
        if (listening) {
            first = 2;
            if (fds[1].revents & (POLLIN | POLLERR | POLLHUP)) {
                const int rc = acceptConnection(server);
                if (rc < 0) {
                    receiver_logger_log(server->logger, RECEIVER_LOG_ERR, "Raop Accept socket error");
                    break;
                }
                if (rc == 0)
                    continue;
            }
        }
        for (size_t i = first; i < fds.size(); ++i) {
            http_connection *c = owners[i];
            if (!c->connected || !(fds[i].revents & (POLLIN | POLLERR | POLLHUP)))
                continue;
            if (!c->request)
                c->request = rtsp_request_create();
            char buffer[1024];
            const ssize_t n = recv(c->socket_fd, buffer, sizeof buffer, 0);
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (n <= 0) {
                receiver_logger_log(server->logger, RECEIVER_LOG_ERR, "Raop (read %d) Connection closed for err %d",
                                    int(n), n < 0 ? errno : 0);
                removeConnection(server, c);
                continue;
            }
            handleData(server, c, buffer, size_t(n));
        }
    }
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

} // namespace

httpd *httpd_create(receiver_logger *logger, const httpd_callbacks *callbacks, int max_connections)
{
    if (!callbacks || !callbacks->conn_init || !callbacks->conn_request || !callbacks->conn_destroy ||
        max_connections <= 0)
        return nullptr;
    httpd *server = new httpd;
    server->logger = logger;
    server->callbacks = *callbacks;
    server->max_connections = max_connections;
    server->connections.resize(size_t(max_connections));
    server->wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return server;
}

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
    server->server_fd = fd;
    server->running = 1;
    server->joined = 0;
    server->thread = std::thread(threadLoop, server);
    return 1;
}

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
    const uint64_t one = 1;
    if (write(server->wake_fd, &one, sizeof one) < 0) {
        // the loop still ends within its poll time-out
    }
    if (server->thread.joinable())
        server->thread.join();
    uint64_t drained;
    if (read(server->wake_fd, &drained, sizeof drained) < 0) {
        // nothing was pending
    }
    std::lock_guard<std::mutex> lock(server->run_mutex);
    server->joined = 1;
}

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

void httpd_request_reset(httpd *server)
{
    if (!server)
        return;
    std::lock_guard<std::mutex> lock(server->run_mutex);
    server->reset_request = 1;
}

void httpd_free(httpd *server)
{
    if (!server)
        return;
    httpd_close(server);
    if (server->wake_fd >= 0)
        close(server->wake_fd);
    delete server;
}
