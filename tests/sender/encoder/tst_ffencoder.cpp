/*
 * Drives FFEncoder from Init to Close and checks sizes, rates, x264 parameters, the H.264 stream,
 * failures and log lines. Synthetic pictures from makePicture go in, and the packets are inspected
 * by NAL type, decoded with libavcodec, or compared byte for byte with ThroughLibavcodec. The SPS
 * and PPS come only from GetHeader, so a decoder must be given that header ahead of the first
 * packet. Success with a length of 0 means that a packet was dropped, while an encoder that isn't
 * open gives a negative result.
 */
#include "sender/encoder/ffencoder.h"
#include "sender/encoder/i420conversion.h"
#include "support/logcapture.h"

#include <QtTest>

#include <cmath>
#include <vector>

#include <sched.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/cpu.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
#include <x264.h>
}

namespace {

// A picture that changes from frame to frame: a gradient, a moving block and a
// checker patch, so that both intra and inter coding have work to do.
std::vector<unsigned char> makePicture(int w, int h, int n)
{
    // The width must be above 64, because the block's position is taken modulo w - 64. Pixels are
    // four bytes in the order blue, green, red, alpha, and the same w, h and n always give the
    // same picture.
    std::vector<unsigned char> px(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            unsigned char *p = &px[(size_t(y) * w + x) * 4];
            p[0] = uchar((x * 255) / w);
            p[1] = uchar((y * 255) / h);
            // The red gradient moves on by 8 levels per picture, wrapping at 256, so almost the
            // whole picture changes each time and not just the block.
            p[2] = uchar(((x + y + n * 4) * 2) & 0xff);
            p[3] = 0xff;
            // The block moves 8 pixels per picture and wraps: at a width of 320 picture 3 has it
            // at 24 and picture 32 at 0 again; at a width of 96 picture 9 has it at 72 % 32 = 8.
            const int bx = (n * 8) % (w - 64);
            if (x >= bx && x < bx + 64 && y >= h / 3 && y < h / 3 + 64) {
                p[0] = 30; p[1] = 200; p[2] = 240;
            }
            // Drawn last, so the checker's bright squares lie over the block where the two meet.
            if (x < 64 && y < 64 && (((x / 8) + (y / 8)) & 1)) {
                p[0] = p[1] = p[2] = 250;
            }
        }
    }
    return px;
}

// NAL unit types of an Annex-B stream.
QList<int> nalTypes(const unsigned char *d, int len)
{
    // Looks for the start code 00 00 01 and takes the low five bits of the byte after it: 0x67
    // gives 7. A four-byte start code matches at its second byte. The types used in the tests are
    // 1 for a non-IDR slice, 5 for an IDR slice, 7 for SPS and 8 for PPS.
    QList<int> types;
    for (int i = 0; i + 3 < len; ++i) {
        if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) {
            types << (d[i + 3] & 0x1f);
            // Together with the loop's own step this moves past the start code and the NAL header
            // byte.
            i += 3;
        }
    }
    return types;
}

