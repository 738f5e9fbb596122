// 1920x1080 desktop capture plus H.264 encode per frame, on a private Xvfb
// showing moving content, side by side with ffmpeg's x11grab + libx264 on the
// same screen. Prints median and p95 per stage and frames per second both ways.
//
//   bench_capture_encode [seconds]          (default 10 s per run)
//
// Needs Xvfb and ffmpeg on PATH. Not a test: nothing here is asserted.
#include "capture/privatexserver.h"
#include "platform/capture/windowsystem.h"
#include "sender/capture/desktop_dccapture.h"
#include "sender/encoder/ffencoder.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const int kWidth = 1920;
const int kHeight = 1080;

// Full-screen moving content: scrolling bands, bouncing blocks and text.
class MovingContent : public QWidget
{
public:
    MovingContent()
    {
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setGeometry(0, 0, kWidth, kHeight);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            ++m_tick;
            update();
        });
        m_timer.start(33);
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
                       QStringLiteral("frame %1 - the quick brown fox jumps over the lazy dog %2")
                           .arg(m_tick)
                           .arg(row));
    }

private:
    QTimer m_timer;
    int m_tick = 0;
};

struct Stats
{
    double median = 0, p95 = 0, mean = 0;
};

Stats stats(std::vector<double> v)
{
    Stats s;
    if (v.empty())
        return s;
    std::sort(v.begin(), v.end());
    s.median = v[v.size() / 2];
    s.p95 = v[std::min(v.size() - 1, size_t(double(v.size()) * 0.95))];
    double sum = 0;
    for (double x : v)
        sum += x;
    s.mean = sum / double(v.size());
    return s;
}

struct OurRun
{
    std::vector<double> grabMs, encodeMs, totalMs;
    int frames = 0;
    double seconds = 0;
    qint64 bytes = 0;
};

// Our capture and encode, as the frame pipeline runs them; paced at fps, or
// as fast as possible when fps is 0.
OurRun runOurs(int seconds, int fps)
{
    OurRun run;
    desktop_dccapture grabber(platform::WindowSystem::desktopWindow());
    FFEncoder encoder;
    if (encoder.Init(kWidth, kHeight, 0, fps > 0 ? fps : 25, 0, kWidth, kHeight) != 0) {
        std::fprintf(stderr, "encoder did not open\n");
        return run;
    }
    std::vector<unsigned char> out(FFEncoder::kDefaultOutputCapacity);
    const qint64 period = fps > 0 ? 1000 / fps : 0;
    QElapsedTimer wall;
    wall.start();
    qint64 passStart = 0;
    while (wall.elapsed() < seconds * 1000LL) {
        if (period > 0) {
            const qint64 elapsed = wall.elapsed() - passStart;
            if (elapsed < period && period - elapsed > 5)
                QThread::msleep(unsigned(period - elapsed));
        }
        passStart = wall.elapsed();
        QElapsedTimer t;
        t.start();
        grabber.setCaptureCursor(true);
        unsigned char *picture = grabber.grab();
        const double grabMs = double(t.nsecsElapsed()) / 1e6;
        if (!picture)
            continue;
        t.restart();
        int len = 0;
        encoder.Encode(picture, out.data(), &len, run.frames == 0);
        const double encodeMs = double(t.nsecsElapsed()) / 1e6;
        run.grabMs.push_back(grabMs);
        run.encodeMs.push_back(encodeMs);
        run.totalMs.push_back(grabMs + encodeMs);
        run.bytes += len;
        ++run.frames;
    }
    run.seconds = double(wall.nsecsElapsed()) / 1e9;
    encoder.Close();
    return run;
}

struct FfmpegRun
{
    int frames = 0;
    double seconds = 0;
    double fps = 0;
    bool ok = false;
};

