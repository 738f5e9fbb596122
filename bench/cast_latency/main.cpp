// bench_cast_latency: capture-to-decoded latency of a cast, from a frame counter
// painted into the picture as a row of black and white blocks and read back from each
// decoded picture. Two paths in one run:
//   synthetic  a 1920x1080 picture made in memory, through the frame pipeline to the
//              receiver simulator on 127.0.0.1 (sustained fps, CPU per frame, RSS);
//   real       a private Xvfb at 1920x1080 showing moving content painted by a child
//              process (this program with --content), captured by the X11 grabber with
//              XDamage through the frame pipeline to the simulator, and the same screen
//              through ffmpeg -f x11grab ... -c:v libx264 -preset superfast -tune
//              zerolatency into a socket that this program decodes. Latency there runs
//              from the moment the content painted the counter to its decoding; the
//              content paints exactly fps pictures a second. For ours the run also
//              tells where the time of each picture went: waiting for the pass, capture,
//              conversion, encoding, framing and socket, the simulator's receive and
//              decode (the pipeline's own grabber, encoder and socket sink, timed).
//   bench_cast_latency [seconds=30] [fps=30] [real|both] [rounds=3]
//                      (real: the real path only; rounds: of the real path, ours and
//                      ffmpeg taking turns, median and range printed over them)

#include "sender/capture/privatexserver.h"
#include "support/rounds.h"
#include "receiver_sim/receiversim.h"
#include "sender/defaultpipelineenvironment.h"
#include "sender/capture/iscreengrabber.h"
#include "sender/desktop_namager.h"
#include "sender/encoder/ffencoder.h"
#include "sender/ipipelineenvironment.h"
#include "sender/recordingframesink.h"
#include "sender/socketframesink.h"
#include "sender/frameheader.h"
#include "shell/socketporttool.h"

#include <QApplication>
#include <QPainter>
#include <QProcess>
#include <QTimer>
#include <QWidget>
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <atomic>
#include <memory>
#include <thread>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {
// The counter row is 20 blocks of 32 pixels, so it covers the top left 640x32 pixels. It holds
// values up to 1048575, which at 30 pictures a second lasts about 9.7 hours. The painters and the
// three readers share these constants, so a change here moves both sides together.
constexpr int W = 1920, H = 1080, Bits = 20, Block = 32;

// Time base of the synthetic path only, where capture and decoding happen in one process. The real
// path compares times from two processes and uses monoUs() instead.
QElapsedTimer g_clock;
// Guards g_captured and g_latencies, which the grabber fills, the simulator's decode callback
// reads and erases, and main clears and copies.
QMutex g_mutex;
// An entry goes away when its counter is first decoded, so a picture decoded twice gives one
// latency. Pictures that are never decoded just stay here.
QHash<int, qint64> g_captured; // counter -> capture time (us)
std::vector<double> g_latencies;

class CounterGrabber : public IScreenGrabber
{
public:
    // Four bytes a pixel, 8294400 in all. The size_t cast makes the whole product be computed in
    // size_t.
    CounterGrabber() : m_buffer(size_t(W) * H * 4) {}
    unsigned char *grab() override
    {
        // Counters begin at 1, so neither 0 (an all-black row) nor the readers' -1 is ever a key.
        const int n = ++m_counter;
        // Moving content: a diagonal gradient that scrolls, and a moving bar.
        for (int y = 0; y < H; ++y) {
            unsigned char *row = m_buffer.data() + size_t(y) * W * 4;
            for (int x = 0; x < W; ++x) {
                // Bars 60 pixels wide, 400 apart, moving 12 pixels to the left with each picture:
                // at n = 1 the one at the left edge ends at x = 47, at n = 2 at x = 35.
                const bool bar = ((x + n * 12) % 400) < 60;
                // The casts wrap at 256, which gives repeating ramps that shift with n.
                row[x * 4 + 0] = bar ? 255 : static_cast<unsigned char>(x / 8 + n * 2);
                row[x * 4 + 1] = bar ? 255 : static_cast<unsigned char>(y / 5 + n);
                row[x * 4 + 2] = bar ? 40 : static_cast<unsigned char>((x + y) / 12);
                row[x * 4 + 3] = 255;
            }
        }
        // The counter: Bits blocks across the top, white for 1.
        for (int b = 0; b < Bits; ++b) {
            // Lowest bit leftmost: n = 5 makes blocks 0 and 2 white and the others black. The row
            // is drawn after the gradient, which would otherwise cover it, and only the three
            // colour bytes are written, so alpha stays 255.
            const unsigned char v = (n >> b) & 1 ? 255 : 0;
            for (int y = 0; y < Block; ++y)
                for (int x = b * Block; x < (b + 1) * Block; ++x)
                    std::fill_n(m_buffer.data() + (size_t(y) * W + x) * 4, 3, v);
        }
        // Stamped once the picture is complete, so the time to draw it is not part of the latency.
        // The entry has to exist before the picture is handed on, or its decoding would find
        // nothing to match.
        QMutexLocker lock(&g_mutex);
        g_captured.insert(n, g_clock.nsecsElapsed() / 1000);
        return m_buffer.data();
    }
    // The same memory for each picture: the next grab() overwrites it.
    unsigned char *getBuffer() override { return m_buffer.data(); }
    int getBufferSize() override { return int(m_buffer.size()); }
    void setCaptureCursor(bool) override {}
    FrameChange lastChange() const override { return FrameChange::everything(); } // all of it scrolls

private:
    std::vector<unsigned char> m_buffer;
    int m_counter = 0;
};