std::vector<unsigned char> lumaOf(const std::vector<unsigned char> &bgra, int w, int h)
{
    // Room for all three planes, though only luma is wanted: for 640x360 that is 230400 bytes of
    // luma and 57600 for each chroma plane. The layout needs an even width and height.
    std::vector<unsigned char> yuv(size_t(w) * h * 3 / 2);
    // Converts with swscale rather than the client's own routine, so a fault in that routine would
    // lower the score instead of hiding on both sides.
    SwsContext *sws = sws_getContext(w, h, AV_PIX_FMT_BGRA, w, h, AV_PIX_FMT_YUV420P,
                                     SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
    const uint8_t *src[4] = {bgra.data(), nullptr, nullptr, nullptr};
    const int srcStride[4] = {w * 4, 0, 0, 0};
    uint8_t *dst[4] = {yuv.data(), yuv.data() + w * h, yuv.data() + w * h * 5 / 4, nullptr};
    const int dstStride[4] = {w, w / 2, w / 2, 0};
    sws_scale(sws, src, srcStride, 0, h, dst, dstStride);
    sws_freeContext(sws);
    // Luma comes first in the buffer, so cutting it to w * h bytes leaves just that plane.
    yuv.resize(size_t(w) * h);
    return yuv;
}

// Picture a is packed with w bytes per row, while b has its own stride, as decoded frames may be
// padded.
double psnr(const std::vector<unsigned char> &a, const unsigned char *b, int w, int h, int stride)
{
    double sum = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double d = double(a[size_t(y) * w + x]) - double(b[y * stride + x]);
            sum += d * d;
        }
    const double mse = sum / (double(w) * h);
    // Equal pictures have no error to divide by and get a fixed 99 dB. A mean squared error of
    // about 41 gives 32 dB, the limit decodedOutputMatchesInput sets.
    return mse <= 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// The first plane row where the encoder's picture differs from a conversion of
// the whole of bgra, as "plane row", or empty when they are equal.
QString differenceFromWhole(const I420Planes &picture, const std::vector<unsigned char> &bgra, int w, int h)
{
    // Chroma has half the size, rounded up so that an odd last column or row keeps its sample.
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    std::vector<uint8_t> y(size_t(w) * h), u(size_t(cw) * ch), v(size_t(cw) * ch);
    convertBgraToI420(bgra.data(), w * 4, QSize(w, h), FrameChange::everything(),
                      I420Planes{y.data(), u.data(), v.data(), w, cw, cw});
    const std::vector<uint8_t> *planes[3] = {&y, &u, &v};
    const uint8_t *const data[3] = {picture.y, picture.u, picture.v};
    const int linesize[3] = {picture.yStride, picture.uStride, picture.vStride};
    for (int p = 0; p < 3; ++p) {
        const int pw = p ? cw : w, ph = p ? ch : h;
        // Compares only the pw bytes that belong to the picture, so padding at the end of the
        // encoder's rows doesn't count as a difference.
        for (int r = 0; r < ph; ++r)
            if (memcmp(data[p] + size_t(r) * linesize[p], planes[p]->data() + size_t(r) * pw, size_t(pw)) != 0)
                return QStringLiteral("plane %1 row %2").arg(p).arg(r);
    }
    return QString();
}

// picture with the given areas taken from picture number n instead.
std::vector<unsigned char> patched(std::vector<unsigned char> picture, int w, int h, int n, const QRegion &areas)
{
    // Builds the whole other picture and copies rows from it. The areas are clipped to the picture
    // first, which keeps the copies in bounds: in a 96x64 picture the single pixel (95, 63) is the
    // last 4 of 24576 bytes.
    const auto other = makePicture(w, h, n);
    for (const QRect &r : areas.intersected(QRect(0, 0, w, h)))
        for (int y = r.top(); y <= r.bottom(); ++y)
            memcpy(&picture[(size_t(y) * w + r.left()) * 4], &other[(size_t(y) * w + r.left()) * 4],
                   size_t(r.width()) * 4);
    return picture;
}

// libavcodec's libx264 encoder opened with the codec context the client once gave it
// (the encoder's settings: superfast, zerolatency, the rate rules, the GOP, slice
// threads, global header): the stream the client's encoder must go on sending.
class ThroughLibavcodec
{
public:
    // Leaves the context null when libx264 is missing or refuses the settings. Callers must ask
    // isOpen before header or encode, which use the context unchecked.
    ThroughLibavcodec(const QSize &encoded, int qualityFlag, int fps, int bits)
    {
        const AVCodec *codec = avcodec_find_encoder_by_name("libx264");
        if (!codec)
            return;
        m_context = avcodec_alloc_context3(codec);
        // Uses the client encoder's own cap, so 25 asked becomes 20 here as well.
        const int rate = FFEncoder::cappedFps(fps);
        m_context->width = encoded.width();
        m_context->height = encoded.height();
        m_context->flags2 |= AV_CODEC_FLAG2_FAST;
        m_context->thread_count = av_cpu_count();
        m_context->thread_type = FF_THREAD_SLICE;
        // The global header flag puts SPS and PPS into extradata, where header() finds them, and
        // keeps them out of the packets.
        m_context->flags |= AV_CODEC_FLAG_LOW_DELAY | AV_CODEC_FLAG_GLOBAL_HEADER;
        m_context->bit_rate = bits;
        m_context->time_base = AVRational{1, rate};
        m_context->framerate = AVRational{rate, 1};
        // 43200 seconds are 12 hours, so at a rate of 20 this is 864000 pictures, the figure
        // frameRate expects.
        m_context->gop_size = rate * 43200;
        m_context->keyint_min = rate;
        m_context->qblur = 0.5f;
        m_context->qcompress = qualityFlag ? 1.0f : 0.5f;
        // Without the quality flag a rate of 900000 is capped at 630000 with a buffer of 450000;
        // with it the cap and the buffer both equal the rate.
        m_context->rc_max_rate = qualityFlag ? int(bits * 1.0) : int(bits * 0.7);
        m_context->rc_buffer_size = qualityFlag ? int(bits * 1.0) : int(bits * 0.5);
        m_context->max_b_frames = 0;
        m_context->pix_fmt = AV_PIX_FMT_YUV420P;
        m_context->refs = 1;
        AVDictionary *options = nullptr;
        av_dict_set(&options, "preset", "superfast", 0);
        av_dict_set(&options, "tune", "zerolatency", 0);
        if (avcodec_open2(m_context, codec, &options) < 0)
            avcodec_free_context(&m_context);
        // Opening takes the options it knows out of the dictionary; what is left still has to be
        // freed.
        av_dict_free(&options);
        m_frame = av_frame_alloc();
        m_packet = av_packet_alloc();
    }
    ~ThroughLibavcodec()
    {
        // These functions accept a pointer to null, so the early return and the failed opening
        // need no case of their own.
        avcodec_free_context(&m_context);
        av_frame_free(&m_frame);
        av_packet_free(&m_packet);
    }
    bool isOpen() const { return m_context; }
    QByteArray header() const
    {
        return QByteArray(reinterpret_cast<const char *>(m_context->extradata), m_context->extradata_size);
    }
    // One picture (as the client's encoder handed it to x264) in, its packets out.
    QByteArray encode(const I420Planes &picture, bool keyFrame)
    {
        // The frame only points at the caller's planes and holds no reference to them. Since it
        // isn't reference-counted, libavcodec copies the data it keeps, and the caller may reuse
        // the planes afterwards.
        m_frame->format = AV_PIX_FMT_YUV420P;
        m_frame->width = m_context->width;
        m_frame->height = m_context->height;
        m_frame->data[0] = picture.y;
        m_frame->data[1] = picture.u;
        m_frame->data[2] = picture.v;
        m_frame->linesize[0] = picture.yStride;
        m_frame->linesize[1] = picture.uStride;
        m_frame->linesize[2] = picture.vStride;
        // One tick of the time base per picture; the timestamps have to rise from one picture to
        // the next.
        m_frame->pts += 1;
        // Asks for a key frame, or leaves the choice of type to x264.
        m_frame->pict_type = keyFrame ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
        QByteArray out;
        if (avcodec_send_frame(m_context, m_frame) < 0)
            return out;
        // Takes packets until none is ready, and releases each before the next. With the
        // zerolatency tune a picture's packet is ready straight after it is sent.
        while (avcodec_receive_packet(m_context, m_packet) == 0) {
            out.append(reinterpret_cast<const char *>(m_packet->data), m_packet->size);
            av_packet_unref(m_packet);
        }
        return out;
    }

private:
    AVCodecContext *m_context = nullptr;
    AVFrame *m_frame = nullptr;
    AVPacket *m_packet = nullptr;
};

} // namespace

