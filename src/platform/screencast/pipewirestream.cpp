/*
 * Receives a screen-cast node's video over PipeWire and keeps the newest picture and the pointer
 * for other threads to copy. open() starts a loop thread and connects a stream; once a format is
 * agreed, onParamChanged asks for buffers and metadata, and onProcess then reduces each batch of
 * buffers to its newest frame, which takeFrame copies out. Pictures and their changed areas are
 * shared under m_frameMutex, the pointer under m_cursorMutex, and the state is atomic. The format
 * and the passed-over areas in Impl belong to the loop thread and have no lock. Other threads
 * touch the PipeWire objects only with the loop locked or after close() has stopped it.
 */
#include "platform/screencast/pipewirestream.h"

#include "platform/screencast/screencastlog.h"

#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/debug/types.h>
#include <spa/param/video/format-utils.h>
#include <spa/param/video/type-info.h>
#include <spa/pod/builder.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

namespace platform {

// Holds the PipeWire objects, which close() destroys in reverse order of creation. The hooks are
// links in PipeWire's listener lists, so an Impl must stay at its address while they are
// registered; each callback gets the Impl back as its data pointer.
struct PipeWireStream::Impl
{
    PipeWireStream *q = nullptr;
    pw_thread_loop *loop = nullptr;
    pw_context *context = nullptr;
    pw_core *core = nullptr;
    pw_registry *registry = nullptr;
    pw_stream *stream = nullptr;
    spa_hook coreListener{};
    spa_hook registryListener{};
    spa_hook streamListener{};
    // Meaningful only once formatKnown is set. Written and read on the loop thread.
    spa_video_info_raw format{};
    bool formatKnown = false;

    static void onCoreError(void *data, uint32_t id, int seq, int res, const char *message);
    static void onGlobalRemove(void *data, uint32_t id);
    static void onStateChanged(void *data, pw_stream_state old, pw_stream_state state, const char *error);
    static void onParamChanged(void *data, uint32_t id, const spa_pod *param);
    static void onProcess(void *data);

    void takeFrame(const spa_buffer *buffer);
    void readCursor(const spa_buffer *buffer);
    // Notes the changed areas of a frame that is passed over for a newer one.
    void notePassedOver(const spa_buffer *buffer);
    // The changed areas a frame's metadata names; false when it names none.
    bool changedAreas(const spa_buffer *buffer, QVector<QRect> *out) const;

