#pragma once
// The receiving service: the RTSP receiver on TCP 51040 and the mirror-data
// server on TCP 51030 behind one record, with the client's handlers in the
// callback table. One per process; it lives until the process ends.

#include "receiving/service/raop_callbacks.h"

#include <cstdint>
#include <string>

struct raop_service;

typedef void (*raop_video_stop_notify_t)(void *notify, const char *remote);
// What the client plugs in: screen and camera packets (payload valid only
// during the call) and audio packets, both on the core's threads.
typedef void (*raop_service_video_handler_t)(void *client, const char *remote, const unsigned char *payload,
                                             int length, int16_t type);
typedef void (*raop_service_audio_handler_t)(void *client, const char *remote, const void *data, int length,
                                             int audio_type);
// A mirror-data stream of the kind (MIRROR_STREAM_SCREEN or _CAMERA) began
// (open 1) or ended (open 0) on one connection of remote; mirror-data thread.
typedef void (*raop_service_stream_handler_t)(void *client, const char *remote, int kind, int open);
// Whether the host may set up streams and feed the client (1) or not (0).
typedef int (*raop_service_peer_filter_t)(void *client, const char *remote);

struct raop_service_config {
    std::string key_pem;           // RSA private key (PKCS#1 PEM); empty: no RTSP receiver
    unsigned char hwaddr[6] = {0}; // mixed into every Apple-Response
    int hwaddr_len = 0;            // 6 when configured
    uint32_t bind_address_be = 0;  // network order; 0 = every IPv4 address
    unsigned short rtsp_port = 51040;
    unsigned short mirror_port = 51030;
    bool route_core_log = false;   // core log lines into the client's log at debug level
    raop_service_video_handler_t on_video = nullptr;
    raop_service_audio_handler_t on_audio = nullptr;
    raop_service_peer_filter_t peer_allowed = nullptr; // null: every host is allowed
    raop_service_stream_handler_t on_stream = nullptr;
    // Limits against hosts that hold resources without working (tests shorten them).
    int rtsp_idle_ms = 30000;           // no complete request on a connection without a session
    int rtsp_drain_ms = 5000;           // replies pending without any being read
    int mirror_first_data_ms = 15000;   // a mirror-data connection before its first byte
    int coverart_hold_ms = 30000;       // cover art kept for an audio session not yet started
    size_t body_budget = 64u * 1024 * 1024; // request bodies in flight, all connections together
};

// Reads the configuration from the settings (see receivingsettings.h).
raop_service *raop_service_create(void *client, raop_video_stop_notify_t stop_notify);
raop_service *raop_service_create_with(void *client, raop_video_stop_notify_t stop_notify,
                                       const raop_service_config &config);
void raop_service_start(raop_service *service);
// Starts again whichever of the two servers has no listener (for example after
// another program held its port at start-up). Returns 1 when both listen.
int raop_service_restart(raop_service *service);
void raop_service_stop(raop_service *service);
void raop_service_destroy(raop_service *service);
// Closes every RTSP and mirror-data connection of the host (its allowance ended).
void raop_service_drop_peer(raop_service *service, const char *remote);

// Whether the RTSP receiver exists (the key was usable) and listens.
int raop_service_rtsp_listening(raop_service *service);
int raop_service_mirror_listening(raop_service *service);
// The ports actually bound (meaningful when the configuration asked for 0).
unsigned short raop_service_rtsp_port(raop_service *service);
unsigned short raop_service_mirror_port(raop_service *service);