class TestFFEncoder : public QObject
{
    Q_OBJECT

private slots:
    void encodedSize_data();
    void encodedSize();
    void frameRate_data();
    void frameRate();
    void bitrateBySize_data();
    void bitrateBySize();
    void idrFirstThenNonIdr();
    void requestedKeyFrameIsIdr();
    void decodedOutputMatchesInput();
    void sameStreamAsThroughLibavcodec_data();
    void sameStreamAsThroughLibavcodec();
    void changedPartsKeepPicture_data();
    void changedPartsKeepPicture();
    void scaledOutputHasEncodedSize_data();
    void scaledOutputHasEncodedSize();
    void failedInitIsNeverUsed_data();
    void failedInitIsNeverUsed();
    void oversizedPacketIsDropped();
    void closeTwiceIsHarmless();
    void headerFitsCallersBuffer_data();
    void headerFitsCallersBuffer();
    void x264WarningsReachTheLog();
    void x264MessageLevels_data();
    void x264MessageLevels();
};

// Sources with no more area than the box keep their size and are never enlarged; larger ones
// shrink with their proportions: 1920x1200 scales by 1080 / 1200 = 0.9 to 1728x1080. For a
// portrait source the box is turned, so 1440x2560 ends at 1080x1920. An odd side goes to an even
// one, 1365 to 1366.
void TestFFEncoder::encodedSize_data()
{
    QTest::addColumn<QSize>("source");
    QTest::addColumn<QSize>("box");
    QTest::addColumn<QSize>("expected");
    QTest::newRow("equal area") << QSize(1920, 1080) << QSize(1920, 1080) << QSize(1920, 1080);
    QTest::newRow("1440p into 1080p") << QSize(2560, 1440) << QSize(1920, 1080) << QSize(1920, 1080);
    QTest::newRow("1366x768 into 720p") << QSize(1366, 768) << QSize(1280, 720) << QSize(1280, 720);
    QTest::newRow("portrait equal area") << QSize(1080, 1920) << QSize(1920, 1080) << QSize(1080, 1920);
    QTest::newRow("portrait fitted upright") << QSize(1440, 2560) << QSize(1920, 1080) << QSize(1080, 1920);
    QTest::newRow("odd width") << QSize(1365, 768) << QSize(1920, 1080) << QSize(1366, 768);
    QTest::newRow("1920x1200 into 1080p") << QSize(1920, 1200) << QSize(1920, 1080) << QSize(1728, 1080);
    QTest::newRow("small source") << QSize(640, 360) << QSize(1920, 1080) << QSize(640, 360);
}

void TestFFEncoder::encodedSize()
{
    QFETCH(QSize, source);
    QFETCH(QSize, box);
    QFETCH(QSize, expected);
    QCOMPARE(FFEncoder::encodedSize(source.width(), source.height(), box.width(), box.height()),
             expected);
}

// Rates above 20 are brought down to 20 and lower ones kept. The GOP is 43200 times the resulting
// rate: 15 gives 648000.
void TestFFEncoder::frameRate_data()
{
    QTest::addColumn<int>("fps");
    QTest::addColumn<int>("timeBaseDen");
    QTest::addColumn<int>("gop");
    QTest::addColumn<int>("keyintMin");
    QTest::newRow("25") << 25 << 20 << 864000 << 20;
    QTest::newRow("30") << 30 << 20 << 864000 << 20;
    QTest::newRow("20") << 20 << 20 << 864000 << 20;
    QTest::newRow("15") << 15 << 15 << 648000 << 15;
}

