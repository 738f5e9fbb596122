// FFmpeg's libraries are opened when the client first encodes, decodes, scales or
// resamples, not when the program starts. libavcodec alone brings about a hundred
// shared libraries with it (its codecs' own libraries, VA-API, VDPAU, ...): loading and
// relocating them took about 40 ms of every start and 11 MB of memory that a client
// sitting on its device list never uses.
//
// So the client does not link these libraries. Each FFmpeg function it calls is
// defined here, with the library's own prototype, and forwards to that library's
// function, which is looked up on its first call. The definitions are hidden: they
// serve this program's own calls only and never stand in for the libraries' functions
// as seen by the libraries themselves.
//
// A function the client starts to call must be added here (the link fails until it
// is). Programs that link the libraries themselves (the simulator, some tests) get the
// same libraries: dlopen hands back the ones already loaded.
#include <QLoggingCategory>
#include <QMutex>
#include <QtGlobal>

#include <cstdarg>
#include <string>

#include <dlfcn.h>

#pragma GCC visibility push(hidden)
#include "av/ffmpeg.h"

namespace {

// The sonames the headers were written for.
#define PC_SONAME(lib, major) "lib" lib ".so." AV_STRINGIFY(major)
const char *const kSonames[] = {
    PC_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR),
    PC_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR),
    PC_SONAME("swscale", LIBSWSCALE_VERSION_MAJOR),
    PC_SONAME("swresample", LIBSWRESAMPLE_VERSION_MAJOR),
};
#undef PC_SONAME

enum Library { AvUtil, AvCodec, SwScale, SwResample, LibraryCount };

void routeLog(void *object, int level, const char *format, va_list arguments);

void *library(Library which)
{
    static void *handles[LibraryCount] = {};
    static bool logRouted = false;
    static QBasicMutex lock;
    QMutexLocker locker(&lock);
    const auto open = [](Library l) {
        if (!handles[l]) {
            handles[l] = dlopen(kSonames[l], RTLD_NOW | RTLD_LOCAL);
            if (!handles[l])
                qFatal("cannot load the media library %s: %s", kSonames[l], dlerror());
        }
        return handles[l];
    };
    void *handle = open(which);
    // FFmpeg prints its messages on the terminal unless told otherwise: from the
    // first library on they go where the client's own go (see routeLog).
    if (!logRouted) {
        logRouted = true;
        if (auto set = reinterpret_cast<decltype(&::av_log_set_callback)>(dlsym(open(AvUtil), "av_log_set_callback")))
            set(routeLog);
    }
    return handle;
}

void *symbol(Library which, const char *name)
{
    void *address = dlsym(library(which), name);
    if (!address)
        qFatal("the media library %s has no function %s", kSonames[which], name);
    return address;
}

} // namespace

