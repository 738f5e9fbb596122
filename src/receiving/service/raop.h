#pragma once
// The RTSP-level receiver: answers the requests of every connection on TCP
// 51040, signs the Apple-Challenge, sets up the screen stream (type 110) and
// audio sessions (type 96), and reports through the callback table.

#include "receiving/service/raop_callbacks.h"
#include "receiving/service/receiver_logger.h"

struct raop;

raop *raop_receiver_create(int max_clients, const raop_callback_table *callbacks, const char *pemkey,
                           void *notify_context);
// -1 when hwaddr is longer than 6 bytes or the password longer than 64 characters;
// else the connection server's result (1 started, 0 already running, <0 failure).
int raop_receiver_start(raop *raop, unsigned short *port, const char *hwaddr, int hwaddrlen, const char *password);
void raop_receiver_stop(raop *raop);
int raop_receiver_is_running(raop *raop);
int raop_receiver_is_listening(raop *raop);
void raop_receiver_reset_connections(raop *raop);
void raop_receiver_set_log_level(raop *raop, int level);
void raop_receiver_set_log_callback(raop *raop, receiver_log_callback_t callback, void *context);
void raop_receiver_destroy(raop *raop);

// Limits against hosts that hold connections without working (0 keeps one):
// connections per host, idle and drain times, and how long cover art waits
// for its audio session to start.
void raop_receiver_set_limits(raop *raop, int per_address, int idle_ms, int drain_ms, int coverart_hold_ms);
// A mirror-data stream of the kind (MIRROR_STREAM_*) began from remote: it
// belongs to the host's oldest screen session without a stream yet, and a
// connection whose session carried that kind before is closed (the host
// started the stream again in a new session). Any thread.
void raop_receiver_note_stream(raop *raop, const char *remote, int kind);
// Closes the connections of the dotted IPv4 address.
void raop_receiver_drop_peer(raop *raop, const char *remote);

// The port every SETUP of stream type 110 announces (the mirror-data server's).
void raop_receiver_set_mirror_port(raop *raop, unsigned short port);
