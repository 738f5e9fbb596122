#pragma once
// The RTSP connection server: one listening IPv4 socket, a fixed number of
// connections, one thread that reads, parses and answers every request.

#include "receiving/service/receiver_logger.h"

struct rtsp_request;
struct rtsp_reply;
struct httpd;

// What conn_activity answers for a connection whose session keeps it open
// however quiet it is (a running screen stream).
#define HTTPD_SESSION_HELD (-2LL)
// ... and for one whose session a newer connection of the host took over:
// it is closed.
#define HTTPD_SESSION_REPLACED (-3LL)

struct httpd_callbacks {
    void *opaque;
    void *(*conn_init)(void *opaque, const unsigned char *local, int locallen, const unsigned char *remote,
                       int remotelen);
    void (*conn_request)(void *conn, rtsp_request *request, rtsp_reply **reply);
    void (*conn_destroy)(void *conn);
    // Optional: the last traffic of the connection's session (steady-clock ms),
    // -1 without one, HTTPD_SESSION_HELD or HTTPD_SESSION_REPLACED.
    long long (*conn_activity)(void *conn);
};

httpd *httpd_create(receiver_logger *logger, const httpd_callbacks *callbacks, int max_connections);
// Per-host connection limit, idle limit (no complete request and no session
// traffic) and drain limit (replies pending without progress), before open.
void httpd_set_limits(httpd *server, int per_address, int idle_ms, int drain_ms);
// 0 already running, -1 socket error, -2 listen failure, 1 started.
int httpd_open(httpd *server, unsigned short *port);
void httpd_close(httpd *server);
int httpd_running(httpd *server);
// True while the thread runs its loop and the listening socket is open.
int httpd_listening(httpd *server);
void httpd_request_reset(httpd *server);
// Closes every connection from the dotted IPv4 address (on the server's thread, soon).
void httpd_drop_address(httpd *server, const char *remote);
void httpd_free(httpd *server);