    // Changed areas of frames passed over since the last frame taken (loop thread).
    QVector<QRect> passedOver;
    // Set when a passed-over frame named no areas: the next frame taken then counts as changed
    // everywhere.
    bool passedOverWhole = false;
};

namespace {
void initPipeWireOnce()
{
    // Several streams can exist in one process, and the library is set up by whichever opens
    // first.
    static std::once_flag once;
    std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

// The three event tables live as long as the program because PipeWire keeps a pointer to the
// table, not a copy. Events left null are not delivered, and the version tells PipeWire which
// members the table has.
const pw_core_events kCoreEvents = [] {
    pw_core_events e{};
    e.version = PW_VERSION_CORE_EVENTS;
    e.error = &PipeWireStream::Impl::onCoreError;
    return e;
}();

const pw_registry_events kRegistryEvents = [] {
    pw_registry_events e{};
    e.version = PW_VERSION_REGISTRY_EVENTS;
    e.global_remove = &PipeWireStream::Impl::onGlobalRemove;
    return e;
}();

const pw_stream_events kStreamEvents = [] {
    pw_stream_events e{};
    e.version = PW_VERSION_STREAM_EVENTS;
    e.state_changed = &PipeWireStream::Impl::onStateChanged;
    e.param_changed = &PipeWireStream::Impl::onParamChanged;
    e.process = &PipeWireStream::Impl::onProcess;
    return e;
}();

// The formats taken: any size (the producer's default first), or exactly `fixed`.
const spa_pod *enumFormat(spa_pod_builder *b, const QSize &fixed)
{
    const QSize def = PipeWireStream::defaultSize();
    spa_rectangle defSize = SPA_RECTANGLE(uint32_t(def.width()), uint32_t(def.height())), minSize = SPA_RECTANGLE(1, 1),
                  maxSize = SPA_RECTANGLE(16384, 16384);
    // Making default, minimum and maximum equal narrows the range to one size: with 1920x1080
    // fixed, the producer can agree to nothing else.
    if (!fixed.isEmpty())
        defSize = minSize = maxSize = SPA_RECTANGLE(uint32_t(fixed.width()), uint32_t(fixed.height()));
    // A minimum rate of 0 admits producers that send a frame only when something changed.
    spa_fraction defRate = SPA_FRACTION(30, 1), minRate = SPA_FRACTION(0, 1), maxRate = SPA_FRACTION(240, 1);
    // In an enum choice the first value is the default and the rest are the alternatives, so BGRx
    // is listed twice and the count is 5 for four formats. The result points into the builder's
    // storage, which must outlive its use.
    return static_cast<const spa_pod *>(spa_pod_builder_add_object(
        b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
        SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
        SPA_POD_CHOICE_ENUM_Id(5, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA,
                               SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA),
        SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&defSize, &minSize, &maxSize), SPA_FORMAT_VIDEO_framerate,
        SPA_POD_CHOICE_RANGE_Fraction(&defRate, &minRate, &maxRate)));
}

// Frames are kept with blue in the first byte, so the two formats that start with red need their
// bytes exchanged in takeFrame.
bool swapsRedBlue(uint32_t format)
{
    return format == SPA_VIDEO_FORMAT_RGBx || format == SPA_VIDEO_FORMAT_RGBA;
}

// Room for the cursor metadata with a bitmap of width x height pixels of 4 bytes.
constexpr int cursorMetaSize(int width, int height)
{
    // For 64 x 64 this is the two headers plus 16384 bytes of pixels.
    return int(sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap)) + width * height * 4;
}

// Beyond this many changed areas one rectangle around them all serves as well.
constexpr int kMaxChangedAreas = 32;

// Adds more to areas and keeps the list short. With 30 areas held and 3 added, the 33 become one
// rectangle around them all; that may cover unchanged pixels but never loses a changed one.
void addChanged(QVector<QRect> *areas, const QVector<QRect> &more)
{
    *areas += more;
    if (areas->size() <= kMaxChangedAreas)
        return;
    QRect all;
    for (const QRect &r : qAsConst(*areas))
        all |= r;
    *areas = {all};
}

// Tells a buffer with a picture from one that brings metadata alone or a damaged picture: the
// corrupted flag in the header or the chunk, or a chunk of size 0, means there is none. Missing
// header metadata does not count against a buffer.
bool carriesFrame(const spa_buffer *buffer)
{
    if (!buffer || buffer->n_datas < 1)
        return false;
    const auto *header = static_cast<const spa_meta_header *>(
        spa_buffer_find_meta_data(buffer, SPA_META_Header, sizeof(spa_meta_header)));
    if (header && (header->flags & SPA_META_HEADER_FLAG_CORRUPTED))
        return false;
    const spa_chunk *chunk = buffer->datas[0].chunk;
    return chunk && !(chunk->flags & SPA_CHUNK_FLAG_CORRUPTED) && chunk->size > 0;
}

// A cursor bitmap of the metadata as an image; null when it does not fit in avail
// bytes or has a layout this does not read.
QImage cursorBitmap(const spa_meta_bitmap *bitmap, size_t avail)
{
    const int width = int(bitmap->size.width);
    const int height = int(bitmap->size.height);
    // The size limit keeps the products below small, and an offset smaller than the bitmap header
    // would have the pixels overlap it.
    if (width <= 0 || height <= 0 || width > 1024 || height > 1024 || bitmap->offset < sizeof(spa_meta_bitmap))
        return QImage();
    const size_t rowBytes = size_t(width) * 4;
    const size_t stride = bitmap->stride > 0 ? size_t(bitmap->stride) : rowBytes;
    // The last row needs its pixels but not its padding: 24 x 24 pixels with a stride of 128 need
    // 128 * 23 + 96 = 3040 bytes after the offset.
    if (stride < rowBytes || size_t(bitmap->offset) + stride * size_t(height - 1) + rowBytes > avail)
        return QImage();
    // Where red, green, blue and alpha sit in each pixel's four bytes.
    int r = 0, g = 0, b = 0, a = 0;
    switch (bitmap->format) {
    case SPA_VIDEO_FORMAT_BGRA: b = 0, g = 1, r = 2, a = 3; break;
    case SPA_VIDEO_FORMAT_RGBA: r = 0, g = 1, b = 2, a = 3; break;
    case SPA_VIDEO_FORMAT_ARGB: a = 0, r = 1, g = 2, b = 3; break;
    case SPA_VIDEO_FORMAT_ABGR: a = 0, b = 1, g = 2, r = 3; break;
    default: return QImage();
    }
    const auto *pixels = SPA_PTROFF(bitmap, bitmap->offset, const unsigned char);
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        const unsigned char *row = pixels + stride * size_t(y);
        auto *out = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const unsigned char *p = row + 4 * x;
            // Building the value from single channels makes the result independent of the byte
            // order the bitmap came in.
            out[x] = qRgba(p[r], p[g], p[b], p[a]);
        }
    }
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}
} // namespace

