/* pipewire-probe NODE SECONDS: a second consumer of a screen-cast stream. It connects
 * to the session's PipeWire as an ordinary client, links to the node as the portal's
 * clients do (shared memory, any of the four 32-bit formats), and for each buffer
 * prints one line: its data type, the chunk's size, stride, offset and flags, the
 * header's flags, whether it carries cursor or damage metadata, and the colour of
 * its centre pixel (BGRx order) when the buffer can be read. It ends after SECONDS
 * and prints "frames N" with the count of buffers that had picture bytes. */
#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Receives video from one PipeWire node and reports on each buffer until a timer ends the run.
   main() offers the formats and connects; on_param_changed() stores the format agreed on and
   answers with the buffers and metadata it wants; on_process() then reads, counts and returns the
   buffers. The callbacks share this struct and run inside pw_main_loop_run() on the main thread,
   so it needs no lock. It lives in main() and must outlast the stream, which holds its address. */
struct probe {
    struct pw_main_loop *loop;
    struct pw_stream *stream;
    struct spa_hook listener;
    struct spa_video_info_raw format;
    /* buffers counts each one dequeued; frames counts those that could be read and were not marked
       corrupted, so frames never exceeds buffers. */
    int frames, buffers;
};

/* Called for other parameters too, and with a null param when the format is cleared; both are
   ignored. The size stored here is what on_process() uses to find the centre pixel. */
static void on_param_changed(void *data, uint32_t id, const struct spa_pod *param)
{
    struct probe *p = data;
    if (id != SPA_PARAM_Format || !param)
        return;
    spa_format_video_raw_parse(param, &p->format);
    printf("format %u %ux%u\n", p->format.format, p->format.size.width, p->format.size.height);
    /* The params built below point into this storage, so it has to stay in scope until they are
       handed to the stream. */
    uint8_t storage[1024];
    struct spa_pod_builder b = SPA_POD_BUILDER_INIT(storage, sizeof(storage));
    const struct spa_pod *params[3];
    /* Asks for 4 buffers, accepting 2 to 16, with one block each, which is why on_process() looks
       at datas[0] alone. The data types form a bit mask; only memory the CPU can read is listed. */
    params[0] = spa_pod_builder_add_object(&b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers,
        SPA_PARAM_BUFFERS_buffers, SPA_POD_CHOICE_RANGE_Int(4, 2, 16), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1),
        SPA_PARAM_BUFFERS_dataType, SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr)));
    params[1] = spa_pod_builder_add_object(&b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
        SPA_POD_Id(SPA_META_Header), SPA_PARAM_META_size, SPA_POD_Int(sizeof(struct spa_meta_header)));
    /* Room for 16 damage regions is preferred, and a producer may settle for as little as one. */
    params[2] = spa_pod_builder_add_object(&b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
        SPA_POD_Id(SPA_META_VideoDamage), SPA_PARAM_META_size,
        SPA_POD_CHOICE_RANGE_Int(sizeof(struct spa_meta_region) * 16, sizeof(struct spa_meta_region),
                                 sizeof(struct spa_meta_region) * 16));
    pw_stream_update_params(p->stream, params, 3);
}

/* Empties the queue on each call. Every buffer taken is queued again at the end of the loop body;
   one kept back would be lost to the producer. */
