#pragma once
// Small POSIX socket helpers shared by the RTSP, mirror-data and audio servers.

#include <cstddef>
#include <cstdint>
#include <sys/socket.h>

int socket_library_start();
// The IPv4 address every server binds to (network byte order); INADDR_ANY by
// default. Set once before the servers start.
void socket_set_bind_address(uint32_t address_be);
uint32_t socket_bind_address();
// A TCP or UDP socket bound to the bind address and the port (0: any; the bound
// port is written back). -1 on failure with errno kept.
int socket_open_bound(unsigned short *port, int use_ipv6, int use_udp);
// The address bytes of a socket address (IPv4-mapped IPv6 gives its 4 bytes).
const unsigned char *socket_address_bytes(const struct sockaddr *sa, int *count);
// True for accept/poll errors that pass (the server keeps running).
int socket_error_is_transient(int err);
// The dotted text of 4 address bytes into text (16 bytes are enough);
// "0.0.0.0" for any other count.
void socket_address_text(const unsigned char *bytes, int count, char *text, size_t size);
// Switches TCP keep-alive on with explicit timing: the first probe after
// idle_s seconds without traffic, then one every interval_s seconds, and the
// connection fails after count unanswered probes. 0 on success.
int socket_set_keepalive(int fd, int idle_s, int interval_s, int count);
// The steady clock in milliseconds, for the servers' time limits.
long long socket_clock_ms();