void PipeWireStream::Impl::onCoreError(void *data, uint32_t id, int, int res, const char *message)
{
    auto *self = static_cast<Impl *>(data);
    qCWarning(lcPlatformScreenCast) << "PipeWire error on" << id << res << (message ? message : "");
    // An error on the core itself (id 0) means the remote is gone.
    if (id == PW_ID_CORE)
        self->q->markEnded();
}

void PipeWireStream::Impl::onGlobalRemove(void *data, uint32_t id)
{
    auto *self = static_cast<Impl *>(data);
    // The registry reports the removal of every object it shows, so the others are passed over
    // here.
    if (id == self->q->m_node) {
        qCInfo(lcPlatformScreenCast) << "the screen-cast node" << id << "was removed";
        self->q->markEnded();
    }
}

void PipeWireStream::Impl::onStateChanged(void *data, pw_stream_state old, pw_stream_state state, const char *error)
{
    auto *self = static_cast<Impl *>(data);
    qCDebug(lcPlatformScreenCast) << "stream state" << pw_stream_state_as_string(old) << "->"
                                  << pw_stream_state_as_string(state) << (error ? error : "");
    // Unconnected is also the state a stream begins in, so it counts as an end only when the
    // stream comes from another state. Streaming is taken up only from Connecting, so that a
    // stream already marked as ended does not come back to life.
    if (state == PW_STREAM_STATE_ERROR || (state == PW_STREAM_STATE_UNCONNECTED && old != PW_STREAM_STATE_UNCONNECTED))
        self->q->markEnded();
    else if (state == PW_STREAM_STATE_STREAMING && self->q->m_state.load() == State::Connecting)
        self->q->m_state.store(State::Streaming);
}

