/*
 * Opens bound sockets and answers small questions about addresses, errors and time for the
 * servers. The functions stand alone except for one shared value, the IPv4 bind address, which
 * socket_open_bound reads at each IPv4 open; changing it does not move sockets already open.
 */
#include "receiving/service/socket_utils.h"

#include "shell/logging/qslog.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// Atomic, so that threads may read it while another sets it. It stays in network byte order and
// goes into s_addr unconverted.
std::atomic<uint32_t> gBindAddress{htonl(INADDR_ANY)};
}

int socket_library_start() { return 0; }

void socket_set_bind_address(uint32_t address_be) { gBindAddress = address_be; }

uint32_t socket_bind_address() { return gBindAddress; }

// The caller owns the returned descriptor. A TCP socket is bound but not yet listening. *port
// changes only on success.
int socket_open_bound(unsigned short *port, int use_ipv6, int use_udp)
{
    if (!port)
        return -1;
    const int family = use_ipv6 ? AF_INET6 : AF_INET;
    // SOCK_CLOEXEC keeps the socket from being inherited by programs the process starts.
    const int fd = socket(family, (use_udp ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (!use_ipv6) {
        const int on = 1;
        // Has to come before bind to have an effect there. A failure is only logged, as the bind
        // may still succeed.
        if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
            QLOG_WARN() << "set resume address failed..." << strerror(errno);
    }
    int rc;
    if (use_ipv6) {
        sockaddr_in6 a;
        memset(&a, 0, sizeof a);
        a.sin6_family = AF_INET6;
        a.sin6_addr = in6addr_any;
        a.sin6_port = htons(*port);
        rc = bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    } else {
        sockaddr_in a;
        memset(&a, 0, sizeof a);
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = gBindAddress;
        a.sin_port = htons(*port);
        rc = bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    }
    if (rc == 0) {
        sockaddr_storage bound;
        socklen_t len = sizeof bound;
        // With port 0 the system picks the port at bind, so the real one has to be asked for
        // afterwards.
        rc = getsockname(fd, reinterpret_cast<sockaddr *>(&bound), &len);
        if (rc == 0)
            *port = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in *>(&bound)->sin_port
                                            : reinterpret_cast<sockaddr_in6 *>(&bound)->sin6_port);
    }
    if (rc != 0) {
        // close may change errno, so the cause of the failure is saved around it.
        const int err = errno;
        close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

// The result points into sa and is valid only as long as sa is. For other families it is null with
// a count of 0.
const unsigned char *socket_address_bytes(const struct sockaddr *sa, int *count)
{
    if (!sa || !count)
        return nullptr;
    if (sa->sa_family == AF_INET) {
        *count = 4;
        return reinterpret_cast<const unsigned char *>(&reinterpret_cast<const sockaddr_in *>(sa)->sin_addr.s_addr);
    }
    if (sa->sa_family == AF_INET6) {
        const sockaddr_in6 *a6 = reinterpret_cast<const sockaddr_in6 *>(sa);
        if (IN6_IS_ADDR_V4MAPPED(&a6->sin6_addr)) {
            *count = 4;
            // A mapped address carries its IPv4 part in bytes 12 to 15.
            return a6->sin6_addr.s6_addr + 12;
        }
        *count = 16;
        return a6->sin6_addr.s6_addr;
    }
    *count = 0;
    return nullptr;
}

// Covers interruptions, shortages of descriptors or memory, and network errors that Linux passes
// on from a pending connection through accept. Other errors, such as EBADF, give 0.
int socket_error_is_transient(int err)
{
    switch (err) {
    case EINTR:
    case EAGAIN:
    case ECONNABORTED:
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
    case EPROTO:
    case EPERM:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
        return 1;
    default:
        return 0;
    }
}

// A text that does not fit is cut but still terminated.
void socket_address_text(const unsigned char *bytes, int count, char *text, size_t size)
{
    if (!text || size == 0)
        return;
    if (bytes && count == 4)
        snprintf(text, size, "%d.%d.%d.%d", bytes[0], bytes[1], bytes[2], bytes[3]);
    else
        snprintf(text, size, "0.0.0.0");
}

// Its starting point is arbitrary, so only differences between two readings mean anything; changes
// of the system time do not disturb them.
long long socket_clock_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// With 10, 5 and 3 a silent peer is given up about 10 + 5 * 3 = 25 seconds after the last traffic.
// The first failing option returns -1 and leaves the earlier ones set.
int socket_set_keepalive(int fd, int idle_s, int interval_s, int count)
{
    const int on = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0)
        return -1;
    if (setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle_s, sizeof idle_s) != 0)
        return -1;
    if (setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval_s, sizeof interval_s) != 0)
        return -1;
    if (setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count) != 0)
        return -1;
    return 0;
}
