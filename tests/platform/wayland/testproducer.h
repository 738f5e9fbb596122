/*
 * Publishes a PipeWire video source whose frames are put together in the test's own code. start()
 * sets up a loop thread, a context, a core and a stream, and offers one format. When the consumer
 * settles it, onParam() states the buffers and metadata needed and onAddBuffer() supplies the
 * memory. From then on send() stores a frame and starts a cycle, and onProcess() takes that frame,
 * has fill() write it into a free buffer and queues the buffer. The test's thread and the PipeWire
 * callbacks share the pending frame under m_mutex, the agreed size and the counters as atomics,
 * and the PipeWire objects under the loop's lock.
 */
#pragma once
// A video producer of the tests' own on the desktop's PipeWire: a small BGRx stream
// in shared-memory (MemFd) buffers with the metadata a desktop sends (a header,
// changed areas, the pointer as cursor metadata), each frame sent when the test says.

#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include <QImage>
#include <QMutex>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QVector>

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

class TestProducer
{
public:
    // Everything one send() carries. The picture, the changed areas and the pointer are
    // independent, so a test can send a pointer move with no picture, or a picture with an empty
    // damage list.
    struct Frame
    {
        // On a little-endian machine the low byte is blue: 0x00ff0000 lies in memory as 00 00 ff
        // 00, which is pure red.
        quint32 colour = 0xff000000u;   // BGRx as a 32-bit word
        bool picture = true;            // false: the pointer only, no picture data
        QVector<QRect> changed;         // empty: a damage list with no valid area
        bool cursorShown = true;
        QPoint position;                // the pointer's hot spot
        QPoint hotSpot;                 // with a new shape only
        QImage shape;                   // null: the shape did not change
    };
    // Both limits size the metadata requested in onParam(). Raising one here enlarges the request,
    // and fill() keeps to the room it finds.
    static constexpr int kMaxAreas = 16;
    static constexpr int kMaxCursor = 64;

    // Minimum and maximum equal the size itself, which makes start() offer one fixed rectangle and
    // leaves the consumer no choice.
    TestProducer(int width, int height) : m_width(width), m_height(height), m_min(width, height), m_max(width, height)
    {
    }
    // A producer that lets the consumer choose any size from min to max (preferred
    // first), as a desktop's added monitor does; the frames follow the size agreed.
    TestProducer(QSize preferred, QSize min, QSize max)
        : m_width(preferred.width()), m_height(preferred.height()), m_min(min), m_max(max)
    {
    }
    ~TestProducer()
    {
        // The thread is stopped first, and without holding its lock, so no callback runs on it
        // while the objects below go away. The rest follows in reverse order of creation, since
        // the stream lives on the core, the core on the context and the context on the loop. Each
        // null check covers a start() that gave up half-way.
        if (m_loop)
            pw_thread_loop_stop(m_loop);
        if (m_stream)
            pw_stream_destroy(m_stream);
        if (m_core)
            pw_core_disconnect(m_core);
        if (m_context)
            pw_context_destroy(m_context);
        if (m_loop)
            pw_thread_loop_destroy(m_loop);
    }