void PipeWireStream::Impl::onParamChanged(void *data, uint32_t id, const spa_pod *param)
{
    auto *self = static_cast<Impl *>(data);
    // A null param means that the format was cleared; the last one stays in place until a new one
    // is agreed.
    if (id != SPA_PARAM_Format || !param)
        return;
    uint32_t mediaType = 0, mediaSubtype = 0;
    if (spa_format_parse(param, &mediaType, &mediaSubtype) < 0 || mediaType != SPA_MEDIA_TYPE_video
        || mediaSubtype != SPA_MEDIA_SUBTYPE_raw)
        return;
    spa_video_info_raw info{};
    if (spa_format_video_raw_parse(param, &info) < 0)
        return;
    // No lock is needed here because takeFrame and changedAreas run on this same thread.
    self->format = info;
    self->formatKnown = true;
    {
        // size() reads this from other threads.
        QMutexLocker lock(&self->q->m_frameMutex);
        self->q->m_formatSize = QSize(int(info.size.width), int(info.size.height));
    }
    qCInfo(lcPlatformScreenCast) << "screen-cast format" << spa_debug_type_find_short_name(spa_type_video_format, info.format)
                                 << info.size.width << "x" << info.size.height;

    // Shared memory in any form PipeWire has; DMA-BUF only as the producer's last
    // resort (no modifiers announced, so it is linear and can be mapped). Header
    // metadata for the corrupted flag, damage for the changed areas.
    uint8_t storage[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(storage, sizeof(storage));
    const spa_pod *params[4];
    // Each bit stands for one kind of memory, and the producer picks among those that are set.
    const int dataTypes = (1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_DmaBuf);
    // Four buffers are preferred, with 2 to 16 accepted. One block is enough because the accepted
    // formats keep all channels in a single plane, and takeFrame reads datas[0] alone.
    params[0] = static_cast<const spa_pod *>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
        SPA_POD_CHOICE_RANGE_Int(4, 2, 16), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1), SPA_PARAM_BUFFERS_dataType,
        SPA_POD_CHOICE_FLAGS_Int(dataTypes)));
    params[1] = static_cast<const spa_pod *>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Header),
        SPA_PARAM_META_size, SPA_POD_Int(int(sizeof(spa_meta_header)))));
    // Room for 16 changed areas is asked for, and a producer may settle for as little as one.
    params[2] = static_cast<const spa_pod *>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_VideoDamage),
        SPA_PARAM_META_size,
        SPA_POD_CHOICE_RANGE_Int(int(sizeof(spa_meta_region) * 16), int(sizeof(spa_meta_region)),
                                 int(sizeof(spa_meta_region) * 16))));
    // The pointer as metadata, where the desktop was asked to send it so.
    params[3] = static_cast<const spa_pod *>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Cursor),
        SPA_PARAM_META_size,
        SPA_POD_CHOICE_RANGE_Int(cursorMetaSize(64, 64), cursorMetaSize(1, 1), cursorMetaSize(512, 512))));
    // The count must match the entries filled in above. Each new format runs through here again,
    // so buffers and metadata are asked for anew after a change of size.
    pw_stream_update_params(self->stream, params, 4);
}

void PipeWireStream::Impl::onProcess(void *data)
{
    auto *self = static_cast<Impl *>(data);
    // Only the newest frame counts; older ones go straight back.
    // The pointer and the changed areas of every buffer count.
    pw_buffer *newest = nullptr;
    // Drains the queue. With a frame A, a pointer-only buffer B and a frame C waiting, A is held,
    // B goes back once its pointer is read, and C replaces A, whose changed areas are noted first.
    // Only C is copied.
    while (pw_buffer *next = pw_stream_dequeue_buffer(self->stream)) {
        // Buffers come in order of arrival, so the last pointer position read is the latest.
        self->readCursor(next->buffer);
        if (newest && carriesFrame(next->buffer)) {
            // Must come before the buffer is queued, since the producer may then write to it
            // again.
            self->notePassedOver(newest->buffer);
            pw_stream_queue_buffer(self->stream, newest);
            newest = next;
        } else if (newest) {
            pw_stream_queue_buffer(self->stream, next); // the pointer only
        } else {
            // The first buffer is held even when it has no picture; notePassedOver and takeFrame
            // check for that themselves.
            newest = next;
        }
    }
    if (!newest)
        return;
    self->takeFrame(newest->buffer);
    // Goes back only after takeFrame has copied the pixels out.
    pw_stream_queue_buffer(self->stream, newest);
}