// A pipeline environment without a real screen: its one window has handle 1 and the size of the
// picture, the picture comes from CounterGrabber whatever the spec asks for, and encoding is done
// by FFEncoder because no hardware encoder is offered.
class BenchEnvironment : public IPipelineEnvironment
{
public:
    platform::WindowHandle desktopWindow() override { return 1; }
    IScreenGrabber *createGrabber(const GrabberSpec &) override { return new CounterGrabber; }
    bool isDuplicationAvailable() override { return false; }
    bool isVirtualDisplayOpen() override { return false; }
    bool captureFailedBefore() override { return false; }
    void noteCaptureFailed() override {}
    IScreenEncoder *createHardwareEncoder() override { return nullptr; }
    IScreenEncoder *createSoftwareEncoder() override { return new FFEncoder; }
    bool isWindow(platform::WindowHandle) override { return true; }
    bool isWindowShown(platform::WindowHandle) override { return true; }
    QSize windowSize(platform::WindowHandle) override { return QSize(W, H); }
    QSize primaryScreenSize() override { return QSize(W, H); }
    QRect desktopArea() override { return QRect(0, 0, W, H); }
    QString processName(platform::WindowHandle) override { return QString(); }
    platform::WindowHandle findSlideShowWindow() override { return 0; }
    void createVirtualMonitor() override {}
    void destroyVirtualMonitor() override {}
    void setVirtualMonitorResolution(int, int) override {}
    void cancelVirtualMonitorWait() override {}
};

// Gets the counter back from a decoded picture by looking at one pixel in the middle of each
// block, where the blur that lossy coding leaves at block edges matters least.
int readCounter(const QImage &image)
{
    // The result -1 matches no painted or captured counter, so callers can look it up without a
    // check of their own.
    if (image.width() < Bits * Block || image.height() < Block)
        return -1;
    // Block size in the decoded picture, which may be scaled. At 1920x1080 it is 32 and the
    // samples are at x = 16, 48, 80; at 1280x720 it is 21 and they are at x = 10, 31, 52.
    const int sx = image.width() * Block / W, sy = image.height() * Block / H;
    int n = 0;
    for (int b = 0; b < Bits; ++b) {
        const QRgb p = image.pixel(b * sx + sx / 2, sy / 2);
        // Halfway between black and white, so coding noise on either does not flip a bit.
        if (qGray(p) > 128)
            n |= 1 << b;
    }
    return n;
}

