// Capture plus H.264 encode of a 1920x1080 screen at equal work, ours against
// ffmpeg's x11grab + libx264 (superfast, zerolatency) on the same private Xvfb:
// the same paced frame rate, the same content, the same bit-rate settings (ours'
// bit rate, peak rate and buffer are handed to ffmpeg). Ours is the chain of a real
// cast: desktop_namager with the machine's own pipeline environment (only its
// software encoder, FFEncoder, also adds up its conversion time), so the grabber
// comes from chooseGrabber (change-driven X11 capture behind its first-picture
// wrapper), the encoder converts only what the grabber's lastChange() names, and the
// packets go into a sink that only counts them instead of the receiver's socket.
// Reported: CPU time per frame (user + system; ours from getrusage of this process,
// the pipeline's threads and the encoder's, ffmpeg's from the rusage of the finished
// child), and of ours the part its encoder spent converting to I420, for two
// workloads:
//   desktop  a window of scrolling text and a moving pointer over a still desktop
//   motion   full-screen motion
// Ours and ffmpeg take turns, round by round; each workload prints every round,
// then median and range over the rounds of both sides and of their ratio.
//
//   bench_capture_encode [seconds=10] [fps=25] [rounds=3]
//
// The content is painted by a child process (this program with --content), so its
// painting counts for neither side. Needs Xvfb and ffmpeg on PATH. Not a test.
#include "sender/capture/privatexserver.h"
#include "support/rounds.h"
#include "sender/defaultpipelineenvironment.h"
#include "sender/desktop_namager.h"
#include "sender/encoder/ffencoder.h"
#include "sender/encoder/qsvencoder.h"
#include "sender/recordingframesink.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPaintEvent>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <sched.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <x264.h>
}

namespace {

const int kWidth = 1920;
const int kHeight = 1080;

// ---------------------------------------------------------------- content (child)

// Full-screen motion: scrolling gradient, bouncing blocks, text.
class MotionContent : public QWidget
{
public:
    MotionContent()
    {
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setGeometry(0, 0, kWidth, kHeight);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            ++m_tick;
            update();
        });
        m_timer.start(40);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        QLinearGradient g(QPointF((m_tick * 7) % kWidth, 0), QPointF((m_tick * 7) % kWidth + 600, 300));
        g.setSpread(QGradient::ReflectSpread);
        g.setColorAt(0, QColor(20, 40, 90));
        g.setColorAt(1, QColor(200, 120, 40));
        p.fillRect(rect(), g);
        for (int i = 0; i < 12; ++i) {
            const int x = (m_tick * (5 + i) + i * 150) % (kWidth - 200);
            const int y = (m_tick * (3 + i % 4) + i * 80) % (kHeight - 150);
            p.fillRect(x, y, 200, 150, QColor::fromHsv((i * 30 + m_tick) % 360, 200, 230));
        }
        p.setPen(Qt::white);
        QFont f = font();
        f.setPixelSize(28);
        p.setFont(f);
        for (int row = 0; row < 10; ++row)
            p.drawText(40, 80 + row * 90,
                       QStringLiteral("frame %1 - the quick brown fox jumps over the lazy dog %2").arg(m_tick).arg(row));
    }

private:
    QTimer m_timer;
    int m_tick = 0;
};

// What presentations look like: a still desktop, one document window whose text
// scrolls, and a pointer that moves. Only the document and the pointer change.
class DesktopContent : public QWidget
{
public:
    DesktopContent()
    {
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setGeometry(0, 0, kWidth, kHeight);
        m_display = XOpenDisplay(nullptr);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            ++m_tick;
            update(m_document);
            if (m_display) {
                const double a = m_tick * 0.05;
                XTestFakeMotionEvent(m_display, -1, int(960 + 500 * std::cos(a)), int(540 + 300 * std::sin(a * 1.3)),
                                     CurrentTime);
                XFlush(m_display);
            }
        });
        m_timer.start(40);
    }
    ~DesktopContent() override
    {
        if (m_display)
            XCloseDisplay(m_display);
    }