bool PipeWireStream::Impl::changedAreas(const spa_buffer *buffer, QVector<QRect> *out) const
{
    const spa_meta *meta = spa_buffer_find_meta(buffer, SPA_META_VideoDamage);
    if (!meta || !meta->data || meta->size < sizeof(spa_meta_region))
        return false;
    // Records that this producer sends damage metadata at all, even when the list turns out to be
    // empty.
    q->m_damageSeen.store(true);
    const QRect frame(0, 0, int(format.size.width), int(format.size.height));
    const auto *regions = static_cast<const spa_meta_region *>(meta->data);
    const size_t count = meta->size / sizeof(spa_meta_region);
    bool any = false;
    // The list ends at the first invalid region or at the end of the metadata, whichever comes
    // first.
    for (size_t i = 0; i < count && spa_meta_region_is_valid(&regions[i]); ++i) {
        const spa_region &r = regions[i].region;
        any = true;
        // Clipped to the picture, so that readers can use the areas as pixel ranges. An area
        // wholly outside is dropped but still counts as named.
        const QRect area = QRect(r.position.x, r.position.y, int(r.size.width), int(r.size.height)) & frame;
        if (!area.isEmpty())
            out->append(area);
    }
    // An empty list gives false, and both callers then treat the whole picture as changed instead
    // of assuming that nothing did.
    return any;
}

void PipeWireStream::Impl::notePassedOver(const spa_buffer *buffer)
{
    // The format is needed to clip the areas, and a buffer without a picture has no change to pass
    // on.
    if (!formatKnown || !carriesFrame(buffer))
        return;
    QVector<QRect> areas;
    if (changedAreas(buffer, &areas))
        addChanged(&passedOver, areas);
    else
        passedOverWhole = true;
}

void PipeWireStream::Impl::readCursor(const spa_buffer *buffer)
{
    const spa_meta *meta = buffer ? spa_buffer_find_meta(buffer, SPA_META_Cursor) : nullptr;
    if (!meta || !meta->data || meta->size < sizeof(spa_meta_cursor))
        return;
    const auto *cursor = static_cast<const spa_meta_cursor *>(meta->data);
    // Set by any cursor metadata, also while the pointer is off the picture.
    q->m_cursorSeen.store(true);
    QMutexLocker lock(&q->m_cursorMutex);
    // The image and hot spot are kept, so a pointer that returns without a new bitmap is shown
    // with its last shape.
    if (!spa_meta_cursor_is_valid(cursor)) {
        q->m_cursorVisible = false; // not over the picture
        return;
    }
    q->m_cursorVisible = true;
    q->m_cursorPosition = QPoint(cursor->position.x, cursor->position.y);
    // A bitmap comes only when the shape changed; the hot spot belongs to it.
    if (cursor->bitmap_offset < sizeof(spa_meta_cursor)
        || size_t(cursor->bitmap_offset) + sizeof(spa_meta_bitmap) > meta->size)
        return;
    // The bitmap's offset counts from the start of the cursor structure, and the pixels' offset in
    // turn from the start of the bitmap.
    const auto *bitmap = SPA_PTROFF(cursor, cursor->bitmap_offset, const spa_meta_bitmap);
    if (!spa_meta_bitmap_is_valid(bitmap))
        return;
    const QImage image = cursorBitmap(bitmap, meta->size - cursor->bitmap_offset);
    // The position above has been updated already; the earlier shape and its hot spot stay in use
    // together.
    if (image.isNull()) {
        qCDebug(lcPlatformScreenCast) << "cursor bitmap of format" << bitmap->format << "not read";
        return;
    }
    q->m_cursorImage = image;
    q->m_cursorHotSpot = QPoint(cursor->hotspot.x, cursor->hotspot.y);
    // Rises with a new shape, not with movement, so a reader can compare serials to see whether
    // the image must be taken again.
    ++q->m_cursorSerial;
}