static void on_process(void *data)
{
    struct probe *p = data;
    struct pw_buffer *b;
    while ((b = pw_stream_dequeue_buffer(p->stream))) {
        struct spa_buffer *buf = b->buffer;
        struct spa_data *d = &buf->datas[0];
        /* Null when the buffer has no such metadata, so each later use of h tests it first. */
        struct spa_meta_header *h = spa_buffer_find_meta_data(buf, SPA_META_Header, sizeof(*h));
        const struct spa_meta *damage = spa_buffer_find_meta(buf, SPA_META_VideoDamage);
        unsigned centre = 0;
        int readable = 0;
        const uint32_t w = p->format.size.width, hgt = p->format.size.height;
        /* A stride that is zero or negative is replaced by tightly packed rows of 4 bytes a pixel:
           7680 for a width of 1920. */
        const uint32_t stride = d->chunk->stride > 0 ? (uint32_t)d->chunk->stride : w * 4;
        /* The whole picture must lie within the mapped memory before a pixel is read. The size_t
           cast keeps the product from wrapping at 32 bits on 64-bit systems. At 1920x1080 it is
           7680 * 1080 = 8294400 bytes. */
        if (d->data && w && hgt && d->chunk->offset + (size_t)stride * hgt <= d->maxsize) {
            /* Row hgt / 2, column w / 2: at 1920x1080, 7680 * 540 + 4 * 960 = 4151040 bytes past
               the offset. */
            const uint8_t *px = (const uint8_t *)d->data + d->chunk->offset + (size_t)stride * (hgt / 2) + 4 * (w / 2);
            /* Printed in hex this reads red, green, blue for the BGR formats; for the RGB ones,
               red and blue change places. */
            centre = (unsigned)px[2] << 16 | (unsigned)px[1] << 8 | px[0];
            readable = 1;
        }
        ++p->buffers;
        /* Either the chunk or the header can mark a buffer as corrupted, so both are checked. */
        if (readable && !(d->chunk->flags & SPA_CHUNK_FLAG_CORRUPTED) && !(h && (h->flags & SPA_META_HEADER_FLAG_CORRUPTED)))
            ++p->frames;
        /* The prefixes "none/" and "unread/" keep a filler zero from being taken for real flags or
           a black pixel. */
        printf("buffer type %u size %u stride %d offset %u chunkflags %d header %s%d damage %s centre %s%06x\n",
               d->type, d->chunk->size, d->chunk->stride, d->chunk->offset, d->chunk->flags, h ? "" : "none/",
               h ? (int)h->flags : 0, damage ? "yes" : "no", readable ? "" : "unread/", centre);
        /* Output to a pipe is held back in blocks, so each line is flushed for a reader that
           follows along. */
        fflush(stdout);
        pw_stream_queue_buffer(p->stream, b);
    }
}

/* The stream keeps a pointer to this table, so it is static. Callbacks left out are null and are
   not called. */
static const struct pw_stream_events events = {
    PW_VERSION_STREAM_EVENTS,
    .param_changed = on_param_changed,
    .process = on_process,
};

static void on_timeout(void *data, uint64_t expirations)
{
    (void)expirations;
    pw_main_loop_quit(((struct probe *)data)->loop);
}

/* Returns 2 for wrong usage and 1 when connecting fails. A run without a single frame still
   returns 0, so callers have to read the last line. */
int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: pipewire-probe NODE SECONDS\n");
        return 2;
    }
    pw_init(&argc, &argv);
    struct probe p;
    memset(&p, 0, sizeof(p));
    p.loop = pw_main_loop_new(NULL);
    p.stream = pw_stream_new_simple(pw_main_loop_get_loop(p.loop), "pipewire-probe",
        pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_MEDIA_ROLE, "Screen", NULL),
        &events, &p);
    uint8_t storage[1024];
    struct spa_pod_builder b = SPA_POD_BUILDER_INIT(storage, sizeof(storage));
    /* Wide ranges let the producer choose its own size and rate. The lowest rate, 0/1, admits
       streams with a variable frame rate. */
    struct spa_rectangle def = SPA_RECTANGLE(1920, 1080), min = SPA_RECTANGLE(1, 1), max = SPA_RECTANGLE(16384, 16384);
    struct spa_fraction rate = SPA_FRACTION(30, 1), rmin = SPA_FRACTION(0, 1), rmax = SPA_FRACTION(240, 1);
    const struct spa_pod *params[1] = {spa_pod_builder_add_object(&b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat,
        SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
        SPA_FORMAT_VIDEO_format, SPA_POD_CHOICE_ENUM_Id(5, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx,
                                                        SPA_VIDEO_FORMAT_BGRA, SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA),
        SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&def, &min, &max),
        SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_RANGE_Fraction(&rate, &rmin, &rmax))};
    /* MAP_BUFFERS has the stream map shared memory itself; without it, data could be null and the
       pixels unread. */
    if (pw_stream_connect(p.stream, PW_DIRECTION_INPUT, (uint32_t)atoi(argv[1]),
                          PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS, params, 1) < 0) {
        fprintf(stderr, "pipewire-probe: cannot connect to node %s\n", argv[1]);
        return 1;
    }
    struct spa_source *timer = pw_loop_add_timer(pw_main_loop_get_loop(p.loop), on_timeout, &p);
    struct timespec after = {atoi(argv[2]), 0};
    /* With no interval the timer fires once, and false makes the time relative to now. */
    pw_loop_update_timer(pw_main_loop_get_loop(p.loop), timer, &after, NULL, false);
    pw_main_loop_run(p.loop);
    printf("frames %d of %d buffers\n", p.frames, p.buffers);
    /* The stream uses the loop, so it goes first. */
    pw_stream_destroy(p.stream);
    pw_main_loop_destroy(p.loop);
    pw_deinit();
    return 0;
}