// User plus system time of all threads of this process, so the simulator's decoder is in it. Only
// differences between two calls are of use.
double cpuSeconds()
{
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// CLOCK_MONOTONIC is one clock for all processes of the machine, so the content child's paint
// times can be subtracted from decode times taken here.
qint64 monoUs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// Returns median, 95th percentile and count. It sorts its own copy and takes the element at the
// index rounded down, without interpolation: of 10 values the median is index 4 and p95 index 8.
// An empty list gives three zeros, so callers look at the count to tell it from real zeros.
std::vector<double> percentiles(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const auto pct = [&](double p) { return v.empty() ? 0.0 : v[size_t(p * double(v.size() - 1))]; };
    return {pct(0.5), pct(0.95), double(v.size())};
}

// The real screen: moving content and the counter; each painted counter goes to
// stdout with its monotonic time.
class CounterContent : public QWidget
{
public:
    // Needs fps of at least 1, since it divides by it; main sees to that.
    explicit CounterContent(int fps)
    {
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        // Qt then leaves out clearing the background, which is sound because paintEvent fills the
        // whole widget each time.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setGeometry(0, 0, W, H);
        // Exactly fps pictures a second, each on its own time (a coarse repeating timer
        // of 1000 / fps ms runs a few per cent fast or slow).
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        // Origin of the whole schedule: each due time is counted from here, not from the picture
        // before.
        m_start = monoUs();
        connect(&m_timer, &QTimer::timeout, this, [this, fps] {
            ++m_n;
            // Unlike update(), repaint() paints before it returns, so the time read next belongs
            // to this counter and not to an earlier picture.
            repaint();
            const qint64 now = monoUs();
            // One line per picture, counter then microseconds, as Timeline::readFrom splits it.
            std::printf("%d %lld\n", m_n, now);
            // Standard output is a pipe here and would be buffered in large blocks. Without the
            // flush the parent would learn of a counter long after the picture was decoded.
            std::fflush(stdout);
            // Computed from m_start, so a late picture does not delay the ones after it. At 30 fps
            // the picture after m_n = 1 is due 66666 us after the start.
            const qint64 due = m_start + qint64(m_n + 1) * 1000000 / fps;
            // Rounded up to whole milliseconds so the timer does not fire early: 20300 us left
            // gives 21 ms. When the due time has passed the wait is 0 and the content catches up.
            m_timer.start(int(std::max<qint64>(0, (due - now + 999) / 1000)));
        });
        m_timer.start(1000 / fps);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        QLinearGradient g(QPointF((m_n * 7) % W, 0), QPointF((m_n * 7) % W + 600, 300));
        g.setSpread(QGradient::ReflectSpread);
        g.setColorAt(0, QColor(20, 40, 90));
        g.setColorAt(1, QColor(200, 120, 40));
        p.fillRect(rect(), g);
        // These rectangles stay at y = 200 or below, clear of the counter row, which ends at y =
        // 32.
        for (int i = 0; i < 8; ++i)
            p.fillRect((m_n * (5 + i) + i * 200) % (W - 200), 200 + (m_n * 3 + i * 90) % (H - 350), 200, 150,
                       QColor::fromHsv((i * 40 + m_n) % 360, 200, 230));
        // Painted last so that the gradient does not cover it, in the same bit order as
        // CounterGrabber: lowest bit at the left.
        for (int b = 0; b < Bits; ++b)
            p.fillRect(b * Block, 0, Block, Block, (m_n >> b) & 1 ? Qt::white : Qt::black);
    }

private:
    QTimer m_timer;
    qint64 m_start = 0;
    int m_n = 0;
};

// Counter from the luma plane of a decoded picture.
int readCounterLuma(const AVFrame *f)
{
    // As in readCounter, -1 for a picture too small to hold the row.
    if (f->width < Bits * Block || f->height < Block)
        return -1;
    const int sx = f->width * Block / W, sy = f->height * Block / H;
    int n = 0;
    for (int b = 0; b < Bits; ++b) {
        // Rows are linesize bytes apart, which can be more than the width because of padding.
        // Limited-range luma puts black near 16 and white near 235, so 128 parts them well.
        if (f->data[0][size_t(sy / 2) * size_t(f->linesize[0]) + size_t(b * sx + sx / 2)] > 128)
            n |= 1 << b;
    }
    return n;
}


// Per-stage times of each picture on the real path, keyed by the counter the
// picture shows: the pipeline's own grabber, encoder and socket sink, each behind a
// stand-in that notes the time around the call.
struct StageTimes
{
    // Points in time from monoUs(), except conversionUs, which is a duration. A sendEnd of 0 means
    // the packet has not been stamped as sent yet.
    qint64 grabStart = 0, grabEnd = 0, encodeStart = 0, encodeEnd = 0, conversionUs = 0, sendEnd = 0;
};

// Collects one picture's times as it passes the chain: TimedGrabber leaves the grab times,
// TimedEncoder copies them into a record under the picture's counter, TimedSink adds the end of
// sending, and noteStages takes the record out again once the picture is decoded.
struct StageClock
{
    // Guards current, frames and stages, as decoding is reported from another thread than the
    // pipeline's.
    QMutex mutex;
    qint64 grabStart = 0, grabEnd = 0; // of the last grab (pipeline thread only)
    // How TimedSink knows which record a packet belongs to, since the packet itself does not show
    // its counter. It is -1 when no counter could be read.
    int current = -1;                  // counter of the picture being encoded and sent
    QHash<int, StageTimes> frames;
    // Per decoded picture: tick wait, capture, conversion, encode, send, receive+decode (ms).
    std::vector<double> stages[6];
    // Drops the samples of the warm-up but keeps frames, so pictures under way at this moment
    // still find their record when they are decoded.
    void reset()
    {
        QMutexLocker lock(&mutex);
        for (auto &s : stages)
            s.clear();
    }
};

// Reads the captured picture before encoding. It takes rows of W pixels of four bytes for granted
// and checks nothing, so the caller has to make sure of the width. Averaging the three colour
// bytes makes their order irrelevant.
int readCounterBgra(const unsigned char *bgra)
{
    int n = 0;
    for (int b = 0; b < Bits; ++b) {
        const unsigned char *p = bgra + (size_t(Block / 2) * W + size_t(b * Block + Block / 2)) * 4;
        if ((p[0] + p[1] + p[2]) / 3 > 128)
            n |= 1 << b;
    }
    return n;
}

// Notes when the wrapped grabber's grab() began and ended. The counter is not known at this point,
// so the times wait in the clock until the encoder reads it from the picture.
class TimedGrabber : public IScreenGrabber
{
public:
    // Takes ownership of inner; the clock is only borrowed and must outlive the grabber.
    TimedGrabber(IScreenGrabber *inner, StageClock *clock) : m_inner(inner), m_clock(clock) {}
    unsigned char *grab() override
    {
        const qint64 start = monoUs();
        unsigned char *picture = m_inner->grab();
        // Written without the mutex: only the pipeline thread touches these two, here and in
        // TimedEncoder::EncodeChanged.
        m_clock->grabStart = start;
        m_clock->grabEnd = monoUs();
        return picture;
    }
    unsigned char *getBuffer() override { return m_inner->getBuffer(); }
    int getBufferSize() override { return m_inner->getBufferSize(); }
    void setCaptureCursor(bool capture) override { m_inner->setCaptureCursor(capture); }
    // Has to be passed on: reporting everything() here would make the encoder convert the whole
    // picture each time and spoil the conversion figure.
    FrameChange lastChange() const override { return m_inner->lastChange(); }

private:
    std::unique_ptr<IScreenGrabber> m_inner;
    StageClock *m_clock;
};

// FFEncoder with a clock around it. It is also where a picture gets its identity, because the raw
// pixels with the counter are at hand here.
class TimedEncoder : public IScreenEncoder
{
public:
    explicit TimedEncoder(StageClock *clock) : m_clock(clock) {}
    int Init(int w, int h, int q, int fps, int bitrate, int maxW, int maxH) override
    {
        return m_inner.Init(w, h, q, fps, bitrate, maxW, maxH);
    }
    int GetHeader(unsigned char *buffer, int *length) override { return m_inner.GetHeader(buffer, length); }
    int Encode(const unsigned char *image, unsigned char *output, int *outLength, int keyFrame) override
    {
        // Goes through EncodeChanged so that a full encode is timed and recorded in the same way.
        return EncodeChanged(image, FrameChange::everything(), output, outLength, keyFrame);
    }
    int EncodeChanged(const unsigned char *image, const FrameChange &change, unsigned char *output,
                      int *outLength, int keyFrame) override
    {
        StageTimes t;
        // Copied now, because the next grab overwrites them in the clock.
        t.grabStart = m_clock->grabStart;
        t.grabEnd = m_clock->grabEnd;
        t.encodeStart = monoUs();
        const int rc = m_inner.EncodeChanged(image, change, output, outLength, keyFrame);
        // Taken before the counter is read, so that reading is not charged to the encoder.
        t.encodeEnd = monoUs();
        t.conversionUs = m_inner.lastConversionUs();
        // A missing picture or another width gives -1, as readCounterBgra would look in the wrong
        // places or at no picture at all.
        const int n = image && m_inner.GetWidth() == W ? readCounterBgra(image) : -1;
        // Locked only after the encoding, so the decoding side never waits for an encoder run.
        QMutexLocker lock(&m_clock->mutex);
        m_clock->current = n;
        // A second encode of the same counter replaces the earlier record, including its sendEnd,
        // which starts at 0 again.
        m_clock->frames.insert(n, t);
        return rc;
    }
    int GetWidth() override { return m_inner.GetWidth(); }
    int GetHeight() override { return m_inner.GetHeight(); }
    int GetEncodeWidth() override { return m_inner.GetEncodeWidth(); }
    int GetEncodeHeight() override { return m_inner.GetEncodeHeight(); }
    int Close() override { return m_inner.Close(); }

private:
    FFEncoder m_inner;
    StageClock *m_clock;
};

// The pipeline's socket sink, noting when the push of a picture returned.
class TimedSink : public IFrameSink
{
public:
    TimedSink(quint16 port, StageClock *clock)
        : m_inner(QStringLiteral("127.0.0.1"), port, [] { return false; }), m_clock(clock)
    {
    }
    bool open() override { return m_inner.open(); }
    void close() override { m_inner.close(); }
    Push push(const unsigned char *data, int length, quint16 type) override
    {
        // Outside the lock, as the socket may block and the decoding side needs the mutex
        // meanwhile.
        const Push pushed = m_inner.push(data, length, type);
        // Configuration packets carry no picture, so they must not stamp the record of the one
        // before.
        if (type != STREAM_TYPE_CONFIG) {
            QMutexLocker lock(&m_clock->mutex);
            const auto it = m_clock->frames.find(m_clock->current);
            // The record can be gone already when the picture was decoded first; it is not made
            // anew.
            if (it != m_clock->frames.end())
                it->sendEnd = monoUs();
        }
        return pushed;
    }

private:
    SocketFrameSink m_inner;
    StageClock *m_clock;
};

// The machine's own environment, with the change-driven grabber and the software
// encoder timed. The pipeline's chooseGrabber puts its first-picture wrapper around
// the timed grabber as it does around the machine's own, so the pictures pass the
// chain of a real cast and only what changed is converted.
class TimedEnvironment : public IPipelineEnvironment
{
public:
    explicit TimedEnvironment(StageClock *clock) : m_clock(clock) {}
    platform::WindowHandle desktopWindow() override { return m_env->desktopWindow(); }
    IScreenGrabber *createGrabber(const GrabberSpec &spec) override
    {
        IScreenGrabber *g = m_env->createGrabber(spec);
        // Only the change-driven grabber is timed. Other kinds, and null for a grabber that could
        // not be made, go back as they came.
        return g && spec.kind == CaptureBackend::ChangeDriven ? new TimedGrabber(g, m_clock) : g;
    }
    bool isDuplicationAvailable() override { return m_env->isDuplicationAvailable(); }
    bool screenOnlyThroughPortal() override { return m_env->screenOnlyThroughPortal(); }
    bool isVirtualDisplayOpen() override { return m_env->isVirtualDisplayOpen(); }
    bool captureFailedBefore() override { return m_env->captureFailedBefore(); }
    void noteCaptureFailed() override { m_env->noteCaptureFailed(); }
    // Keeps the pipeline on the software encoder, the one that is timed, even on a machine that
    // has a hardware encoder.
    IScreenEncoder *createHardwareEncoder() override { return nullptr; }
    IScreenEncoder *createSoftwareEncoder() override { return new TimedEncoder(m_clock); }
    bool isWindow(platform::WindowHandle w) override { return m_env->isWindow(w); }
    bool isWindowShown(platform::WindowHandle w) override { return m_env->isWindowShown(w); }
    QSize windowSize(platform::WindowHandle w) override { return m_env->windowSize(w); }
    QSize primaryScreenSize() override { return m_env->primaryScreenSize(); }
    QRect desktopArea() override { return m_env->desktopArea(); }
    QString processName(platform::WindowHandle w) override { return m_env->processName(w); }
    platform::WindowHandle findSlideShowWindow() override { return m_env->findSlideShowWindow(); }
    void createVirtualMonitor() override { m_env->createVirtualMonitor(); }
    void destroyVirtualMonitor() override { m_env->destroyVirtualMonitor(); }
    void setVirtualMonitorResolution(int w, int h) override { m_env->setVirtualMonitorResolution(w, h); }
    void cancelVirtualMonitorWait() override { m_env->cancelVirtualMonitorWait(); }

private:
    // The shared instance, not owned here.
    IPipelineEnvironment *m_env = DefaultPipelineEnvironment::instance();
    StageClock *m_clock;
};

// Where the time of one decoded picture went.
void noteStages(StageClock *clock, int n, qint64 painted, qint64 decoded)
{
    QMutexLocker lock(&clock->mutex);
    const auto it = clock->frames.find(n);
    if (it == clock->frames.end())
        return;
    const StageTimes t = it.value();
    // Removed before the checks below, so a record is used at most once even when it gives no
    // sample.
    clock->frames.erase(it);
    // Left out when the picture was decoded before its send was stamped, or when the grab ended
    // before the child noted the paint time; either would give a negative or meaningless stage.
    if (!t.sendEnd || t.grabEnd < painted)
        return;
    // A grab that began before the painting counts only from the painting on. Painted at 1000 and
    // grabbed from 4000 to 9000 us gives 3000 of waiting and 5000 of capture; painted at 6000 it
    // gives 0 and 3000.
    const qint64 ready = std::max(t.grabStart, painted);
    // Together these make up decoded - painted, less the gap between grabEnd and encodeStart,
    // which belongs to no stage.
    const double v[6] = {double(ready - painted), double(t.grabEnd - ready), double(t.conversionUs),
                         double(t.encodeEnd - t.encodeStart - t.conversionUs), double(t.sendEnd - t.encodeEnd),
                         double(decoded - t.sendEnd)};
    for (int i = 0; i < 6; ++i)
        clock->stages[i].push_back(v[i] / 1000.0);
}

void printStages(StageClock &clock)
{
    // Same order as the values in noteStages.
    static const char *names[6] = {"wait for the pass (paint to grab)", "capture (damage, read, copy)",
                                   "conversion to I420", "encode (x264)", "framing and socket",
                                   "simulator receive and decode"};
    QMutexLocker lock(&clock.mutex);
    std::printf("  where ours spends it, per picture (median / p95 ms):\n");
    for (int i = 0; i < 6; ++i) {
        const std::vector<double> p = percentiles(clock.stages[i]);
        std::printf("    %-36s %6.1f / %6.1f\n", names[i], p[0], p[1]);
    }
}

// Painted counters from the content child, and their latencies once decoded.
struct Timeline
{
    // Guards all members below: the main thread adds painted counters while a decoding thread
    // looks them up. Where both are held, this one is taken before the StageClock's, and that
    // order has to stay.
    QMutex mutex;
    // Counter to paint time in us, by the child's monotonic clock.
    QHash<int, qint64> painted;
    std::vector<double> latencies;
    StageClock *stages = nullptr; // while ours runs
    // Called from the decoding thread of either side. Only the first decoding of a counter counts,
    // so pictures sent again while the screen stood still do not add ever longer latencies. A
    // counter whose line has not been read yet gives no sample.
    void decoded(int n, qint64 now)
    {
        QMutexLocker lock(&mutex);
        const auto it = painted.find(n);
        if (it != painted.end()) {
            latencies.push_back(double(now - it.value()) / 1000.0);
            // Runs under this object's mutex, so once stages is set to null under that mutex no
            // thread is still using the clock.
            if (stages)
                noteStages(stages, n, it.value(), now);
            painted.erase(it);
        }
    }
    int paintedSinceReset = 0;
    void readFrom(QProcess &content)
    {
        // Only whole lines are taken; the start of an unfinished one stays in the process's buffer
        // for the next call.
        while (content.canReadLine()) {
            const QList<QByteArray> parts = content.readLine().trimmed().split(' ');
            if (parts.size() == 2) {
                QMutexLocker lock(&mutex);
                painted.insert(parts[0].toInt(), parts[1].toLongLong());
                ++paintedSinceReset;
            }
        }
    }
    // Leaves painted alone, so a picture painted before the reset and decoded after it is still
    // measured.
    void reset()
    {
        QMutexLocker lock(&mutex);
        latencies.clear();
        paintedSinceReset = 0;
    }
};

// Decodes the Annex-B stream ffmpeg writes to our socket.
void decodeFfmpegStream(int listenFd, Timeline *timeline, std::atomic<bool> *stop)
{
    // Waits for ffmpeg to connect. If it never does, runFfmpeg's shutdown of the listening socket
    // makes this fail and the thread ends.
    const int fd = ::accept(listenFd, nullptr, nullptr);
    if (fd < 0)
        return;
    const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    // TCP delivers bytes without regard to picture borders, so a parser has to put the packets
    // together.
    AVCodecParserContext *parser = av_parser_init(AV_CODEC_ID_H264);
    AVCodecContext *ctx = avcodec_alloc_context3(codec);
    // Asks the decoder not to hold pictures back, which would count as latency of ffmpeg.
    ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
    avcodec_open2(ctx, codec, nullptr);
    AVPacket *pkt = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    std::vector<uint8_t> buf(1 << 16);
    while (!stop->load()) {
        const ssize_t got = ::recv(fd, buf.data(), buf.size(), 0);
        // 0 when ffmpeg closes the connection, negative on an error; both end the decoding.
        if (got <= 0)
            break;
        const uint8_t *data = buf.data();
        int left = int(got);
        // One read can hold the end of one picture and the start of others, so the parser is
        // called until all bytes are used.
        while (left > 0) {
            uint8_t *out = nullptr;
            int outSize = 0;
            const int used = av_parser_parse2(parser, ctx, &out, &outSize, data, left, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
            data += used;
            left -= used;
            // No complete packet yet: the parser keeps what it was given and goes on with the next
            // bytes.
            if (outSize == 0)
                continue;
            pkt->data = out;
            pkt->size = outSize;
            if (avcodec_send_packet(ctx, pkt) < 0)
                continue;
            // A packet can yield no picture or several, so the decoder is emptied each time.
            while (avcodec_receive_frame(ctx, frame) == 0)
                timeline->decoded(readCounterLuma(frame), monoUs());
        }
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    av_parser_close(parser);
    ::close(fd);
}

void printLatency(const char *label, const std::vector<double> &lat)
{
    const std::vector<double> p = percentiles(lat);
    std::printf("  %-34s median %6.1f ms, p95 %6.1f ms (%d frames)\n", label, p[0], p[1], int(p[2]));
}

// The real path, both ways, ours and ffmpeg taking turns round by round so that a
// change in the machine's load hits both. Returns 0 on success.
int runReal(QApplication &app, int seconds, int fps, int rounds)
{
    std::printf("\nreal screen: private Xvfb %dx%d, %d fps, %d s per side, %d rounds\n", W, H, fps, seconds, rounds);
    QProcess content;
    // Only stderr is passed through; stdout stays readable here, as it carries the painted
    // counters.
    content.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    content.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--content"), QString::number(fps)});
    if (!content.waitForStarted(5000)) {
        std::fprintf(stderr, "content did not start\n");
        return 1;
    }
    Timeline timeline;
    // Waits while it keeps reading the child's lines and running Qt events. A plain sleep would
    // leave timeline.painted empty and no decoded picture would find its paint time.
    const auto spin = [&](int ms) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            content.waitForReadyRead(10);
            timeline.readFrom(content);
            app.processEvents();
        }
    };
    // Lets the child start and show its window before anything is captured.
    spin(1500);

    QThread simThread;
    simThread.start();
    // Without a parent, as an object with one cannot be moved to another thread. It is deleted in
    // its own thread at the end.
    auto *sim = new receiversim::ReceiverSim;
    sim->moveToThread(&simThread);
    sim->setPorts(receiversim::SimPorts::ephemeral());
    if (!sim->start(QHostAddress::LocalHost))
        return 1;
    // A direct connection runs this in the thread that emits the signal, so no time in an event
    // queue is added. The timeline must outlive the simulator for that reason.
    QObject::connect(sim, &receiversim::ReceiverSim::pictureDecoded, sim,
                     [&timeline](const QImage &picture) { timeline.decoded(readCounter(picture), monoUs()); },
                     Qt::DirectConnection);
    // After start(), when the simulator's ports are known.
    socketPortTool::getInstance()->pausePortJson(QJsonDocument(QJsonObject{
        {"hasChanged", true}, {"ports", QJsonObject{{"51030", sim->boundPorts().frames}}}}).toJson());

    // Ours: the machine's own pipeline environment (X11 change-driven capture).
    const auto runOurs = [&](double *contentFps, StageClock &clock) {
        std::vector<double> ours;
        // Declared before the pipeline, so it is destroyed after it.
        TimedEnvironment env(&clock);
        desktop_namager pipeline(QStringLiteral("127.0.0.1"), &env);
        pipeline.setFrameSink(std::make_unique<TimedSink>(quint16(sim->boundPorts().frames), &clock));
        pipeline.setCaptureCursor(true);
        pipeline.updateCastingParams(W, H, fps, 0);
        {
            QMutexLocker lock(&timeline.mutex);
            timeline.stages = &clock;
        }
        pipeline.startMirror();
        // Encoder start and first key frame go into this time and are dropped by the two resets.
        spin(2000);
        timeline.reset();
        clock.reset();
        spin(seconds * 1000);
        {
            // Copying the latencies and detaching the clock under one lock ends both sets of
            // samples at the same picture.
            QMutexLocker lock(&timeline.mutex);
            timeline.stages = nullptr;
            ours = timeline.latencies;
            *contentFps = timeline.paintedSinceReset / double(seconds);
        }
        pipeline.stopMirror();
        return ours;
    };

    // ffmpeg: x11grab into libx264, Annex B over TCP to us.
    const auto runFfmpeg = [&](bool *ok) {
        std::vector<double> ff;
        *ok = false;
        const int listenFd = ::socket(AF_INET, SOCK_STREAM, 0);
        // The port stays 0, so the system picks a free one; getsockname below reads it back for
        // ffmpeg's address.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(listenFd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(listenFd, 1) != 0
            || ::getsockname(listenFd, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
            ::close(listenFd);
            return ff;
        }
        *ok = true;
        std::atomic<bool> stop{false};
        timeline.reset();
        // The socket is listening already, so it does not matter whether the thread or ffmpeg is
        // ready first.
        std::thread reader(decodeFfmpegStream, listenFd, &timeline, &stop);
        QProcess ffmpeg;
        ffmpeg.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {"-hide_banner", "-loglevel", "error", "-nostdin", "-f", "x11grab", "-framerate",
                      QString::number(fps), "-video_size", QStringLiteral("%1x%2").arg(W).arg(H), "-i",
                      QString::fromLocal8Bit(qgetenv("DISPLAY")), "-c:v", "libx264", "-preset", "superfast", "-tune",
                      "zerolatency", "-pix_fmt", "yuv420p", "-f", "h264",
                      QStringLiteral("tcp://127.0.0.1:%1").arg(ntohs(addr.sin_port))});
        if (ffmpeg.waitForStarted(5000)) {
            spin(2000);
            timeline.reset();
            spin(seconds * 1000);
            // Released at the end of this block. Held any longer, it would stop the reader in
            // Timeline::decoded and the join below would never return.
            QMutexLocker lock(&timeline.mutex);
            ff = timeline.latencies;
        }
        ffmpeg.terminate();
        if (!ffmpeg.waitForFinished(5000))
            ffmpeg.kill();
        // The order matters: the flag and the shutdown release a reader still waiting for a
        // connection, and only then can it be joined. The listening socket is closed after that,
        // when no thread uses it.
        stop = true;
        ::shutdown(listenFd, SHUT_RDWR);
        reader.join();
        ::close(listenFd);
        return ff;
    };

    std::vector<double> oursMedian, oursP95, ffMedian, ffP95;
    int rc = 0;
    for (int round = 0; round < rounds && rc == 0; ++round) {
        std::printf("  round %d, load %s\n", round + 1, bench::loadAverage().constData());
        double contentFps = 0;
        // New for each round, and it outlives the pipeline inside runOurs that writes to it.
        StageClock clock;
        const std::vector<double> ours = runOurs(&contentFps, clock);
        bool ffOk = false;
        const std::vector<double> ff = runFfmpeg(&ffOk);
        if (!ffOk)
            rc = 1;
        std::printf("  content painted %.1f pictures a second\n", contentFps);
        printLatency("ours (X11 grabber, pipeline):", ours);
        printStages(clock);
        printLatency("ffmpeg x11grab + libx264:", ff);
        const std::vector<double> o = percentiles(ours), f = percentiles(ff);
        // A round counts only when both sides have samples, so the four lists stay equally long
        // and compare the same rounds.
        if (o[2] > 0 && f[2] > 0) {
            oursMedian.push_back(o[0]);
            oursP95.push_back(o[1]);
            ffMedian.push_back(f[0]);
            ffP95.push_back(f[1]);
        }
    }
    sim->stop();
    // The blocking call needs the simulator thread's event loop, so it comes before quit(). Once
    // it returns, no callback can reach the timeline any more.
    QMetaObject::invokeMethod(sim, [sim] { delete sim; }, Qt::BlockingQueuedConnection);
    simThread.quit();
    simThread.wait();
    content.terminate();
    if (!content.waitForFinished(5000))
        content.kill();

    std::printf("  latency over the rounds (ms; each round's median and p95):\n");
    bench::printSpread("ours median", oursMedian, 1);
    bench::printSpread("ours p95", oursP95, 1);
    bench::printSpread("ffmpeg median", ffMedian, 1);
    bench::printSpread("ffmpeg p95", ffP95, 1);
    // Keeps an empty list or a zero median out of the division.
    if (!oursMedian.empty() && bench::median(ffMedian) > 0 && bench::median(ffP95) > 0)
        std::printf("  ratio ours/ffmpeg of the round medians: median %.2f, p95 %.2f\n",
                    bench::median(oursMedian) / bench::median(ffMedian), bench::median(oursP95) / bench::median(ffP95));
    return rc;
}
} // namespace