// Copies one frame into m_newest with its rows packed and blue first, and merges its changed areas
// with those of the frames passed over before it. Runs on the loop thread.
void PipeWireStream::Impl::takeFrame(const spa_buffer *buffer)
{
    if (!formatKnown || !carriesFrame(buffer))
        return;
    const spa_data &plane = buffer->datas[0];

    const int width = int(format.size.width);
    const int height = int(format.size.height);
    if (width <= 0 || height <= 0)
        return;
    const size_t rowBytes = size_t(width) * 4;
    // A stride that is not positive is read as rows without padding.
    const size_t stride = plane.chunk->stride > 0 ? size_t(plane.chunk->stride) : rowBytes;
    const size_t offset = plane.chunk->offset;
    // Bytes from the start of the plane to the end of the last row, whose padding may be absent:
    // 100 x 100 pixels with a stride of 512 need 512 * 99 + 400 = 51088, not 51200.
    const size_t needed = offset + stride * size_t(height - 1) + rowBytes;
    if (stride < rowBytes || needed > plane.maxsize)
        return;

    // A DMA-BUF that PipeWire did not map for us is mapped for this frame.
    const unsigned char *base = static_cast<const unsigned char *>(plane.data);
    void *mapped = nullptr;
    size_t mappedBytes = 0;
    if (!base && plane.type == SPA_DATA_DmaBuf && plane.fd >= 0) {
        // The mapping starts at 0 because mmap takes only page-aligned offsets and mapoffset need
        // not be one; the bytes before it are mapped too and skipped below.
        mappedBytes = size_t(plane.mapoffset) + plane.maxsize;
        mapped = mmap(nullptr, mappedBytes, PROT_READ, MAP_SHARED, int(plane.fd), 0);
        if (mapped == MAP_FAILED)
            return;
        base = static_cast<const unsigned char *>(mapped) + plane.mapoffset;
    }
    if (!base)
        return;
    const unsigned char *src = base + offset;
    QVector<QRect> areas;
    const bool areasKnown = changedAreas(buffer, &areas);
    {
        QMutexLocker lock(&q->m_frameMutex);
        // The areas describe a change against the previous picture, so they are of no use when
        // this frame or a passed-over one named none, or when the size differs. The first frame
        // also lands here, as m_newestSize is still empty.
        if (!areasKnown || passedOverWhole || q->m_newestSize != QSize(width, height)) {
            q->m_changedWhole = true;
            q->m_changed.clear();
        } else if (!q->m_changedWhole) {
            // Areas add up until a reader collects them, so a slow reader gets the changes of all
            // frames in between. Once m_changedWhole is set, there is nothing to add.
            addChanged(&q->m_changed, passedOver);
            addChanged(&q->m_changed, areas);
        }
        // These areas are now part of m_changed, or covered by m_changedWhole.
        passedOver.clear();
        passedOverWhole = false;
        q->m_newest.resize(rowBytes * size_t(height));
        unsigned char *dst = q->m_newest.data();
        const bool swap = swapsRedBlue(format.format);
        for (int y = 0; y < height; ++y) {
            const unsigned char *row = src + stride * size_t(y);
            unsigned char *out = dst + rowBytes * size_t(y);
            // The byte order already fits, so the row is copied as it is and its padding left
            // behind.
            if (!swap) {
                std::memcpy(out, row, rowBytes);
                continue;
            }
            for (int x = 0; x < width; ++x) {
                // Exchanges the first and third byte: 10 20 30 FF becomes 30 20 10 FF.
                out[4 * x] = row[4 * x + 2];
                out[4 * x + 1] = row[4 * x + 1];
                out[4 * x + 2] = row[4 * x];
                out[4 * x + 3] = row[4 * x + 3];
            }
        }
        q->m_newestSize = QSize(width, height);
        // Counted under the lock, so a reader's serial belongs to the pixels it copies.
        q->m_frames.fetch_add(1);
    }
    if (mapped)
        munmap(mapped, mappedBytes);
    // A frame proves that the stream runs, even if the state callback has not reported it yet.
    if (q->m_state.load() == State::Connecting)
        q->m_state.store(State::Streaming);
}

PipeWireStream::PipeWireStream() : d(new Impl)
{
    d->q = this;
}

PipeWireStream::~PipeWireStream()
{
    close();
}