void TestFFEncoder::frameRate()
{
    QFETCH(int, fps);
    QFETCH(int, timeBaseDen);
    QFETCH(int, gop);
    QFETCH(int, keyintMin);
    FFEncoder enc;
    QCOMPARE(enc.Init(320, 240, 0, fps, 0, 1920, 1080), 0);
    // Read while the encoder is open; an encoder that failed to open gives null here.
    const x264_param_t *p = enc.parameters();
    QVERIFY(p);
    QCOMPARE(p->i_timebase_num, 1u);
    QCOMPARE(p->i_timebase_den, uint32_t(timeBaseDen));
    QCOMPARE(p->i_fps_num, uint32_t(timeBaseDen));
    QCOMPARE(p->i_fps_den, 1u);
    QCOMPARE(p->i_keyint_max, gop);
    QCOMPARE(p->i_keyint_min, keyintMin);
    // Without B-frames no picture waits for a later one, which low delay depends on.
    QCOMPARE(p->i_bframe, 0);
    QCOMPARE(p->i_frame_reference, 1);
    QCOMPARE(p->b_sliced_threads, 1);
    QCOMPARE(p->i_threads, av_cpu_count());
    QCOMPARE(p->b_repeat_headers, 0); // the parameter sets only in the header
    enc.Close();
}

// The expected defaults are 5.5 bits per pixel up to an area of 1296000: 1280 x 720 x 5.5 =
// 5068800 and 1440 x 900 x 5.5 = 7128000. The two larger sizes have fixed values, so 1080p gets
// less than 1440x900. Zero and negative requests both mean the default.
void TestFFEncoder::bitrateBySize_data()
{
    QTest::addColumn<QSize>("source");
    QTest::addColumn<int>("requested");
    QTest::addColumn<int>("expected");
    QTest::newRow("720p default") << QSize(1280, 720) << 0 << 5068800;
    QTest::newRow("1080p default") << QSize(1920, 1080) << 0 << 5242880;
    QTest::newRow("area 1296000 edge") << QSize(1440, 900) << 0 << 7128000;
    QTest::newRow("4k default") << QSize(3840, 2160) << 0 << 8388608;
    QTest::newRow("negative asks default") << QSize(640, 360) << -5 << 1267200;
    QTest::newRow("given rate kept") << QSize(1920, 1080) << 4000000 << 4000000;
}

void TestFFEncoder::bitrateBySize()
{
    QFETCH(QSize, source);
    QFETCH(int, requested);
    QFETCH(int, expected);
    QCOMPARE(FFEncoder::chooseBitrate(requested, source.width(), source.height()), expected);

    // The opened encoder carries that rate (libx264 keeps it in kbit/s), its cap and its buffer.
    FFEncoder enc;
    // The box is 3840x2160, so the largest source is encoded without scaling.
    QCOMPARE(enc.Init(source.width(), source.height(), 0, 25, requested, 3840, 2160), 0);
    const x264_param_t *p = enc.parameters();
    QVERIFY(p);
    QCOMPARE(p->rc.i_rc_method, X264_RC_ABR);
    QCOMPARE(p->rc.i_bitrate, expected / 1000);
    // The cap is worked out in bits and cut to kbit/s afterwards: for 5242880 it is 3670016, then
    // 3670, and the buffer is 2621440, then 2621.
    QCOMPARE(p->rc.i_vbv_max_bitrate, int(expected * 0.7) / 1000);
    QCOMPARE(p->rc.i_vbv_buffer_size, int(expected * 0.5) / 1000);
    enc.Close();
}

void TestFFEncoder::idrFirstThenNonIdr()
{
    const int w = 320, h = 240;
    FFEncoder enc;
    QCOMPARE(enc.Init(w, h, 0, 25, 0, 1920, 1080), 0);
    QCOMPARE(enc.GetWidth(), w);
    QCOMPARE(enc.GetEncodeHeight(), h);

    unsigned char header[1024];
    // Goes in as the capacity of the buffer and comes back as the number of bytes written.
    int headerLen = int(sizeof header);
    QCOMPARE(enc.GetHeader(header, &headerLen), 0);
    QVERIFY(headerLen > 8);
    QCOMPARE(header[0], uchar(0));
    QCOMPARE(header[1], uchar(0));
    const QList<int> headerTypes = nalTypes(header, headerLen);
    QVERIFY2(headerTypes.contains(7) && headerTypes.contains(8), "header holds SPS and PPS");

    std::vector<unsigned char> out(FFEncoder::kDefaultOutputCapacity);
    for (int n = 0; n < 6; ++n) {
        const auto picture = makePicture(w, h, n);
        int len = 0;
        QCOMPARE(enc.Encode(picture.data(), out.data(), &len, n == 0 ? 1 : 0), 0);
        QVERIFY2(len > 0, "zero-latency encoding gives one access unit per picture");
        // A packet can hold several NAL units, as the encoder works in slices and may add an SEI,
        // so the checks ask whether a type is present rather than compare the whole list.
        const QList<int> types = nalTypes(out.data(), len);
        QVERIFY(!types.contains(7)); // parameter sets stay in the header
        if (n == 0)
            QVERIFY2(types.contains(5), "first picture is IDR");
        else
            QVERIFY2(types.contains(1) && !types.contains(5), "later pictures are not IDR");
    }
    enc.Close();
}