protected:
    void paintEvent(QPaintEvent *e) override
    {
        QPainter p(this);
        if (e->rect() != m_document) {
            // The desktop: a wallpaper and a few icons, painted once.
            QLinearGradient g(0, 0, kWidth, kHeight);
            g.setColorAt(0, QColor(30, 70, 120));
            g.setColorAt(1, QColor(90, 140, 170));
            p.fillRect(rect(), g);
            for (int i = 0; i < 8; ++i)
                p.fillRect(40, 40 + i * 110, 64, 64, QColor::fromHsv(i * 40, 120, 220));
        }
        // The document: white page, dark text scrolling up two pixels per frame.
        p.setClipRect(m_document);
        p.fillRect(m_document, QColor(250, 250, 250));
        p.fillRect(m_document.left(), m_document.top(), m_document.width(), 36, QColor(220, 224, 232));
        p.setPen(QColor(40, 40, 40));
        QFont f = font();
        f.setPixelSize(20);
        p.setFont(f);
        const int line = 30;
        const int offset = (m_tick * 2) % line;
        const int first = m_tick * 2 / line;
        for (int row = 0; row < m_document.height() / line + 2; ++row) {
            const int y = m_document.top() + 60 + row * line - offset;
            p.drawText(m_document.left() + 30, y,
                       QStringLiteral("%1. Quarterly figures, the plan for the next term and what the team learnt")
                           .arg(first + row));
        }
    }

private:
    QTimer m_timer;
    int m_tick = 0;
    QRect m_document{460, 160, 1000, 760};
    Display *m_display = nullptr;
};

int runContent(int argc, char **argv, const QString &workload)
{
    QApplication app(argc, argv);
    std::unique_ptr<QWidget> w;
    if (workload == QLatin1String("desktop"))
        w.reset(new DesktopContent);
    else
        w.reset(new MotionContent);
    w->show();
    return app.exec();
}

// ---------------------------------------------------------------- measuring