    // Connects to the desktop's PipeWire and offers the stream; false when that failed.
    bool start()
    {
        pw_init(nullptr, nullptr);
        m_loop = pw_thread_loop_new("test-producer", nullptr);
        if (!m_loop)
            return false;
        m_context = pw_context_new(pw_thread_loop_get_loop(m_loop), nullptr, 0);
        // An early return leaves what was already made in the members, and the destructor releases
        // it.
        if (!m_context || pw_thread_loop_start(m_loop) < 0)
            return false;
        // The loop thread is running from here on, so each call on the core or the stream needs
        // this lock.
        pw_thread_loop_lock(m_loop);
        m_core = pw_context_connect(m_context, nullptr, 0);
        bool ok = m_core != nullptr;
        if (ok) {
            m_stream = pw_stream_new(m_core, "test producer",
                                     pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_MEDIA_ROLE,
                                                       "Screen", nullptr));
            ok = m_stream != nullptr;
        }
        if (ok) {
            // The stream keeps a pointer to this table and does not copy it, so it must outlive
            // start(). All producers can share it because each one passes itself as the data
            // argument.
            static const pw_stream_events events = [] {
                pw_stream_events e{};
                e.version = PW_VERSION_STREAM_EVENTS;
                e.state_changed = &TestProducer::onState;
                e.param_changed = &TestProducer::onParam;
                e.add_buffer = &TestProducer::onAddBuffer;
                e.remove_buffer = &TestProducer::onRemoveBuffer;
                e.process = &TestProducer::onProcess;
                return e;
            }();
            pw_stream_add_listener(m_stream, &m_listener, &events, this);
            uint8_t storage[1024];
            spa_pod_builder b = SPA_POD_BUILDER_INIT(storage, sizeof(storage));
            spa_rectangle size = SPA_RECTANGLE(uint32_t(m_width), uint32_t(m_height));
            spa_rectangle minSize = SPA_RECTANGLE(uint32_t(m_min.width()), uint32_t(m_min.height()));
            spa_rectangle maxSize = SPA_RECTANGLE(uint32_t(m_max.width()), uint32_t(m_max.height()));
            spa_fraction rate = SPA_FRACTION(30, 1);
            const spa_pod *params[1];
            // A range is offered only when there is something to choose. For example, preferred
            // 640x480 with 320x240 to 1280x720 gives a range with 640x480 as its default.
            if (m_min == m_max)
                params[0] = static_cast<const spa_pod *>(spa_pod_builder_add_object(
                    &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
                    SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
                    SPA_FORMAT_VIDEO_format, SPA_POD_Id(SPA_VIDEO_FORMAT_BGRx), SPA_FORMAT_VIDEO_size,
                    SPA_POD_Rectangle(&size), SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&rate)));
            else
                params[0] = static_cast<const spa_pod *>(spa_pod_builder_add_object(
                    &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
                    SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
                    SPA_FORMAT_VIDEO_format, SPA_POD_Id(SPA_VIDEO_FORMAT_BGRx), SPA_FORMAT_VIDEO_size,
                    SPA_POD_CHOICE_RANGE_Rectangle(&size, &minSize, &maxSize), SPA_FORMAT_VIDEO_framerate,
                    SPA_POD_Fraction(&rate)));
            // DRIVER lets this stream start graph cycles itself, which trigger() relies on.
            // ALLOC_BUFFERS makes onAddBuffer() responsible for the memory. A result of 0 means
            // the connection is under way, not finished: node() and streaming() tell later how far
            // it got.
            ok = pw_stream_connect(m_stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                                   pw_stream_flags(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_ALLOC_BUFFERS
                                                   | PW_STREAM_FLAG_MAP_BUFFERS),
                                   params, 1)
                 == 0;
        }
        pw_thread_loop_unlock(m_loop);
        return ok;
    }

    // The node id, once PipeWire gave one (0 before).
    quint32 node() const
    {
        if (!m_stream)
            return 0;
        pw_thread_loop_lock(m_loop);
        const uint32_t id = pw_stream_get_node_id(m_stream);
        pw_thread_loop_unlock(m_loop);
        return id == SPA_ID_INVALID ? 0 : id;
    }
    bool streaming() const { return m_streaming.load(); }
    // The size of the format agreed with the consumer (the preferred one before).
    QSize size() const { return QSize(m_width.load(), m_height.load()); }
    // Formats agreed so far (a consumer's new choice is one more).
    int formats() const { return m_formats.load(); }
    // Frames that went out.
    int sent() const { return m_sent.load(); }

    // Sends one frame at the next cycle, which this call starts.
    void send(const Frame &frame)
    {
        {
            // There is one slot, so a second send() before the first frame went out replaces it.
            // The mutex is released before trigger() takes the loop's lock: callbacks run with
            // that lock held and then take m_mutex, so holding both here in the opposite order
            // could deadlock.
            QMutexLocker lock(&m_mutex);
            m_pending = frame;
            m_hasPending = true;
        }
        trigger();
    }
    // The frame given to send() has not gone out yet (no buffer was free).
    bool pending()
    {
        QMutexLocker lock(&m_mutex);
        return m_hasPending;
    }
    // Starts a cycle.
    void trigger()
    {
        // Also the way to retry a frame that found no free buffer. With no frame pending,
        // onProcess() returns without queueing anything.
        pw_thread_loop_lock(m_loop);
        pw_stream_trigger_process(m_stream);
        pw_thread_loop_unlock(m_loop);
    }