void TestFFEncoder::requestedKeyFrameIsIdr()
{
    const int w = 320, h = 240;
    FFEncoder enc;
    QCOMPARE(enc.Init(w, h, 0, 25, 0, 1920, 1080), 0);
    std::vector<unsigned char> out(FFEncoder::kDefaultOutputCapacity);
    for (int n = 0; n < 8; ++n) {
        const auto picture = makePicture(w, h, n);
        int len = 0;
        // The GOP is far longer than eight pictures, so an IDR picture at 5 can only come from the
        // request. The comparison below works both ways: the other pictures must not be IDR.
        const bool key = (n == 0 || n == 5);
        QCOMPARE(enc.Encode(picture.data(), out.data(), &len, key ? 1 : 0), 0);
        QVERIFY(len > 0);
        QCOMPARE(nalTypes(out.data(), len).contains(5), key);
    }
    enc.Close();
}

void TestFFEncoder::decodedOutputMatchesInput()
{
    const int w = 640, h = 360, frames = 10;
    FFEncoder enc;
    QCOMPARE(enc.Init(w, h, 0, 25, 0, 1920, 1080), 0);

    const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    QVERIFY(codec);
    AVCodecContext *dec = avcodec_alloc_context3(codec);
    // One thread, so the decoder doesn't hold frames back for frame threading.
    dec->thread_count = 1;
    QCOMPARE(avcodec_open2(dec, codec, nullptr), 0);
    AVPacket *pkt = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();

    std::vector<std::vector<unsigned char>> lumas;
    QList<double> scores;
    // Matches frames to their originals by count, which works because no B-frames change the
    // order. A failed QCOMPARE in here leaves only the lambda, not the test.
    auto drain = [&]() {
        while (avcodec_receive_frame(dec, frame) == 0) {
            const int i = scores.size();
            if (i < int(lumas.size())) {
                QCOMPARE(frame->width, w);
                QCOMPARE(frame->height, h);
                scores << psnr(lumas[size_t(i)], frame->data[0], w, h, frame->linesize[0]);
            }
            av_frame_unref(frame);
        }
    };

    std::vector<unsigned char> out(FFEncoder::kDefaultOutputCapacity);
    unsigned char header[1024];
    int headerLen = int(sizeof header);
    enc.GetHeader(header, &headerLen);
    for (int n = 0; n < frames; ++n) {
        const auto picture = makePicture(w, h, n);
        // Stored before the packet is sent, since drain may already receive this very picture.
        lumas.push_back(lumaOf(picture, w, h));
        int len = 0;
        QCOMPARE(enc.Encode(picture.data(), out.data(), &len, n == 0), 0);
        QVERIFY(len > 0);
        QByteArray unit;
        // The decoder knows nothing of the stream until it has the parameter sets, so they go in
        // front of the first picture and nowhere else.
        if (n == 0)
            unit.append(reinterpret_cast<const char *>(header), headerLen);
        unit.append(reinterpret_cast<const char *>(out.data()), len);
        // Allocates the padding behind the data that libavcodec's parsers may read into; a bare
        // pointer to unit would not promise it.
        QCOMPARE(av_new_packet(pkt, unit.size()), 0);
        memcpy(pkt->data, unit.constData(), size_t(unit.size()));
        QCOMPARE(avcodec_send_packet(dec, pkt), 0);
        av_packet_unref(pkt);
        drain();
    }
    // An empty packet ends the stream, and the drain after it collects frames the decoder still
    // holds.
    avcodec_send_packet(dec, nullptr);
    drain();

    // Without this a missing frame would go unnoticed, as the loop below looks only at the scores
    // that exist.
    QCOMPARE(scores.size(), frames);
    for (int i = 0; i < scores.size(); ++i)
        QVERIFY2(scores[i] > 32.0, qPrintable(QString("frame %1 PSNR %2 dB").arg(i).arg(scores[i])));

    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&dec);
    enc.Close();
}

void TestFFEncoder::sameStreamAsThroughLibavcodec_data()
{
    QTest::addColumn<QSize>("source");
    QTest::addColumn<QSize>("box");
    QTest::addColumn<int>("qualityFlag");
    QTest::addColumn<int>("fps");
    QTest::addColumn<int>("bitrate");
    QTest::newRow("default rate, 25 asked") << QSize(320, 240) << QSize(1920, 1080) << 0 << 25 << 0;
    QTest::newRow("quality, 15") << QSize(640, 360) << QSize(1920, 1080) << 1 << 15 << 0;
    // Even, but no multiple of 16 either way, so x264 has to pad to whole macroblocks and write
    // cropping into the SPS.
    QTest::newRow("given rate, odd size") << QSize(642, 358) << QSize(1920, 1080) << 0 << 20 << 900000;
    QTest::newRow("scaled into the box") << QSize(1366, 768) << QSize(1280, 720) << 0 << 30 << 0;
}

