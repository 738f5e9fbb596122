#pragma once
// The 32-slot jitter ring of an audio session. No I/O and no lock: only the
// session's own thread touches it.

#include <cstdint>

#define RAOP_BUFFER_LENGTH 32
#define RAOP_PACKET_LEN 32768
#define RAOP_SLOT_SIZE 2048

struct raop_audio_decoder_hook {
    void *(*init)();
    void (*decode)(void *state, const unsigned char *input, int inputlen, unsigned char *output, int *outputlen);
    void (*destroy)(void *state);
    void *state;
};

struct raop_buffer_entry {
    int available;
    unsigned char flags;
    unsigned char type;
    uint16_t seqnum;
    uint32_t timestamp;
    uint32_t ssrc;
    int audio_buffer_size;
    int audio_buffer_len;
    unsigned char *audio_buffer;
};

struct raop_audio_buffer {
    raop_audio_decoder_hook *decoder;
    int is_empty;
    uint16_t first_seqnum;
    uint16_t last_seqnum;
    raop_buffer_entry entries[RAOP_BUFFER_LENGTH];
    unsigned char *buffer; // 32 x 2048 bytes
    unsigned char *work;   // a payload copied for the decoder, RAOP_PACKET_LEN + 4 bytes
};

typedef void (*raop_resend_cb_t)(void *opaque, unsigned short seqnum, unsigned short count);

raop_audio_buffer *raop_audio_buffer_init(int audio_type);
// -1 refused, 0 dropped (before first or duplicate), 1 stored.
int raop_audio_buffer_queue(raop_audio_buffer *ring, const unsigned char *data, unsigned short datalen,
                            int use_seqnum);
const void *raop_audio_buffer_dequeue(raop_audio_buffer *ring, int *length, int no_resend);
void raop_audio_buffer_resends(raop_audio_buffer *ring, raop_resend_cb_t cb, void *opaque);
void raop_audio_buffer_flush(raop_audio_buffer *ring, int next_seq);
void raop_audio_buffer_destroy(raop_audio_buffer *ring);