// Takes over fd whatever the result: the early failures close it here, and later the core owns it.
// A stream that is already open refuses a second open. True means that the connection was started;
// frames and a later failure show in the state.
bool PipeWireStream::open(int fd, quint32 node, const QSize &size)
{
    {
        QMutexLocker lock(&m_frameMutex);
        m_formatSize = size;
    }
    if (d->loop) {
        ::close(fd);
        return false;
    }
    initPipeWireOnce();
    // Set before the loop thread starts, since the callbacks read it without a lock.
    m_node = node;
    m_state.store(State::Connecting);
    d->loop = pw_thread_loop_new("pc-screencast", nullptr);
    if (!d->loop) {
        ::close(fd);
        m_state.store(State::Ended);
        return false;
    }
    d->context = pw_context_new(pw_thread_loop_get_loop(d->loop), nullptr, 0);
    // The context is created before the thread runs and so needs no loop lock. From here on
    // close() does the clean-up, as it skips whatever was not created.
    if (!d->context || pw_thread_loop_start(d->loop) < 0) {
        ::close(fd);
        close();
        return false;
    }
    // The thread is running now. Holding the lock keeps callbacks out until the listeners are all
    // in place.
    pw_thread_loop_lock(d->loop);
    // The core owns the descriptor from here, also when it fails.
    d->core = pw_context_connect_fd(d->context, fd, nullptr, 0);
    bool ok = d->core != nullptr;
    if (ok) {
        pw_core_add_listener(d->core, &d->coreListener, &kCoreEvents, d.get());
        d->registry = pw_core_get_registry(d->core, PW_VERSION_REGISTRY, 0);
        // The registry serves just to notice the node's removal; without it, errors and state
        // changes still mark the end.
        if (d->registry)
            pw_registry_add_listener(d->registry, &d->registryListener, &kRegistryEvents, d.get());
        d->stream = pw_stream_new(d->core, "Palvento screen",
                                  pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                                    PW_KEY_MEDIA_ROLE, "Screen", nullptr));
        ok = d->stream != nullptr;
    }
    if (ok) {
        pw_stream_add_listener(d->stream, &d->streamListener, &kStreamEvents, d.get());
        uint8_t storage[1024];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(storage, sizeof(storage));
        // Any size is accepted at first; requestSize can narrow it later.
        const spa_pod *params[1] = {enumFormat(&b, QSize())};
        // MAP_BUFFERS has PipeWire map the memory it can, which fills plane.data for takeFrame.
        // The realtime flag is not given, so onProcess runs on the loop thread like the other
        // callbacks, and Impl's fields need no lock.
        const int rc = pw_stream_connect(d->stream, PW_DIRECTION_INPUT, node,
                                         pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS),
                                         params, 1);
        ok = rc == 0;
        if (!ok)
            qCWarning(lcPlatformScreenCast) << "connecting to the screen-cast node" << node << "failed:" << rc;
    }
    // Must come before close(), which waits for the loop thread and would hang if the lock were
    // still held.
    pw_thread_loop_unlock(d->loop);
    if (!ok) {
        close();
        return false;
    }
    return true;
}

// Tears down whatever exists and clears each pointer, so it may run after a partial open and more
// than once. It must not be called from a loop callback, because it waits for that very thread to
// finish.
void PipeWireStream::close()
{
    if (d->loop)
        pw_thread_loop_stop(d->loop);
    // The loop thread has ended: what follows cannot race its callbacks.
    if (d->stream) {
        // Removed first so that destroying the stream does not call back into onStateChanged.
        spa_hook_remove(&d->streamListener);
        pw_stream_destroy(d->stream);
        d->stream = nullptr;
    }
    if (d->registry) {
        spa_hook_remove(&d->registryListener);
        pw_proxy_destroy(reinterpret_cast<pw_proxy *>(d->registry));
        d->registry = nullptr;
    }
    // The stream and registry are proxies of the core, so they have to be gone before it is
    // disconnected; the context and the loop it runs on follow.
    if (d->core) {
        spa_hook_remove(&d->coreListener);
        pw_core_disconnect(d->core);
        d->core = nullptr;
    }
    if (d->context) {
        pw_context_destroy(d->context);
        d->context = nullptr;
    }
    if (d->loop) {
        pw_thread_loop_destroy(d->loop);
        d->loop = nullptr;
    }
    // A stream that was never opened stays Idle.
    if (m_state.load() != State::Idle)
        m_state.store(State::Ended);
}

