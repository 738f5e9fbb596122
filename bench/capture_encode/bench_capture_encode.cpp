// Capture plus H.264 encode of a 1920x1080 screen at equal work, ours against
// ffmpeg's x11grab + libx264 (superfast, zerolatency) on the same private Xvfb:
// the same paced frame rate, the same content, the same bit-rate settings (ours'
// bit rate, peak rate and buffer are handed to ffmpeg). Reported: CPU time per
// frame (user + system; ours from getrusage of this process, ffmpeg's from the
// rusage of the finished child) and the ratio both ways, ours also split into
// capture and conversion plus encode, for two workloads:
//   desktop  a window of scrolling text and a moving pointer over a still desktop
//   motion   full-screen motion
//
//   bench_capture_encode [seconds=10] [fps=25] [rounds=2]
//
// The content is painted by a child process (this program with --content), so its
// painting counts for neither side. Needs Xvfb and ffmpeg on PATH. Not a test.
#include "capture/privatexserver.h"
#include "platform/window/windowcatalog.h"
#include "sender/capture/desktop_dxgicapture.h"
#include "sender/encoder/ffencoder.h"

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

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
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

// CPU time of the whole process (the encoder's threads too).
double processCpuSeconds()
{
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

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
    double captureCpu = 0, encodeCpu = 0; // ours only: the stages, one after the other
    qint64 bytes = 0;
    bool ok = false;
    double cpuPerFrameMs() const { return frames ? cpu * 1000.0 / frames : 0; }
};

// Ours as the frame pipeline runs it for the whole desktop: change-driven capture
// with the pointer drawn in, FFEncoder, paced at fps.
Run runOurs(int seconds, int fps, RateSettings *rates)
{
    Run run;
    desktop_dxgicapture grabber(platform::windowCatalog()->desktopWindow(), 1);
    grabber.setCaptureCursor(true);
    FFEncoder encoder;
    if (encoder.Init(kWidth, kHeight, 0, fps, 0, kWidth, kHeight) != 0) {
        std::fprintf(stderr, "encoder did not open\n");
        return run;
    }
    rates->bitrate = encoder.codecContext()->bit_rate;
    rates->maxrate = encoder.codecContext()->rc_max_rate;
    rates->bufsize = encoder.codecContext()->rc_buffer_size;
    std::vector<unsigned char> out(FFEncoder::kDefaultOutputCapacity);
    const qint64 period = 1000 / fps;
    // The first grab of change-driven capture has no picture yet.
    for (int i = 0; i < 50 && !grabber.grab(); ++i)
        QThread::msleep(20);
    const double cpu0 = cpuSeconds(RUSAGE_SELF);
    QElapsedTimer wall;
    wall.start();
    qint64 passStart = -period;
    while (wall.elapsed() < seconds * 1000LL) {
        const qint64 elapsed = wall.elapsed() - passStart;
        if (elapsed < period && period - elapsed > 5)
            QThread::msleep(unsigned(period - elapsed));
        passStart = wall.elapsed();
        const double c0 = processCpuSeconds();
        unsigned char *picture = grabber.grab();
        const double c1 = processCpuSeconds();
        run.captureCpu += c1 - c0;
        if (!picture)
            continue;
        // As the frame pipeline does: the encoder hears what changed since its last picture.
        const FrameChange change = run.frames == 0 ? FrameChange::everything() : grabber.lastChange();
        int len = 0;
        encoder.EncodeChanged(picture, change, out.data(), &len, run.frames == 0);
        run.encodeCpu += processCpuSeconds() - c1;
        run.bytes += len;
        ++run.frames;
    }
    run.seconds = double(wall.nsecsElapsed()) / 1e9;
    run.cpu = cpuSeconds(RUSAGE_SELF) - cpu0;
    encoder.Close();
    run.ok = run.frames > 0;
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
    const int rounds = argc > 3 ? std::max(1, atoi(argv[3])) : 2;
    PrivateXServer server(QSize(kWidth, kHeight));
    if (!server.isPrivate()) {
        std::fprintf(stderr, "needs Xvfb\n");
        return 1;
    }
    QGuiApplication app(argc, argv);
    std::printf("capture_encode: %dx%d on %s, %d cpus, %d fps, %d s per run, %d rounds\n", kWidth, kHeight,
                qgetenv("DISPLAY").constData(), QThread::idealThreadCount(), fps, seconds, rounds);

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
        double oursCpu = 0, ffCpu = 0;
        int oursFrames = 0, ffFrames = 0;
        // Ours and ffmpeg take turns, so a change in the machine's load hits both.
        for (int round = 0; round < rounds; ++round) {
            RateSettings rates;
            const Run ours = runOurs(seconds, fps, &rates);
            const Run ff = runFfmpeg(seconds, fps, rates);
            if (round == 0)
                std::printf("  bit rate %lld, peak %lld, buffer %lld bit (both)\n", rates.bitrate, rates.maxrate,
                            rates.bufsize);
            printRun("ours", ours);
            if (ours.frames)
                std::printf("          of it capture %.2f ms/frame, conversion and encode %.2f ms/frame\n",
                            ours.captureCpu * 1000 / ours.frames, ours.encodeCpu * 1000 / ours.frames);
            printRun("ffmpeg", ff);
            if (ours.ok && ff.ok) {
                oursCpu += ours.cpu;
                oursFrames += ours.frames;
                ffCpu += ff.cpu;
                ffFrames += ff.frames;
            }
        }
        if (oursFrames && ffFrames) {
            const double o = oursCpu * 1000 / oursFrames, f = ffCpu * 1000 / ffFrames;
            std::printf("  %s: CPU per frame ours %.2f ms, ffmpeg %.2f ms, ratio ours/ffmpeg %.2f, ffmpeg/ours %.2f\n",
                        workload, o, f, o / f, f / o);
        }
        content.terminate();
        if (!content.waitForFinished(5000))
            content.kill();
    }
    return 0;
}
