#pragma once
// The RTSP connection server: one listening IPv4 socket, a fixed number of
// connections, one thread that reads, parses and answers every request.

#include "receiving/service/receiver_logger.h"

struct rtsp_request;
struct rtsp_reply;
struct httpd;

struct httpd_callbacks {
    void *opaque;
    void *(*conn_init)(void *opaque, const unsigned char *local, int locallen, const unsigned char *remote,
                       int remotelen);
    void (*conn_request)(void *conn, rtsp_request *request, rtsp_reply **reply);
    void (*conn_destroy)(void *conn);
};

httpd *httpd_create(receiver_logger *logger, const httpd_callbacks *callbacks, int max_connections);
// 0 already running, -1 socket error, -2 listen failure, 1 started.
int httpd_open(httpd *server, unsigned short *port);
void httpd_close(httpd *server);
int httpd_running(httpd *server);
// True while the thread runs its loop and the listening socket is open.
int httpd_listening(httpd *server);
void httpd_request_reset(httpd *server);
void httpd_free(httpd *server);