// The function `name` of library `lib`, looked up once.
#define PC_MEDIA(lib, name)                                                                  \
    ([] {                                                                                    \
        static const auto address = reinterpret_cast<decltype(&::name)>(symbol(lib, #name)); \
        return address;                                                                      \
    }())

namespace {

Q_LOGGING_CATEGORY(lcFfmpeg, "palvento.ffmpeg")

// The H.264 decoder's "no frame!" answers a packet that holds no picture: the codec
// configuration a TV-mirror stream starts with is such a packet (it is also the
// decoder's extradata). FFmpeg says it as an error; for the client it is none.
bool isRoutineAnswer(const std::string &line)
{
    static const std::string decoder = "[h264 @ ", answer = "] no frame!";
    return line.size() > decoder.size() + answer.size() && line.compare(0, decoder.size(), decoder) == 0
           && line.compare(line.size() - answer.size(), answer.size(), answer) == 0;
}

// FFmpeg's log callback, called on the thread of whatever logs (decoder and encoder
// threads included): each message becomes one Qt message of the category
// "palvento.ffmpeg", which the client's message handler writes to its log. Errors
// and worse are errors there, warnings warnings, information debug lines; FFmpeg's
// own debugging and tracing output is left out. The process-wide level that
// av_log_set_level sets is FFmpeg's default printer's: it does not apply here.
void routeLog(void *object, int level, const char *format, va_list arguments)
{
    if (level > AV_LOG_VERBOSE)
        return;
    // A message may come in pieces (no line break yet): each thread keeps its
    // unfinished line, up to a bound.
    constexpr size_t MaxLine = 2048;
    thread_local std::string pending;
    thread_local int printPrefix = 1;
    char piece[1024];
    PC_MEDIA(AvUtil, av_log_format_line2)(object, level, format, arguments, piece, sizeof piece, &printPrefix);
    pending += piece;
    const bool complete = !pending.empty() && pending.back() == '\n';
    if (!complete && pending.size() < MaxLine)
        return;
    while (!pending.empty() && (pending.back() == '\n' || pending.back() == '\r'))
        pending.pop_back();
    if (!pending.empty()) {
        const char *text = pending.c_str();
        if (isRoutineAnswer(pending))
            qCDebug(lcFfmpeg, "%s", text);
        else if (level <= AV_LOG_ERROR)
            qCCritical(lcFfmpeg, "%s", text);
        else if (level <= AV_LOG_WARNING)
            qCWarning(lcFfmpeg, "%s", text);
        else
            qCDebug(lcFfmpeg, "%s", text);
    }
    pending.clear();
}

} // namespace

extern "C" {

// libavutil
AVBufferRef *av_buffer_create(uint8_t *data, size_t size, void (*free)(void *opaque, uint8_t *data), void *opaque,
                              int flags)
{
    return PC_MEDIA(AvUtil, av_buffer_create)(data, size, free, opaque, flags);
}
void av_buffer_default_free(void *opaque, uint8_t *data) { PC_MEDIA(AvUtil, av_buffer_default_free)(opaque, data); }
void av_channel_layout_default(AVChannelLayout *ch_layout, int nb_channels)
{
    PC_MEDIA(AvUtil, av_channel_layout_default)(ch_layout, nb_channels);
}
void av_channel_layout_uninit(AVChannelLayout *channel_layout)
{
    PC_MEDIA(AvUtil, av_channel_layout_uninit)(channel_layout);
}
int av_cpu_count(void) { return PC_MEDIA(AvUtil, av_cpu_count)(); }
void av_dict_free(AVDictionary **m) { PC_MEDIA(AvUtil, av_dict_free)(m); }
int av_dict_set(AVDictionary **pm, const char *key, const char *value, int flags)
{
    return PC_MEDIA(AvUtil, av_dict_set)(pm, key, value, flags);
}
AVFrame *av_frame_alloc(void) { return PC_MEDIA(AvUtil, av_frame_alloc)(); }
void av_frame_free(AVFrame **frame) { PC_MEDIA(AvUtil, av_frame_free)(frame); }
int av_frame_get_buffer(AVFrame *frame, int align) { return PC_MEDIA(AvUtil, av_frame_get_buffer)(frame, align); }
int av_frame_ref(AVFrame *dst, const AVFrame *src) { return PC_MEDIA(AvUtil, av_frame_ref)(dst, src); }
void av_frame_unref(AVFrame *frame) { PC_MEDIA(AvUtil, av_frame_unref)(frame); }
void av_free(void *ptr) { PC_MEDIA(AvUtil, av_free)(ptr); }
void av_freep(void *ptr) { PC_MEDIA(AvUtil, av_freep)(ptr); }
int av_image_fill_arrays(uint8_t *dst_data[4], int dst_linesize[4], const uint8_t *src, enum AVPixelFormat pix_fmt,
                         int width, int height, int align)
{
    return PC_MEDIA(AvUtil, av_image_fill_arrays)(dst_data, dst_linesize, src, pix_fmt, width, height, align);
}
int av_image_get_buffer_size(enum AVPixelFormat pix_fmt, int width, int height, int align)
{
    return PC_MEDIA(AvUtil, av_image_get_buffer_size)(pix_fmt, width, height, align);
}
void av_log_set_level(int level) { PC_MEDIA(AvUtil, av_log_set_level)(level); }
void *av_malloc(size_t size) { return PC_MEDIA(AvUtil, av_malloc)(size); }
void *av_mallocz(size_t size) { return PC_MEDIA(AvUtil, av_mallocz)(size); }
int av_opt_set_double(void *obj, const char *name, double val, int search_flags)
{
    return PC_MEDIA(AvUtil, av_opt_set_double)(obj, name, val, search_flags);
}
int av_opt_set_int(void *obj, const char *name, int64_t val, int search_flags)
{
    return PC_MEDIA(AvUtil, av_opt_set_int)(obj, name, val, search_flags);
}
int av_strerror(int errnum, char *errbuf, size_t errbuf_size)
{
    return PC_MEDIA(AvUtil, av_strerror)(errnum, errbuf, errbuf_size);
}

// libavcodec
int av_new_packet(AVPacket *pkt, int size) { return PC_MEDIA(AvCodec, av_new_packet)(pkt, size); }
AVPacket *av_packet_alloc(void) { return PC_MEDIA(AvCodec, av_packet_alloc)(); }
void av_packet_free(AVPacket **pkt) { PC_MEDIA(AvCodec, av_packet_free)(pkt); }
void av_packet_unref(AVPacket *pkt) { PC_MEDIA(AvCodec, av_packet_unref)(pkt); }
AVCodecContext *avcodec_alloc_context3(const AVCodec *codec)
{
    return PC_MEDIA(AvCodec, avcodec_alloc_context3)(codec);
}
const AVCodec *avcodec_find_decoder(enum AVCodecID id) { return PC_MEDIA(AvCodec, avcodec_find_decoder)(id); }
const AVCodec *avcodec_find_encoder_by_name(const char *name)
{
    return PC_MEDIA(AvCodec, avcodec_find_encoder_by_name)(name);
}
void avcodec_free_context(AVCodecContext **avctx) { PC_MEDIA(AvCodec, avcodec_free_context)(avctx); }
int avcodec_open2(AVCodecContext *avctx, const AVCodec *codec, AVDictionary **options)
{
    return PC_MEDIA(AvCodec, avcodec_open2)(avctx, codec, options);
}
int avcodec_receive_frame(AVCodecContext *avctx, AVFrame *frame)
{
    return PC_MEDIA(AvCodec, avcodec_receive_frame)(avctx, frame);
}
int avcodec_receive_packet(AVCodecContext *avctx, AVPacket *avpkt)
{
    return PC_MEDIA(AvCodec, avcodec_receive_packet)(avctx, avpkt);
}
int avcodec_send_frame(AVCodecContext *avctx, const AVFrame *frame)
{
    return PC_MEDIA(AvCodec, avcodec_send_frame)(avctx, frame);
}
int avcodec_send_packet(AVCodecContext *avctx, const AVPacket *avpkt)
{
    return PC_MEDIA(AvCodec, avcodec_send_packet)(avctx, avpkt);
}

// libswscale
void sws_freeContext(struct SwsContext *swsContext) { PC_MEDIA(SwScale, sws_freeContext)(swsContext); }
struct SwsContext *sws_getCachedContext(struct SwsContext *context, int srcW, int srcH, enum AVPixelFormat srcFormat,
                                        int dstW, int dstH, enum AVPixelFormat dstFormat, int flags,
                                        SwsFilter *srcFilter, SwsFilter *dstFilter, const double *param)
{
    return PC_MEDIA(SwScale, sws_getCachedContext)(context, srcW, srcH, srcFormat, dstW, dstH, dstFormat, flags,
                                                   srcFilter, dstFilter, param);
}
struct SwsContext *sws_getContext(int srcW, int srcH, enum AVPixelFormat srcFormat, int dstW, int dstH,
                                  enum AVPixelFormat dstFormat, int flags, SwsFilter *srcFilter,
                                  SwsFilter *dstFilter, const double *param)
{
    return PC_MEDIA(SwScale, sws_getContext)(srcW, srcH, srcFormat, dstW, dstH, dstFormat, flags, srcFilter,
                                             dstFilter, param);
}
int sws_scale(struct SwsContext *c, const uint8_t *const srcSlice[], const int srcStride[], int srcSliceY,
              int srcSliceH, uint8_t *const dst[], const int dstStride[])
{
    return PC_MEDIA(SwScale, sws_scale)(c, srcSlice, srcStride, srcSliceY, srcSliceH, dst, dstStride);
}

// libswresample
int swr_alloc_set_opts2(struct SwrContext **ps, AVChannelLayout *out_ch_layout, enum AVSampleFormat out_sample_fmt,
                        int out_sample_rate, AVChannelLayout *in_ch_layout, enum AVSampleFormat in_sample_fmt,
                        int in_sample_rate, int log_offset, void *log_ctx)
{
    return PC_MEDIA(SwResample, swr_alloc_set_opts2)(ps, out_ch_layout, out_sample_fmt, out_sample_rate,
                                                     in_ch_layout, in_sample_fmt, in_sample_rate, log_offset,
                                                     log_ctx);
}
int swr_convert(struct SwrContext *s, uint8_t **out, int out_count, const uint8_t **in, int in_count)
{
    return PC_MEDIA(SwResample, swr_convert)(s, out, out_count, in, in_count);
}
void swr_free(struct SwrContext **s) { PC_MEDIA(SwResample, swr_free)(s); }
int swr_get_out_samples(struct SwrContext *s, int in_samples)
{
    return PC_MEDIA(SwResample, swr_get_out_samples)(s, in_samples);
}
int swr_init(struct SwrContext *s) { return PC_MEDIA(SwResample, swr_init)(s); }

} // extern "C"
#pragma GCC visibility pop