private:
    // Four bytes per BGRx pixel and no padding between rows: a width of 320 gives 1280.
    int stride() const { return m_width * 4; }

    static void onState(void *data, pw_stream_state, pw_stream_state state, const char *)
    {
        static_cast<TestProducer *>(data)->m_streaming.store(state == PW_STREAM_STATE_STREAMING);
    }
    static void onParam(void *data, uint32_t id, const spa_pod *param)
    {
        auto *self = static_cast<TestProducer *>(data);
        // A null param means the format was cleared, so there is nothing to set up, and the last
        // agreed size stays.
        if (id != SPA_PARAM_Format || !param)
            return;
        spa_video_info_raw info{};
        if (spa_format_video_raw_parse(param, &info) >= 0 && info.size.width > 0 && info.size.height > 0) {
            self->m_width.store(int(info.size.width));
            self->m_height.store(int(info.size.height));
        }
        // Counted after the size is stored, so a test that sees formats() grow then reads the new
        // size.
        self->m_formats.fetch_add(1);
        uint8_t storage[1024];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(storage, sizeof(storage));
        // Room for the largest pointer shape: the two structures followed by 64 * 64 * 4 = 16384
        // bytes of pixels.
        const int cursorSize =
            int(sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap)) + kMaxCursor * kMaxCursor * 4;
        const spa_pod *params[4];
        // Asks for four buffers but accepts two to eight, each one block holding a whole picture;
        // 320x240 needs 1280 * 240 = 307200 bytes. The data type is a bit mask with just the MemFd
        // bit set.
        params[0] = static_cast<const spa_pod *>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
            SPA_POD_CHOICE_RANGE_Int(4, 2, 8), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1), SPA_PARAM_BUFFERS_size,
            SPA_POD_Int(self->stride() * self->m_height), SPA_PARAM_BUFFERS_stride, SPA_POD_Int(self->stride()),
            SPA_PARAM_BUFFERS_dataType, SPA_POD_CHOICE_FLAGS_Int(1 << SPA_DATA_MemFd)));
        params[1] = static_cast<const spa_pod *>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Header),
            SPA_PARAM_META_size, SPA_POD_Int(int(sizeof(spa_meta_header)))));
        params[2] = static_cast<const spa_pod *>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_VideoDamage),
            SPA_PARAM_META_size, SPA_POD_Int(int(sizeof(spa_meta_region)) * kMaxAreas)));
        params[3] = static_cast<const spa_pod *>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Cursor),
            SPA_PARAM_META_size, SPA_POD_Int(cursorSize)));
        pw_stream_update_params(self->m_stream, params, 4);
    }
    static void onAddBuffer(void *data, pw_buffer *buffer)
    {
        auto *self = static_cast<TestProducer *>(data);
        spa_data &d = buffer->buffer->datas[0];
        // At this point the type field holds a mask of the acceptable types. It is replaced below
        // by the one type chosen, which is what onRemoveBuffer() compares with.
        if (!(d.type & (1u << SPA_DATA_MemFd)))
            return;
        const size_t size = size_t(self->stride()) * size_t(self->m_height);
        const int fd = memfd_create("test-producer", MFD_CLOEXEC);
        // A new memfd has length zero, and touching a mapping beyond the end of its file raises
        // SIGBUS, so it is given its full length before use.
        if (fd < 0 || ftruncate(fd, off_t(size)) < 0) {
            if (fd >= 0)
                ::close(fd);
            return;
        }
        // The mapping is shared so that what fill() writes reaches the consumer, which gets at the
        // same memory through the descriptor.
        void *mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (mapped == MAP_FAILED) {
            ::close(fd);
            return;
        }
        d.type = SPA_DATA_MemFd;
        d.flags = SPA_DATA_FLAG_READWRITE;
        d.fd = fd;
        d.mapoffset = 0;
        d.maxsize = uint32_t(size);
        d.data = mapped;
    }
    static void onRemoveBuffer(void *, pw_buffer *buffer)
    {
        spa_data &d = buffer->buffer->datas[0];
        // Passes over buffers that onAddBuffer() left without memory.
        if (d.type != SPA_DATA_MemFd || !d.data)
            return;
        // The length comes from the buffer and not from the current format, which may have changed
        // since the buffer was mapped.
        munmap(d.data, d.maxsize);
        ::close(int(d.fd));
        d.data = nullptr;
    }
    static void onProcess(void *data)
    {
        auto *self = static_cast<TestProducer *>(data);
        Frame frame;
        {
            QMutexLocker lock(&self->m_mutex);
            // The frame is taken out under the mutex, but filled and queued without it, so send()
            // is not held up by the copying.
            if (!self->m_hasPending)
                return;
            frame = self->m_pending;
            self->m_hasPending = false;
        }
        pw_buffer *b = pw_stream_dequeue_buffer(self->m_stream);
        if (!b) {
            QMutexLocker lock(&self->m_mutex);
            // No buffer was free, so the frame goes back for a later cycle, unless send() stored a
            // newer one meanwhile; then the newer one wins and this one is dropped.
            if (!self->m_hasPending) {
                self->m_pending = frame;
                self->m_hasPending = true;
            }
            return;
        }
        self->fill(b->buffer, frame);
        pw_stream_queue_buffer(self->m_stream, b);
        self->m_sent.fetch_add(1);
    }

    void fill(spa_buffer *buffer, const Frame &frame)
    {
        spa_data &d = buffer->datas[0];
        // A buffer of the size before the consumer's new choice carries no picture.
        const bool picture = frame.picture && d.data && d.maxsize >= uint32_t(stride() * m_height);
        // A buffer mapped for 320x240 holds 307200 bytes; once 640x480 is agreed, 1228800 are
        // needed and it is left unpainted. An older buffer that is larger than needed still gets
        // the picture, at the new stride.
        if (picture) {
            auto *px = static_cast<quint32 *>(d.data);
            std::fill(px, px + size_t(m_width) * size_t(m_height), frame.colour);
        }
        d.chunk->offset = 0;
        d.chunk->stride = stride();
        // A size of 0 tells the consumer that there is no picture data here, although the memory
        // may still hold the pixels of an earlier frame.
        d.chunk->size = picture ? uint32_t(stride() * m_height) : 0;
        d.chunk->flags = 0;
        if (auto *h = static_cast<spa_meta_header *>(
                spa_buffer_find_meta_data(buffer, SPA_META_Header, sizeof(spa_meta_header)))) {
            h->flags = 0;
            h->seq = m_seq++;
            h->pts = 0;
            h->dts_offset = 0;
        }
        if (spa_meta *m = spa_buffer_find_meta(buffer, SPA_META_VideoDamage)) {
            auto *regions = static_cast<spa_meta_region *>(m->data);
            const int room = int(m->size / sizeof(spa_meta_region));
            // Buffers come round again, so areas of an earlier frame are wiped first. The entries
            // left at zero size also end the list: with two changed areas, the third entry is the
            // first invalid one.
            std::memset(m->data, 0, m->size);
            // Areas beyond the room are left out: of 20 areas, a block with room for 16 carries
            // the first 16.
            for (int i = 0; i < frame.changed.size() && i < room; ++i) {
                const QRect &r = frame.changed.at(i);
                regions[i].region = SPA_REGION(r.x(), r.y(), uint32_t(r.width()), uint32_t(r.height()));
            }
        }
        if (spa_meta *m = spa_buffer_find_meta(buffer, SPA_META_Cursor)) {
            // Zero is meaningful here: an id of 0 means no pointer information, which is what a
            // frame with cursorShown false sends, and a bitmap offset of 0 means no new shape.
            std::memset(m->data, 0, m->size);
            auto *c = static_cast<spa_meta_cursor *>(m->data);
            if (frame.cursorShown) {
                c->id = 1;
                c->position.x = frame.position.x();
                c->position.y = frame.position.y();
                c->hotspot.x = frame.hotSpot.x();
                c->hotspot.y = frame.hotSpot.y();
                // A shape wider or higher than 64 pixels would overrun the space requested in
                // onParam(), so it is left out while the position and hot spot still go.
                if (!frame.shape.isNull() && frame.shape.width() <= kMaxCursor && frame.shape.height() <= kMaxCursor) {
                    // The block is laid out as cursor structure, bitmap structure, pixels. This
                    // offset counts from the start of the cursor structure, while the bitmap's own
                    // offset below counts from the start of the bitmap structure.
                    c->bitmap_offset = sizeof(spa_meta_cursor);
                    auto *bm = SPA_PTROFF(c, c->bitmap_offset, spa_meta_bitmap);
                    // On a little-endian machine ARGB32 lies in memory as blue, green, red, alpha,
                    // which matches the BGRA announced below.
                    const QImage shape = frame.shape.convertToFormat(QImage::Format_ARGB32);
                    bm->format = SPA_VIDEO_FORMAT_BGRA;
                    bm->size.width = uint32_t(shape.width());
                    bm->size.height = uint32_t(shape.height());
                    bm->stride = shape.width() * 4;
                    bm->offset = sizeof(spa_meta_bitmap);
                    auto *pixels = SPA_PTROFF(bm, bm->offset, unsigned char);
                    for (int y = 0; y < shape.height(); ++y)
                        std::memcpy(pixels + size_t(y) * size_t(bm->stride), shape.constScanLine(y),
                                    size_t(bm->stride));
                }
            }
        }
    }

    // Written on the loop thread when a format is agreed.
    std::atomic<int> m_width;
    std::atomic<int> m_height;
    // Read by start() alone, to decide between a fixed size and a range.
    QSize m_min;
    QSize m_max;
    std::atomic<int> m_formats{0};
    pw_thread_loop *m_loop = nullptr;
    pw_context *m_context = nullptr;
    pw_core *m_core = nullptr;
    pw_stream *m_stream = nullptr;
    // The stream links this hook into its listener list, so it must stay in place until the stream
    // is destroyed.
    spa_hook m_listener{};
    std::atomic<bool> m_streaming{false};
    std::atomic<int> m_sent{0};
    // Touched only by fill(), and goes up by one for each buffer that has header metadata.
    uint32_t m_seq = 0;
    // Guards m_pending and m_hasPending, which must change together.
    QMutex m_mutex;
    Frame m_pending;
    bool m_hasPending = false;
};