// The same pictures give the same header and the same packets, byte for byte, as
// libavcodec's libx264 encoder with the client's codec context: x264 gets the same
// settings (its SEI in the first packet spells them all out), key frames included.
// On one processor: x264's rate control over several slice threads depends on how
// far each thread has come, so two encoders of the same pictures differ there
// (frameRate checks the thread count on its own).
void TestFFEncoder::sameStreamAsThroughLibavcodec()
{
    QFETCH(QSize, source);
    QFETCH(QSize, box);
    QFETCH(int, qualityFlag);
    QFETCH(int, fps);
    QFETCH(int, bitrate);
    cpu_set_t all;
    QCOMPARE(sched_getaffinity(0, sizeof all, &all), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    // Takes the first processor this thread may use rather than number 0, which may be outside the
    // allowed set.
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &one);
            break;
        }
    // Has to come before both encoders are opened: av_cpu_count follows the affinity mask, so each
    // gets one thread.
    QCOMPARE(sched_setaffinity(0, sizeof one, &one), 0);
    // Restores the mask on each way out, also when a check fails and returns early; otherwise the
    // tests that follow would stay on one processor.
    const auto restore = qScopeGuard([&all] { sched_setaffinity(0, sizeof all, &all); });
    FFEncoder enc;
    QCOMPARE(enc.Init(source.width(), source.height(), qualityFlag, fps, bitrate, box.width(), box.height()), 0);
    const QSize encoded(enc.GetEncodeWidth(), enc.GetEncodeHeight());
    // The bitrate is chosen from the source size, although the reference is opened with the
    // encoded size. The two differ in the row that scales.
    ThroughLibavcodec reference(encoded, qualityFlag, fps,
                                FFEncoder::chooseBitrate(bitrate, source.width(), source.height()));
    QVERIFY(reference.isOpen());

    unsigned char header[1024];
    int headerLen = int(sizeof header);
    QCOMPARE(enc.GetHeader(header, &headerLen), 0);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(header), headerLen), reference.header());

    std::vector<unsigned char> out(FFEncoder::kDefaultOutputCapacity);
    for (int n = 0; n < 12; ++n) {
        const auto picture = makePicture(source.width(), source.height(), n);
        const bool key = n == 0 || n == 7;
        int len = 0;
        QCOMPARE(enc.Encode(picture.data(), out.data(), &len, key ? 1 : 0), 0);
        // The reference gets the planes the encoder has just converted and scaled, so a difference
        // can come only from the encoding. They must be taken after this picture's Encode and
        // before the next one.
        const QByteArray theirs = reference.encode(enc.picture(), key);
        QVERIFY(!theirs.isEmpty());
        const QByteArray ours(reinterpret_cast<const char *>(out.data()), len);
        QVERIFY2(ours == theirs, qPrintable(QStringLiteral("picture %1: %2 bytes, through libavcodec %3")
                                                .arg(n)
                                                .arg(ours.size())
                                                .arg(theirs.size())));
    }
    enc.Close();
}

void TestFFEncoder::changedPartsKeepPicture_data()
{
    QTest::addColumn<QSize>("firstSize");  // of the picture encoded before; empty: none
    QTest::addColumn<QSize>("secondSize"); // of the picture encoded with a partial change
    QTest::addColumn<QRegion>("changed");
    QTest::addColumn<QRegion>("told");     // what the encoder is told changed
    const QSize s(96, 64);
    // Odd positions and sizes make the areas cut through 2x2 blocks that share a chroma sample,
    // and the last one is the single pixel in the bottom-right corner.
    const QRegion parts = QRegion(5, 7, 11, 3) + QRegion(40, 20, 17, 17) + QRegion(95, 63, 1, 1);
    QTest::newRow("changed parts") << s << s << parts << parts;
    QTest::newRow("a repeat") << s << s << QRegion() << QRegion();
    // Nothing converted yet: a change has nothing to build on.
    QTest::newRow("first picture") << QSize() << s << parts << QRegion(0, 0, 2, 2);
    // A new size opens the encoder afresh: its first picture is converted whole.
    QTest::newRow("new size") << s << QSize(128, 80) << parts << QRegion(0, 0, 2, 2);
}

// The picture handed to the codec after a partial change is the conversion of
// the whole new picture, whatever the encoder converted before.
void TestFFEncoder::changedPartsKeepPicture()
{
    QFETCH(QSize, firstSize);
    QFETCH(QSize, secondSize);
    QFETCH(QRegion, changed);
    // In the last two rows told is a 2x2 corner while the picture holds far more that the encoder
    // has never converted. Converting only what it is told would leave wrong planes there.
    QFETCH(QRegion, told);
    FFEncoder enc;
    std::vector<unsigned char> out(FFEncoder::kDefaultOutputCapacity);
    int len = 0;
    const int w = secondSize.width(), h = secondSize.height();
    // A default QSize is invalid, which marks the row without an earlier picture.
    if (firstSize.isValid()) {
        QCOMPARE(enc.Init(firstSize.width(), firstSize.height(), 0, 25, 0, 1920, 1080), 0);
        const auto first = makePicture(firstSize.width(), firstSize.height(), 0);
        QCOMPARE(enc.Encode(first.data(), out.data(), &len, 1), 0);
    }
    // Runs for a first picture and for a new size; in the second case Init is called on an encoder
    // that is still open. With equal sizes the open encoder goes on and builds on the planes of
    // the first picture.
    if (secondSize != firstSize)
        QCOMPARE(enc.Init(w, h, 0, 25, 0, 1920, 1080), 0);
    // Unchanged parts equal the first picture when the size stayed the same.
    const auto second = patched(makePicture(w, h, 0), w, h, 9, changed);
    len = 0;
    QCOMPARE(enc.EncodeChanged(second.data(), FrameChange::in(told), out.data(), &len, 0), 0);
    QVERIFY(len > 0);
    // Looks at the planes given to the codec rather than the decoded stream, so the comparison can
    // be exact.
    const QString difference = differenceFromWhole(enc.picture(), second, w, h);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    enc.Close();
}

