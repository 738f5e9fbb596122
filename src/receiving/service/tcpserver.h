#pragma once
// The mirror-data server: up to 8 TCP connections on 51030, each reassembling
// mirror_packets (128-byte little-endian header, then the payload) and handing
// every complete packet to video_process.

#include "receiving/service/raop_callbacks.h"

#include <cstddef>

#define MIRROR_HEADER_LEN 128
#define MIRROR_DATA_MEMORY_LEN (2 * 1024 * 1024)
#define MIRROR_MAX_PAYLOAD (MIRROR_DATA_MEMORY_LEN - MIRROR_HEADER_LEN)
#define TCPSERVER_MAX_CONNECTIONS 8
// One receiver holds a screen and a camera connection, and overlaps them while a view reconnects.
#define TCPSERVER_MAX_PER_ADDRESS 4

struct tcpserver;
struct mirror_data_handler;

tcpserver *tcpserver_create(unsigned short port, const raop_callback_table *callbacks);
// 1 listening, -1 socket, -2 listen failure, 0 already running.
int tcpserver_start(tcpserver *server);
void tcpserver_stop(tcpserver *server);
int tcpserver_running(tcpserver *server);
unsigned short tcpserver_port(tcpserver *server);
// How long a new connection may stay without sending a byte (0 keeps it).
// Once a byte came there is no idle limit: a still screen sends nothing for
// as long as it likes, and TCP keep-alive finds a peer that went away.
void tcpserver_set_limits(tcpserver *server, int first_data_ms);
// Keep-alive of every accepted connection: first probe after idle_s seconds
// of silence, then every interval_s seconds, dead after count unanswered.
#define TCPSERVER_KEEPALIVE_IDLE_S 20
#define TCPSERVER_KEEPALIVE_INTERVAL_S 5
#define TCPSERVER_KEEPALIVE_COUNT 4
// Closes every connection from the dotted IPv4 address (on the server's thread, soon).
void tcpserver_drop_address(tcpserver *server, const char *remote);
void tcpserver_destroy(tcpserver *server);

mirror_data_handler *mirror_data_handler_create(const raop_callback_table *callbacks);
void mirror_data_handler_destroy(mirror_data_handler *handler);
// 0 on success, -1 when the stream cannot continue (a length no buffer can hold).
int mirror_data_process(mirror_data_handler *handler, const char *remote, const unsigned char *data, size_t length);