bool PipeWireStream::requestSize(const QSize &size)
{
    // An empty size is refused because enumFormat would read it as any size.
    if (!d->loop || size.isEmpty() || m_state.load() == State::Ended)
        return false;
    pw_thread_loop_lock(d->loop);
    bool ok = d->stream != nullptr;
    if (ok) {
        uint8_t storage[1024];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(storage, sizeof(storage));
        const spa_pod *params[1] = {enumFormat(&b, size)};
        // A new list of formats makes PipeWire negotiate the link's format again.
        const int rc = pw_stream_update_params(d->stream, params, 1);
        // Success means that the request was taken, not that the producer agreed; a new size
        // arrives later through onParamChanged.
        ok = rc >= 0;
        if (!ok)
            qCWarning(lcPlatformScreenCast)
                << "asking the screen-cast node" << m_node << "for" << size << "failed:" << rc;
    }
    pw_thread_loop_unlock(d->loop);
    if (ok)
        qCInfo(lcPlatformScreenCast) << "asked the screen-cast node" << m_node << "for" << size.width() << "x"
                                     << size.height();
    return ok;
}

void PipeWireStream::markEnded()
{
    // Several callbacks can report the same end; the exchange lets the first one write the log
    // line.
    if (m_state.exchange(State::Ended) != State::Ended)
        qCInfo(lcPlatformScreenCast) << "the screen-cast stream of node" << m_node << "has ended";
}

// The size of the picture held, or, before the first frame, the agreed format's size or the one
// given to open().
QSize PipeWireStream::size() const
{
    QMutexLocker lock(&m_frameMutex);
    return m_newestSize.isEmpty() ? m_formatSize : m_newestSize;
}

bool PipeWireStream::copyNewest(std::vector<unsigned char> *out, QSize *size, quint64 *serial,
                                QVector<QRect> *changed)
{
    QMutexLocker lock(&m_frameMutex);
    const quint64 newest = m_frames.load();
    // Nothing has arrived yet, or the caller already holds this frame; its outputs are left alone.
    if (newest == 0 || newest == *serial)
        return false;
    // The collected areas are counted from frame m_changedBase, so they fit only a caller who
    // holds that very frame. After a copy at serial 5, frames 6 and 7 add their areas, and the
    // caller with 5 gets both sets along with serial 7. A caller with 0 or any other serial gets
    // the whole picture.
    if (*serial != 0 && *serial == m_changedBase && !m_changedWhole)
        *changed = m_changed;
    else
        *changed = {QRect(QPoint(0, 0), m_newestSize)};
    // Collecting starts over from this frame. If two readers share this overload, each copy moves
    // the base, and the other one then gets the whole picture.
    m_changed.clear();
    m_changedWhole = false;
    m_changedBase = newest;
    *out = m_newest;
    *size = m_newestSize;
    *serial = newest;
    return true;
}

bool PipeWireStream::cursor(CursorImage *out) const
{
    QMutexLocker lock(&m_cursorMutex);
    // Also false until a first bitmap has been read, even when a position is known.
    if (!m_cursorVisible || m_cursorImage.isNull())
        return false;
    out->image = m_cursorImage;
    out->hotSpot = m_cursorHotSpot;
    out->position = m_cursorPosition;
    out->serial = m_cursorSerial;
    return true;
}

// The same copy without changed areas. It leaves the collected areas and their base alone, so it
// does not disturb a reader of the other overload.
bool PipeWireStream::copyNewest(std::vector<unsigned char> *out, QSize *size, quint64 *serial) const
{
    QMutexLocker lock(&m_frameMutex);
    const quint64 newest = m_frames.load();
    if (newest == 0 || newest == *serial)
        return false;
    *out = m_newest;
    *size = m_newestSize;
    *serial = newest;
    return true;
}

} // namespace platform