FfmpegRun runFfmpeg(int seconds, int framerate)
{
    FfmpegRun run;
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    const QString display = QString::fromLocal8Bit(qgetenv("DISPLAY"));
    QElapsedTimer wall;
    wall.start();
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"),
                  QStringLiteral("-f"), QStringLiteral("x11grab"), QStringLiteral("-framerate"),
                  QString::number(framerate), QStringLiteral("-video_size"),
                  QStringLiteral("%1x%2").arg(kWidth).arg(kHeight), QStringLiteral("-i"), display,
                  QStringLiteral("-c:v"),
                  QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("superfast"),
                  QStringLiteral("-tune"), QStringLiteral("zerolatency"), QStringLiteral("-f"),
                  QStringLiteral("null"), QStringLiteral("-")});
    if (!ffmpeg.waitForStarted(5000)) {
        std::fprintf(stderr, "ffmpeg did not start\n");
        return run;
    }
    // Stopped by wall clock, like our runs (an output duration would not end an
    // unpaced run that cannot keep up); ffmpeg finishes cleanly on SIGTERM.
    QByteArray log;
    bool stopped = false;
    while (ffmpeg.state() != QProcess::NotRunning) {
        ffmpeg.waitForReadyRead(100);
        log += ffmpeg.readAll();
        QCoreApplication::processEvents();
        if (!stopped && wall.elapsed() >= seconds * 1000LL) {
            ffmpeg.terminate();
            stopped = true;
        }
        if (wall.elapsed() > (seconds + 20) * 1000LL)
            ffmpeg.kill();
    }
    log += ffmpeg.readAll();
    run.seconds = double(wall.nsecsElapsed()) / 1e9;
    // The last progress line: "frame=  250 fps= 25 ..."; its fps is ffmpeg's own
    // frames per second of running time.
    const QString text = QString::fromLocal8Bit(log);
    QRegularExpressionMatchIterator it =
        QRegularExpression(QStringLiteral("frame=\\s*(\\d+)\\s+fps=\\s*([0-9.]+)")).globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        run.frames = m.captured(1).toInt();
        run.fps = m.captured(2).toDouble();
    }
    run.ok = run.frames > 0;
    if (!run.ok)
        std::fprintf(stderr, "ffmpeg failed:\n%s\n", log.right(2000).constData());
    return run;
}

void printOurs(const char *label, const OurRun &r)
{
    const Stats g = stats(r.grabMs), e = stats(r.encodeMs), t = stats(r.totalMs);
    std::printf("%s: %d frames in %.1f s = %.1f fps, %.2f Mbit/s\n", label, r.frames, r.seconds,
                r.frames / r.seconds, r.bytes * 8.0 / r.seconds / 1e6);
    std::printf("  grab    median %6.2f ms  p95 %6.2f ms  mean %6.2f ms\n", g.median, g.p95, g.mean);
    std::printf("  encode  median %6.2f ms  p95 %6.2f ms  mean %6.2f ms\n", e.median, e.p95, e.mean);
    std::printf("  total   median %6.2f ms  p95 %6.2f ms  mean %6.2f ms\n", t.median, t.p95, t.mean);
}

} // namespace

int main(int argc, char **argv)
{
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    PrivateXServer server(QSize(kWidth, kHeight));
    if (!server.isPrivate()) {
        std::fprintf(stderr, "needs Xvfb\n");
        return 1;
    }
    QApplication app(argc, argv);
    std::printf("display %s, %d cpus, %d s per run\n", qgetenv("DISPLAY").constData(),
                QThread::idealThreadCount(), seconds);

    MovingContent content;
    content.show();
    QElapsedTimer warm;
    warm.start();
    while (warm.elapsed() < 500)
        app.processEvents(QEventLoop::AllEvents, 50);

    // The animation needs this process's event loop, so ours is measured on a
    // thread. Ours and ffmpeg take turns, so that a change in the machine's
    // load hits both sides alike.
    auto measureOurs = [&app, seconds](int fps) {
        OurRun run;
        QThread *worker = QThread::create([&run, seconds, fps] { run = runOurs(seconds, fps); });
        worker->start();
        while (!worker->isFinished())
            app.processEvents(QEventLoop::AllEvents, 20);
        worker->wait();
        delete worker;
        return run;
    };
    const OurRun paced = measureOurs(25);
    const FfmpegRun ffPaced = runFfmpeg(seconds, 25);
    const OurRun unpaced = measureOurs(0);
    const FfmpegRun ffUnpaced = runFfmpeg(seconds, 200);

    std::printf("\n");
    printOurs("ours, paced at 25 fps", paced);
    printOurs("ours, unpaced", unpaced);
    if (ffPaced.ok)
        std::printf("ffmpeg x11grab -framerate 25: %d frames, %.1f fps\n", ffPaced.frames, ffPaced.fps);
    if (ffUnpaced.ok)
        std::printf("ffmpeg x11grab -framerate 200: %d frames, %.1f fps\n", ffUnpaced.frames,
                    ffUnpaced.fps);
    if (ffPaced.ok && ffPaced.fps > 0)
        std::printf("\nratio ours/ffmpeg, paced at 25 fps: %.2f\n",
                    (paced.frames / paced.seconds) / ffPaced.fps);
    if (ffUnpaced.ok && ffUnpaced.fps > 0)
        std::printf("ratio ours/ffmpeg, unpaced:         %.2f\n",
                    (unpaced.frames / unpaced.seconds) / ffUnpaced.fps);
    return 0;
}