void TestFFEncoder::scaledOutputHasEncodedSize_data()
{
    QTest::addColumn<QSize>("source");
    QTest::addColumn<QSize>("box");
    QTest::newRow("1366x768 into 720p") << QSize(1366, 768) << QSize(1280, 720);
    QTest::newRow("odd source") << QSize(641, 359) << QSize(1920, 1080);
}

void TestFFEncoder::scaledOutputHasEncodedSize()
{
    QFETCH(QSize, source);
    QFETCH(QSize, box);
    const QSize expected = FFEncoder::encodedSize(source.width(), source.height(), box.width(), box.height());
    FFEncoder enc;
    QCOMPARE(enc.Init(source.width(), source.height(), 0, 25, 0, box.width(), box.height()), 0);
    QCOMPARE(QSize(enc.GetEncodeWidth(), enc.GetEncodeHeight()), expected);
    // The source size stays available next to the encoded one: 1366x768 here while 1280x720 is
    // encoded.
    QCOMPARE(QSize(enc.GetWidth(), enc.GetHeight()), source);

    std::vector<unsigned char> out(FFEncoder::kDefaultOutputCapacity);
    unsigned char header[1024];
    int headerLen = int(sizeof header);
    enc.GetHeader(header, &headerLen);
    const auto picture = makePicture(source.width(), source.height(), 0);
    int len = 0;
    QCOMPARE(enc.Encode(picture.data(), out.data(), &len, 1), 0);
    QVERIFY(len > 0);

    const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext *dec = avcodec_alloc_context3(codec);
    QCOMPARE(avcodec_open2(dec, codec, nullptr), 0);
    AVPacket *pkt = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    // Header and picture go to the decoder as one packet, the parameter sets first.
    QCOMPARE(av_new_packet(pkt, headerLen + len), 0);
    memcpy(pkt->data, header, size_t(headerLen));
    memcpy(pkt->data + headerLen, out.data(), size_t(len));
    QCOMPARE(avcodec_send_packet(dec, pkt), 0);
    // Ends the stream so that the single frame comes out now, even from a decoder that delays its
    // output.
    avcodec_send_packet(dec, nullptr);
    QCOMPARE(avcodec_receive_frame(dec, frame), 0);
    QCOMPARE(QSize(frame->width, frame->height), expected);
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&dec);
    enc.Close();
}

// Each row spoils one argument and leaves the others valid, so each check in Init has to refuse on
// its own.
void TestFFEncoder::failedInitIsNeverUsed_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("fps");
    QTest::addColumn<int>("maxWidth");
    QTest::newRow("zero width") << 0 << 240 << 25 << 1920;
    QTest::newRow("negative height") << 320 << -2 << 25 << 1920;
    QTest::newRow("zero fps") << 320 << 240 << 0 << 1920;
    QTest::newRow("zero box") << 320 << 240 << 25 << 0;
}

void TestFFEncoder::failedInitIsNeverUsed()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, fps);
    QFETCH(int, maxWidth);
    FFEncoder enc;
    QVERIFY(enc.Init(width, height, 0, fps, 0, maxWidth, 1080) != 0);
    QVERIFY(!enc.parameters());

    // A valid picture and an ample buffer, so the refusal can only come from the encoder not being
    // open.
    const auto picture = makePicture(320, 240, 0);
    std::vector<unsigned char> out(FFEncoder::kDefaultOutputCapacity);
    int len = 0;
    QVERIFY(enc.Encode(picture.data(), out.data(), &len, 1) < 0);
    QCOMPARE(len, 0);
    unsigned char header[64];
    // A marker that shows whether the call sets the length: without a header it must report 0 and
    // still return success.
    int headerLen = 99;
    QCOMPARE(enc.GetHeader(header, &headerLen), 0);
    QCOMPARE(headerLen, 0);
    QCOMPARE(enc.Close(), 0);
}

void TestFFEncoder::oversizedPacketIsDropped()
{
    const int w = 320, h = 240;
    // The argument is the output capacity in bytes, which Encode must not exceed whatever the
    // picture needs.
    FFEncoder enc(64); // far below any IDR picture of this size
    QCOMPARE(enc.Init(w, h, 0, 25, 0, 1920, 1080), 0);
    const auto picture = makePicture(w, h, 0);
    // Sixteen bytes more than the capacity, so a write just past the limit would be seen too.
    std::vector<unsigned char> out(64 + 16, 0xAB);
    int len = 0;
    // A dropped packet isn't an error: the call succeeds and only the length of 0 tells the caller
    // that there is nothing to send.
    QCOMPARE(enc.Encode(picture.data(), out.data(), &len, 1), 0);
    QCOMPARE(len, 0);
    for (unsigned char b : out)
        QCOMPARE(b, uchar(0xAB)); // nothing was written
    enc.Close();
}

void TestFFEncoder::closeTwiceIsHarmless()
{
    FFEncoder enc;
    QCOMPARE(enc.Init(320, 240, 0, 25, 0, 1920, 1080), 0);
    QCOMPARE(enc.Close(), 0);
    QCOMPARE(enc.Close(), 0);
    const auto picture = makePicture(320, 240, 0);
    std::vector<unsigned char> out(1024);
    int len = 0;
    // A closed encoder behaves like one that never opened: a negative result and a length of 0.
    QVERIFY(enc.Encode(picture.data(), out.data(), &len, 0) < 0);
    QCOMPARE(len, 0);
}