double cpuSeconds(int who)
{
    rusage u;
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct RateSettings
{
    qint64 bitrate = 0, maxrate = 0, bufsize = 0;
};

struct Run
{
    int frames = 0;
    double seconds = 0;
    double cpu = 0; // s, user + system
    double conversionMs = 0; // ours only: the encoder's conversion to I420, all frames
    qint64 bytes = 0;
    bool ok = false;
    double cpuPerFrameMs() const { return frames ? cpu * 1000.0 / frames : 0; }
};

// The rate settings the pipeline's software encoder opens with for this screen: the
// same Init as desktop_namager's (no bit rate asked for, the screen's size as the most).
RateSettings pipelineRates(int fps)
{
    RateSettings rates;
    FFEncoder encoder;
    if (encoder.Init(kWidth, kHeight, 0, fps, 0, kWidth, kHeight) == 0) {
        // libx264 keeps them in kbit/s, as ffmpeg's -b:v, -maxrate and -bufsize end up.
        rates.bitrate = encoder.parameters()->rc.i_bitrate * 1000LL;
        rates.maxrate = encoder.parameters()->rc.i_vbv_max_bitrate * 1000LL;
        rates.bufsize = encoder.parameters()->rc.i_vbv_buffer_size * 1000LL;
    }
    encoder.Close();
    return rates;
}

// The machine's own pipeline environment (X11 change-driven capture, chosen by
// chooseGrabber), whose software encoder also adds up the time its conversion to
// I420 took: the figure the change-driven conversion shortens.
class MachineEnvironment : public DefaultPipelineEnvironment
{
public:
    IScreenEncoder *createSoftwareEncoder() override { return new ConversionTimedEncoder(&conversionUs); }
    std::atomic<qint64> conversionUs{0};

private:
    class ConversionTimedEncoder : public FFEncoder
    {
    public:
        explicit ConversionTimedEncoder(std::atomic<qint64> *total) : m_total(total) {}
        int EncodeChanged(const unsigned char *image, const FrameChange &change, unsigned char *output,
                          int *outLength, int keyFrame) override
        {
            const int rc = FFEncoder::EncodeChanged(image, change, output, outLength, keyFrame);
            *m_total += lastConversionUs();
            return rc;
        }

    private:
        std::atomic<qint64> *m_total;
    };
};

// Ours as a cast of the whole desktop runs it, paced at fps by the pipeline itself,
// from its start to its stop: as ffmpeg's figure, it holds the encoder's opening,
// the first picture and the key frame.
Run runOurs(int seconds)
{
    Run run;
    std::atomic<qint64> bytes{0};
    auto sink = std::make_unique<RecordingFrameSink>(true, false);
    sink->setOnPacket([&bytes](const unsigned char *, int length, quint16) { bytes += length; });
    MachineEnvironment env;
    desktop_namager pipeline(QStringLiteral("127.0.0.1"), &env);
    pipeline.setFrameSink(std::move(sink));
    pipeline.setCaptureCursor(true);
    const double cpu0 = cpuSeconds(RUSAGE_SELF);
    QElapsedTimer wall;
    wall.start();
    pipeline.startMirror();
    QThread::msleep(unsigned(seconds) * 1000);
    pipeline.stopMirror();
    run.seconds = double(wall.nsecsElapsed()) / 1e9;
    run.cpu = cpuSeconds(RUSAGE_SELF) - cpu0;
    run.frames = pipeline.framesSent();
    run.bytes = bytes;
    run.conversionMs = env.conversionUs / 1000.0;
    run.ok = run.frames > 0 && pipeline.error() == 0;
    if (!run.ok)
        std::fprintf(stderr, "the pipeline sent %d frames, error %d\n", run.frames, pipeline.error());
    return run;
}

Run runFfmpeg(int seconds, int fps, const RateSettings &rates)
{
    Run run;
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    const QString display = QString::fromLocal8Bit(qgetenv("DISPLAY"));
    const double cpu0 = cpuSeconds(RUSAGE_CHILDREN);
    QElapsedTimer wall;
    wall.start();
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-hide_banner", "-nostdin", "-f", "x11grab", "-draw_mouse", "1", "-framerate", QString::number(fps),
                  "-video_size", QStringLiteral("%1x%2").arg(kWidth).arg(kHeight), "-i", display, "-c:v", "libx264",
                  "-preset", "superfast", "-tune", "zerolatency", "-b:v", QString::number(rates.bitrate), "-maxrate",
                  QString::number(rates.maxrate), "-bufsize", QString::number(rates.bufsize), "-pix_fmt", "yuv420p",
                  "-f", "h264", "-y", "/dev/null"});
    if (!ffmpeg.waitForStarted(5000)) {
        std::fprintf(stderr, "ffmpeg did not start\n");
        return run;
    }
    QByteArray log;
    bool stopped = false;
    while (ffmpeg.state() != QProcess::NotRunning) {
        ffmpeg.waitForReadyRead(100);
        log += ffmpeg.readAll();
        if (!stopped && wall.elapsed() >= seconds * 1000LL) {
            ffmpeg.terminate(); // ffmpeg ends cleanly on SIGTERM and prints its totals
            stopped = true;
        }
        if (wall.elapsed() > (seconds + 20) * 1000LL)
            ffmpeg.kill();
    }
    log += ffmpeg.readAll();
    run.seconds = double(wall.nsecsElapsed()) / 1e9;
    run.cpu = cpuSeconds(RUSAGE_CHILDREN) - cpu0; // only ffmpeg ended in between
    const QString text = QString::fromLocal8Bit(log);
    QRegularExpressionMatchIterator it =
        QRegularExpression(QStringLiteral("frame=\\s*(\\d+).*?size=\\s*(\\d+)kB")).globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        run.frames = m.captured(1).toInt();
        run.bytes = m.captured(2).toLongLong() * 1024;
    }
    run.ok = run.frames > 0;
    if (!run.ok)
        std::fprintf(stderr, "ffmpeg failed:\n%s\n", log.right(2000).constData());
    return run;
}

