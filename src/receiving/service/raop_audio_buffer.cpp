#include "receiving/service/raop_audio_buffer.h"

#include <cstdlib>
#include <cstring>

namespace {

// 16-bit sequence arithmetic: the signed difference a - b.
int seqDiff(uint16_t a, uint16_t b) { return int16_t(uint16_t(a - b)); }

void *aacInit() { return nullptr; }
void aacDecode(void *, const unsigned char *, int, unsigned char *, int *outputlen) { *outputlen = 0; }
void aacDestroy(void *) {}

} // namespace

raop_audio_buffer *raop_audio_buffer_init(int audio_type)
{
    raop_audio_buffer *ring = static_cast<raop_audio_buffer *>(calloc(1, sizeof(raop_audio_buffer)));
    if (!ring)
        return nullptr;
    ring->buffer = static_cast<unsigned char *>(calloc(RAOP_BUFFER_LENGTH, RAOP_SLOT_SIZE));
    if (!ring->buffer) {
        free(ring);
        return nullptr;
    }
    if (audio_type == 2) {
        ring->decoder = static_cast<raop_audio_decoder_hook *>(calloc(1, sizeof(raop_audio_decoder_hook)));
        ring->work = static_cast<unsigned char *>(malloc(RAOP_PACKET_LEN + 4));
        if (!ring->decoder || !ring->work) {
            free(ring->decoder);
            free(ring->work);
            free(ring->buffer);
            free(ring);
            return nullptr;
        }
        ring->decoder->init = aacInit;
        ring->decoder->decode = aacDecode;
        ring->decoder->destroy = aacDestroy;
        ring->decoder->state = ring->decoder->init();
    }
    for (int i = 0; i < RAOP_BUFFER_LENGTH; ++i) {
        ring->entries[i].audio_buffer_size = RAOP_SLOT_SIZE;
        ring->entries[i].audio_buffer = ring->buffer + i * RAOP_SLOT_SIZE;
    }
    ring->is_empty = 1;
    return ring;
}

int raop_audio_buffer_queue(raop_audio_buffer *ring, const unsigned char *data, unsigned short datalen,
                            int use_seqnum)
{
    if (!ring || !data || datalen < 12)
        return -1;
    const int payloadlen = datalen - 12;
    if (payloadlen > RAOP_PACKET_LEN - 12)
        return -1;
    if (!ring->decoder && payloadlen > RAOP_SLOT_SIZE)
        return -1;

    const uint16_t seqnum = use_seqnum ? uint16_t((data[2] << 8) | data[3]) : ring->first_seqnum;
    if (!ring->is_empty && seqDiff(seqnum, ring->first_seqnum) < 0)
        return 0;
    if (!ring->is_empty && seqDiff(seqnum, ring->first_seqnum) >= RAOP_BUFFER_LENGTH)
        raop_audio_buffer_flush(ring, seqnum);

    raop_buffer_entry *entry = &ring->entries[seqnum % RAOP_BUFFER_LENGTH];
    if (entry->available && entry->seqnum == seqnum)
        return 0;
    entry->flags = data[0];
    entry->type = data[1];
    entry->seqnum = seqnum;
    entry->timestamp = (uint32_t(data[4]) << 24) | (uint32_t(data[5]) << 16) | (uint32_t(data[6]) << 8) | data[7];
    entry->ssrc = (uint32_t(data[8]) << 24) | (uint32_t(data[9]) << 16) | (uint32_t(data[10]) << 8) | data[11];
    entry->available = 1;
    if (ring->decoder) {
        unsigned char *const work = ring->work;
        memcpy(work, data + 12, size_t(payloadlen));
        int outlen = entry->audio_buffer_size;
        ring->decoder->decode(ring->decoder->state, work, payloadlen, entry->audio_buffer, &outlen);
        entry->audio_buffer_len = outlen < 0 ? 0 : (outlen > entry->audio_buffer_size ? entry->audio_buffer_size : outlen);
    } else {
        memcpy(entry->audio_buffer, data + 12, size_t(payloadlen));
        entry->audio_buffer_len = payloadlen;
    }

    if (ring->is_empty) {
        ring->first_seqnum = seqnum;
        ring->last_seqnum = seqnum;
        ring->is_empty = 0;
    }
    if (seqDiff(seqnum, ring->last_seqnum) > 0)
        ring->last_seqnum = seqnum;
    return 1;
}

const void *raop_audio_buffer_dequeue(raop_audio_buffer *ring, int *length, int no_resend)
{
    if (!ring || ring->is_empty || seqDiff(ring->last_seqnum, ring->first_seqnum) < 0)
        return nullptr;
    raop_buffer_entry *entry = &ring->entries[ring->first_seqnum % RAOP_BUFFER_LENGTH];
    const int span = seqDiff(ring->last_seqnum, ring->first_seqnum) + 1;
    if (!no_resend && !entry->available && span <= RAOP_BUFFER_LENGTH - 1)
        return nullptr;
    ring->first_seqnum = uint16_t(ring->first_seqnum + 1);
    if (!entry->available)
        return nullptr;
    entry->available = 0;
    if (length)
        *length = entry->audio_buffer_len;
    entry->audio_buffer_len = 0;
    return entry->audio_buffer;
}

void raop_audio_buffer_resends(raop_audio_buffer *ring, raop_resend_cb_t cb, void *opaque)
{
    if (!ring || !cb || ring->is_empty || seqDiff(ring->first_seqnum, ring->last_seqnum) >= 0)
        return;
    unsigned short count = 0;
    for (uint16_t s = ring->first_seqnum; seqDiff(s, ring->last_seqnum) < 0; s = uint16_t(s + 1)) {
        if (ring->entries[s % RAOP_BUFFER_LENGTH].available)
            break;
        ++count;
    }
    if (count)
        cb(opaque, ring->first_seqnum, count);
}

void raop_audio_buffer_flush(raop_audio_buffer *ring, int next_seq)
{
    if (!ring)
        return;
    for (raop_buffer_entry &e : ring->entries) {
        e.available = 0;
        e.audio_buffer_len = 0;
    }
    if (next_seq < 0 || next_seq > 0xFFFF) {
        ring->is_empty = 1;
    } else {
        ring->first_seqnum = uint16_t(next_seq);
        ring->last_seqnum = uint16_t(next_seq - 1);
    }
}

void raop_audio_buffer_destroy(raop_audio_buffer *ring)
{
    if (!ring)
        return;
    if (ring->decoder) {
        ring->decoder->destroy(ring->decoder->state);
        free(ring->decoder);
    }
    free(ring->work);
    free(ring->buffer);
    free(ring);
}