void TestFFEncoder::headerFitsCallersBuffer_data()
{
    QTest::addColumn<int>("capacity");
    QTest::addColumn<bool>("copied");
    QTest::newRow("room for the header") << 1024 << true;
    // Too small for both parameter sets, so nothing may be copied, not even a part; half a header
    // would be of no use to a decoder.
    QTest::newRow("smaller than SPS and PPS") << 8 << false;
    QTest::newRow("no room") << 0 << false;
}

void TestFFEncoder::headerFitsCallersBuffer()
{
    QFETCH(int, capacity);
    QFETCH(bool, copied);
    FFEncoder enc;
    QCOMPARE(enc.Init(320, 240, 0, 25, 0, 1920, 1080), 0);
    // The caller's buffer sits between guard bytes that must stay untouched.
    std::vector<unsigned char> area(size_t(capacity) + 2048, 0xAA);
    // Leaves 16 guard bytes in front and 2032 behind the stated capacity.
    unsigned char *buffer = area.data() + 16;
    int length = capacity;
    QCOMPARE(enc.GetHeader(buffer, &length), 0);
    if (copied) {
        QVERIFY(length > 8 && length <= capacity);
        const QList<int> types = nalTypes(buffer, length);
        QVERIFY(types.contains(7) && types.contains(8));
    } else {
        QCOMPARE(length, 0);
    }
    // Ends at the bytes reported as written, not at the capacity, so the unused rest of the
    // caller's buffer has to stay untouched as well.
    const size_t end = 16 + size_t(copied ? length : 0);
    for (size_t i = 0; i < area.size(); ++i) {
        if (i >= 16 && i < end)
            continue;
        QVERIFY2(area[i] == 0xAA, qPrintable(QStringLiteral("byte %1 outside the header was written").arg(i)));
    }
    enc.Close();
}

// x264 speaks for itself on the client's log, one line each. Its remark on the
// rates the client gives it (the cap below the average rate) is said on every cast
// and is information; the rates stay as they are.
void TestFFEncoder::x264WarningsReachTheLog()
{
    // Has to exist before Init, because x264 makes its remark while the encoder is being opened.
    LogCapture log;
    FFEncoder enc;
    // The default rules cap the rate below the average rate, which x264 remarks on.
    QCOMPARE(enc.Init(320, 240, 0, 25, 0, 1920, 1080), 0);
    // Confirms the condition that the remark is about; if the cap were no longer below the average
    // rate, the missing line would need no explaining.
    QVERIFY(enc.parameters()->rc.i_vbv_max_bitrate < enc.parameters()->rc.i_bitrate);
    const QString remark = QStringLiteral("libx264: max bitrate less than average bitrate, assuming CBR");
    QVERIFY2(log.count(remark) == 1, qPrintable(log.joined()));
    for (const QString &line : log.lines())
        if (line.contains(remark))
            QVERIFY2(line.startsWith(QLatin1String("INFO")) && line.trimmed().endsWith(remark), qPrintable(line));
    enc.Close();
}

// Each of x264's levels as a log line's; only the one known remark is lowered.
void TestFFEncoder::x264MessageLevels_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("logged");
    // Must match x264's wording exactly. It is lowered to INFO only as the whole text at warning
    // level: with more text behind it, it stays WARN, and as an error it stays ERROR.
    const QString remark = QStringLiteral("max bitrate less than average bitrate, assuming CBR");
    QTest::newRow("error") << X264_LOG_ERROR << "malloc of size 1 failed" << "ERROR";
    QTest::newRow("warning") << X264_LOG_WARNING << "VBV bitrate (1000) > level limit (800)" << "WARN";
    QTest::newRow("the rates' remark") << X264_LOG_WARNING << remark << "INFO";
    QTest::newRow("the remark, longer") << X264_LOG_WARNING << remark + " at 30 fps" << "WARN";
    QTest::newRow("the remark as an error") << X264_LOG_ERROR << remark << "ERROR";
    // x264's own information goes one step down, to DEBUG, so it doesn't mix with the client's
    // INFO lines.
    QTest::newRow("information") << X264_LOG_INFO << "profile Constrained Baseline, level 3.0" << "DEBUG";
}

void TestFFEncoder::x264MessageLevels()
{
    QFETCH(int, level);
    QFETCH(QString, text);
    QFETCH(QString, logged);
    LogCapture log;
    // Called directly and without an encoder, since most of these messages are hard to provoke
    // from x264 itself.
    FFEncoder::logX264Message(level, text.toUtf8().constData());
    const QString line = QStringLiteral("libx264: ") + text;
    QCOMPARE(log.count(line), 1);
    // A logged line starts with its level and ends with the message, so both ends are checked and
    // whatever stands between them is left open.
    for (const QString &l : log.lines())
        if (l.contains(line))
            QVERIFY2(l.startsWith(logged) && l.trimmed().endsWith(line), qPrintable(l));
}

// Runs without an application object, as the encoder needs neither an event loop nor a display.
QTEST_APPLESS_MAIN(TestFFEncoder)
#include "tst_ffencoder.moc"