void printRun(const char *label, const Run &r)
{
    std::printf("  %-7s %5d frames in %5.1f s = %5.1f fps, %6.2f Mbit/s, CPU %6.2f ms/frame\n", label, r.frames,
                r.seconds, r.frames / r.seconds, r.bytes * 8.0 / r.seconds / 1e6, r.cpuPerFrameMs());
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 2 && std::strcmp(argv[1], "--content") == 0)
        return runContent(argc, argv, QString::fromLatin1(argv[2]));

    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    const int fps = argc > 2 ? std::max(1, atoi(argv[2])) : 25;
    const int rounds = argc > 3 ? std::max(1, atoi(argv[3])) : 3;
    PrivateXServer server(QSize(kWidth, kHeight));
    if (!server.isPrivate()) {
        std::fprintf(stderr, "needs Xvfb\n");
        return 1;
    }
    bench::PipelineHome home;
    QApplication app(argc, argv);
    bench::PipelineHome::setFps(fps);
    IPipelineEnvironment *machine = DefaultPipelineEnvironment::instance();
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    sched_getaffinity(0, sizeof cpus, &cpus);
    std::printf("capture_encode: %dx%d on %s, %d cpus to run on, %d fps, %d s per run, %d rounds, load %s\n", kWidth,
                kHeight, qgetenv("DISPLAY").constData(), CPU_COUNT(&cpus), fps, seconds, rounds,
                bench::loadAverage().constData());
    // What chooseGrabber and the encoder choice will find here: a figure of plain
    // capture or of the hardware encoder would not be the one asked for.
    std::printf("  change-driven capture %s, hardware encoder %s\n",
                machine->isDuplicationAvailable() ? "available" : "NOT available (plain capture)",
                isQsvAvailable() ? "present (ours is not x264)" : "absent (ours is FFEncoder, x264)");
    const RateSettings rates = pipelineRates(fps);
    std::printf("  bit rate %lld, peak %lld, buffer %lld bit (both)\n", rates.bitrate, rates.maxrate, rates.bufsize);

    bool allOk = true;
    for (const char *workload : {"desktop", "motion"}) {
        QProcess content;
        content.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        content.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--content"), QLatin1String(workload)});
        if (!content.waitForStarted(5000)) {
            std::fprintf(stderr, "content did not start\n");
            return 1;
        }
        QThread::sleep(2);
        std::printf("\nworkload %s\n", workload);
        std::vector<double> oursMs, ffMs, ratio, conversionMs;
        // Ours and ffmpeg take turns, so a change in the machine's load hits both.
        for (int round = 0; round < rounds; ++round) {
            std::printf("  round %d, load %s\n", round + 1, bench::loadAverage().constData());
            const Run ours = runOurs(seconds);
            const Run ff = runFfmpeg(seconds, fps, rates);
            printRun("ours", ours);
            if (ours.frames)
                std::printf("          of it conversion to I420 %.2f ms/frame (the encoder's own timer)\n",
                            ours.conversionMs / ours.frames);
            printRun("ffmpeg", ff);
            if (ours.ok && ff.ok) {
                oursMs.push_back(ours.cpuPerFrameMs());
                conversionMs.push_back(ours.conversionMs / ours.frames);
                ffMs.push_back(ff.cpuPerFrameMs());
                ratio.push_back(ff.cpuPerFrameMs() / ours.cpuPerFrameMs());
            } else {
                allOk = false;
            }
        }
        std::printf("  %s, CPU ms per frame:\n", workload);
        bench::printSpread("ours", oursMs, 2);
        bench::printSpread("ours, of it conversion", conversionMs, 2);
        bench::printSpread("ffmpeg", ffMs, 2);
        bench::printSpread("ffmpeg/ours (>1: ours cheaper)", ratio, 2);
        content.terminate();
        if (!content.waitForFinished(5000))
            content.kill();
    }
    return allOk ? 0 : 1;
}
