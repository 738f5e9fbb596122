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

// Whether the RTSP receiver exists (the key was usable) and listens.
int raop_service_rtsp_listening(raop_service *service);
int raop_service_mirror_listening(raop_service *service);
// The ports actually bound (meaningful when the configuration asked for 0).
unsigned short raop_service_rtsp_port(raop_service *service);
unsigned short raop_service_mirror_port(raop_service *service);
