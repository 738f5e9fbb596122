#pragma once
// The table through which every part of the receiving core reports to the client.
// Slots run on the core's own threads (connection, mirror-data, audio session),
// never on the GUI thread; handlers must copy what they keep.

#include <cstdint>

// The kind of stream a mirror-data connection carries, from its packet types.
#define MIRROR_STREAM_UNKNOWN 0
#define MIRROR_STREAM_SCREEN 1 // types other than 512 and 513
#define MIRROR_STREAM_CAMERA 2 // 512 and 513

struct raop_callback_table {
    void *cls;
    void (*video_setup)(const char *remote);
    void (*video_close)(const char *remote);
    void (*video_stop_notify)(void *notify, const char *remote);
    void (*heartbeat)(const char *remote);
    void (*video_process)(const char *remote, const unsigned char *payload, int length, int16_t type);
    void *(*audio_init)(void *cls, int bits, int channels, int samplerate);
    void (*audio_process)(void *cls, void *session, const char *remote, const void *data, int length,
                          int audio_type);
    void (*audio_destroy)(void *cls, void *session);
    void (*audio_flush)(void *cls, void *session);
    void (*audio_set_volume)(void *cls, void *session, float volume);
    void (*audio_set_metadata)(void *cls, void *session, const void *data, int length);
    void (*audio_set_coverart)(void *cls, void *session, const void *data, int length);
    void (*audio_remote_control_id)(void *cls, const char *dacp_id, const char *active_remote);
    void (*audio_set_progress)(void *cls, void *session, unsigned start, unsigned curr, unsigned end);
    // Whether the host at remote (dotted IPv4) may set up streams, stop the
    // mirror and feed the client; unset: every host may.
    int (*peer_allowed)(void *cls, const char *remote);
    // A mirror-data connection of remote began (open 1, at its first packet)
    // or ended (open 0, however it ended) a stream of the kind; optional.
    void (*video_stream)(void *cls, const char *remote, int kind, int open);
};