int main(int argc, char **argv)
{
    // Handled before a server is made, as the child has to draw on the display it inherits from
    // the parent.
    if (argc > 2 && std::strcmp(argv[1], "--content") == 0) {
        QApplication app(argc, argv);
        CounterContent content(std::max(1, atoi(argv[2])));
        content.show();
        return app.exec();
    }
    const int seconds = argc > 1 ? atoi(argv[1]) : 30;
    const int fps = argc > 2 ? atoi(argv[2]) : 30;
    const bool realOnly = argc > 3 && std::strcmp(argv[3], "real") == 0;
    const int rounds = argc > 4 ? std::max(1, atoi(argv[4])) : 3;
    // The real path needs its own screen; the synthetic one does not mind it.
    PrivateXServer server(QSize(W, H));
    bench::PipelineHome home;
    // Connects to the display named in the environment, so it comes after the server.
    QApplication app(argc, argv);
    bench::PipelineHome::setFps(fps);
    // Before any grab or decoding, as both read it.
    g_clock.start();
    if (realOnly)
        return server.isPrivate() ? runReal(app, seconds, fps, rounds) : 1;

    QThread simThread;
    simThread.start();
    auto *sim = new receiversim::ReceiverSim;
    sim->moveToThread(&simThread);
    sim->setPorts(receiversim::SimPorts::ephemeral());
    if (!sim->start(QHostAddress::LocalHost)) {
        std::fprintf(stderr, "simulator did not start\n");
        return 1;
    }
    QObject::connect(sim, &receiversim::ReceiverSim::pictureDecoded, sim, [](const QImage &picture) {
        // Read before the counter is looked up and the lock is waited for, so neither adds to the
        // latency.
        const qint64 now = g_clock.nsecsElapsed() / 1000;
        const int n = readCounter(picture);
        QMutexLocker lock(&g_mutex);
        const auto it = g_captured.find(n);
        if (it != g_captured.end()) {
            g_latencies.push_back((now - it.value()) / 1000.0);
            g_captured.erase(it);
        }
    }, Qt::DirectConnection);
    const QJsonObject table{{"hasChanged", true}, {"ports", QJsonObject{{"51030", sim->boundPorts().frames}}}};
    socketPortTool::getInstance()->pausePortJson(QJsonDocument(table).toJson());

    BenchEnvironment env;
    desktop_namager pipeline(QStringLiteral("127.0.0.1"), &env);
    // The handle that BenchEnvironment::desktopWindow() returns.
    pipeline.setTargetWindow(1);
    const double cpu0 = cpuSeconds();
    pipeline.startMirror();
    QThread::sleep(2); // warm-up: encoder start, first key frame
    // Frames, CPU time and latencies are all counted from here on; what the warm-up produced is
    // subtracted or cleared.
    const int frames0 = pipeline.framesSent();
    const double cpu1 = cpuSeconds();
    QElapsedTimer run;
    run.start();
    {
        QMutexLocker lock(&g_mutex);
        g_latencies.clear();
    }
    QThread::sleep(ulong(seconds));
    const int frames = pipeline.framesSent() - frames0;
    const double elapsed = run.elapsed() / 1000.0;
    // CounterGrabber draws its pictures in this process, so their cost is in this figure as well.
    const double cpu = cpuSeconds() - cpu1;
    pipeline.stopMirror();
    Q_UNUSED(cpu0);

    std::vector<double> lat;
    {
        QMutexLocker lock(&g_mutex);
        lat = g_latencies;
    }
    std::sort(lat.begin(), lat.end());
    // The same rule as in percentiles(): index rounded down, 0 for an empty list.
    const auto pct = [&](double p) { return lat.empty() ? 0.0 : lat[size_t(p * (lat.size() - 1))]; };
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    std::printf("synthetic picture: %dx%d, requested %d fps, %d s\n", W, H, fps, seconds);
    std::printf("  frames sent %d, sustained %.1f fps, decoded with counter %zu\n", frames, frames / elapsed,
                lat.size());
    std::printf("  capture-to-decoded latency: median %.1f ms, p95 %.1f ms\n", pct(0.5), pct(0.95));
    std::printf("  CPU per frame (encoder + simulator decoder, one process): %.1f ms\n",
                frames ? cpu * 1000 / frames : 0.0);
    // Linux gives ru_maxrss in KiB. It is the peak of the process so far, read before the second
    // pipeline starts.
    std::printf("  peak RSS %ld MiB\n", u.ru_maxrss / 1024);

    {
        // The same pipeline into a recorder that only counts: capture and encoding
        // without socket and decoder.
        const int recorded = qMin(seconds, 10);
        auto sink = std::make_unique<RecordingFrameSink>(true, false);
        // Gets a grabber of its own from the shared environment, so its counter begins at 1 again.
        desktop_namager alone(QStringLiteral("127.0.0.1"), &env);
        alone.setFrameSink(std::move(sink));
        alone.setTargetWindow(1);
        alone.startMirror();
        QThread::sleep(2);
        const int f0 = alone.framesSent();
        const double c0 = cpuSeconds();
        QElapsedTimer t;
        t.start();
        QThread::sleep(ulong(recorded));
        const int n = alone.framesSent() - f0;
        // The simulator gets no pictures now, so the difference from the figure above is roughly
        // what socket and decoding cost.
        const double c = cpuSeconds() - c0;
        const double e = t.elapsed() / 1000.0;
        alone.stopMirror();
        std::printf("  pipeline alone, into a recorder for %d s: %.1f fps, CPU per frame %.1f ms\n", recorded,
                    n / e, n ? c * 1000 / n : 0.0);
    }

    // This simulator is gone before runReal starts its own.
    sim->stop();
    QMetaObject::invokeMethod(sim, [sim] { delete sim; }, Qt::BlockingQueuedConnection);
    simThread.quit();
    simThread.wait();
    // The synthetic figures stand on their own, so a missing Xvfb is no failure here, unlike with
    // "real", where nothing would have been measured.
    if (!server.isPrivate()) {
        std::fprintf(stderr, "no Xvfb: the real path is left out\n");
        return 0;
    }
    return runReal(app, seconds, fps, rounds);
}
