// bench_receive_decode [seconds=30] [rounds=3] [view=1920x1080]: pushes a 1920x1080
// 60 fps H.264 stream from the simulator through the mirror-data server (loopback),
// the mirror decoder and a view of the given size (the picture scaled to it where it
// differs); prints decoded and painted fps, decode-to-paint
// latency (median, p95) and CPU per frame, and beside it `ffmpeg -i` of the same
// stream to null, round by round (ours and ffmpeg taking turns, so that a change in
// the machine's load hits both), then the median and range of each figure over the
// rounds and the peak RSS.
// The view paints through an X server as the client's does: a private Xvfb of the
// benchmark's own, or $DISPLAY when Xvfb cannot start; QT_QPA_PLATFORM=offscreen
// paints into memory only (no X server, no flush).

#include "av/framewidget.h"
#include "receiving/media/decoderthread.h"
#include "receiving/media/videopreview.h"
#include "receiving/media/videopreviewimpl.h"
#include "receiving/media/videopreviewserver.h"
#include "receiving/service/raop_service.h"
#include "receiving/serviceconfig.h"
#include "receiving/testkey.h"
#include "receiver_sim/pushingsender.h"
#include "sender/capture/privatexserver.h"
#include "support/rounds.h"

#include <QApplication>
#include <QGuiApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <arpa/inet.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace {

double cpuSeconds(int who)
{
    rusage u;
    getrusage(who, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * (v.size() - 1)))];
}

} // namespace

int main(int argc, char **argv)
{
    const bool offscreen = qgetenv("QT_QPA_PLATFORM") == "offscreen";
    std::unique_ptr<PrivateXServer> xserver;
    if (!offscreen)
        xserver.reset(new PrivateXServer(QSize(1920, 1080)));
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 30;
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 3;
    QSize viewSize(1920, 1080);
    if (argc > 3) {
        const QList<QByteArray> wh = QByteArray(argv[3]).split('x');
        if (wh.size() == 2 && wh[0].toInt() > 0 && wh[1].toInt() > 0)
            viewSize = QSize(wh[0].toInt(), wh[1].toInt());
    }
    const int fps = 60;
    std::printf("platform %s%s, %d s per side, %d rounds\n", qPrintable(QGuiApplication::platformName()),
                xserver && xserver->isPrivate() ? " (private Xvfb)" : "", seconds, rounds);
    std::printf("encoding a 1920x1080 clip...\n");
    const receiversim::H264Clip clip = receiversim::encodeH264Clip(1920, 1080, 120); // looped
    if (clip.frames.isEmpty())
        return 1;
    const int total = seconds * fps;

    // The same stream for ffmpeg (the clip looped to the same count).
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/stream.h264");
    {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        f.write(clip.config);
        for (int i = 0; i < total; ++i)
            f.write(clip.frames[i % clip.frames.size()]);
    }

    TestKey key(2048);
    const raop_service_config c = serviceConfig(key.privatePem, INADDR_LOOPBACK, 0, 0);
    VideoPreviewServer::setServiceConfigForTesting(&c);

    VideoPreview view;
    view.resize(viewSize);
    view.show();
    VideoPreviewServer *server = VideoPreviewServer::instance();
    server->allowPeer(QStringLiteral("127.0.0.1"));
    view.setPreviewEnabled(true);
    av::FrameWidget *out = view.impl()->output();

    QMutex m;
    std::vector<double> latencies;
    QElapsedTimer clock;
    clock.start();
    std::atomic<qint64> lastDecode{-1};
    std::atomic<long> decoded{0}, painted{0};
    // Decode time stamp at the decoder's signal; the paint that follows it.
    QObject::connect(server->mirrorDecoder(), &decoderThread::RenderFrame, server->mirrorDecoder(),
                     [&](const av::VideoFrame &) {
                         lastDecode = clock.nsecsElapsed();
                         ++decoded;
                     },
                     Qt::DirectConnection);
    QObject::connect(out, &av::FrameWidget::framePainted, [&] {
        ++painted;
        const qint64 d = lastDecode.load();
        if (d >= 0) {
            QMutexLocker l(&m);
            latencies.push_back((clock.nsecsElapsed() - d) / 1e6);
        }
    });

    raop_service *svc = server->receivingService();
    receiversim::PushingSender s;
    s.setTarget(QHostAddress::LocalHost, raop_service_rtsp_port(svc), raop_service_mirror_port(svc));
    s.setPublicKeyPem(key.publicPem);
    s.setHardwareAddress(testHardwareAddress());
    if (!s.openRtsp() || s.options(true).status != 200 || s.setupVideo().status != 200
        || !s.openMirror(0)) {
        std::fprintf(stderr, "session setup failed\n");
        return 1;
    }
    std::printf("view %dx%d, picture 1920x1080\n", out->width(), out->height());

    // One round of ours: the configuration, then total pictures at fps; CPU per decoded
    // picture of the whole process, less the pushing sender's own thread.
    struct Ours
    {
        double perFrame = 0, decodedFps = 0, paintedFps = 0, latencyMedian = 0, latencyP95 = 0;
    };
    const auto runOurs = [&] {
        Ours o;
        decoded = 0;
        painted = 0;
        lastDecode = -1;
        {
            QMutexLocker l(&m);
            latencies.clear();
        }
        const double cpu0 = cpuSeconds(RUSAGE_SELF);
        std::atomic<bool> done{false};
        // The pushing sender plays the receiver and shares this process: its CPU time
        // (packet encryption, socket writes) is measured apart and left out.
        std::atomic<double> pusherCpu{0};
        std::thread pusher([&] {
            s.sendMirror(receiversim::mirrorPacket(256, clip.config));
            QElapsedTimer t;
            t.start();
            for (int i = 0; i < total; ++i) {
                s.sendMirror(receiversim::mirrorPacket(257, clip.frames[i % clip.frames.size()]));
                const qint64 due = qint64(i + 1) * 1000 / fps;
                const qint64 wait = due - t.elapsed();
                if (wait > 0)
                    QThread::msleep(static_cast<unsigned long>(wait));
            }
            timespec ts;
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
            pusherCpu = ts.tv_sec + ts.tv_nsec / 1e9;
            done = true;
        });
        QElapsedTimer wall;
        wall.start();
        // Sleep in the event loop between events; a tick wakes it to check the end.
        QTimer tick;
        tick.start(50);
        while (!done || wall.elapsed() < seconds * 1000 + 500)
            app.processEvents(QEventLoop::WaitForMoreEvents);
        pusher.join();
        const double elapsed = wall.elapsed() / 1000.0;
        const double cpu = cpuSeconds(RUSAGE_SELF) - cpu0 - pusherCpu;
        std::vector<double> lat;
        {
            QMutexLocker l(&m);
            lat = latencies;
        }
        o.decodedFps = decoded / elapsed;
        o.paintedFps = painted / elapsed;
        o.perFrame = decoded > 0 ? cpu * 1000 / decoded : 0;
        o.latencyMedian = percentile(lat, 0.5);
        o.latencyP95 = percentile(lat, 0.95);
        return o;
    };
    // ffmpeg decode-only on the same stream: CPU per picture, or -1 when it did not run.
    const auto runFfmpeg = [&] {
        const double child0 = cpuSeconds(RUSAGE_CHILDREN);
        QProcess ff;
        ff.start(QStringLiteral("ffmpeg"),
                 {"-hide_banner", "-loglevel", "error", "-threads", "0", "-i", file, "-f", "null", "-"});
        if (!ff.waitForFinished(600000) || ff.exitStatus() != QProcess::NormalExit || ff.exitCode() != 0)
            return -1.0;
        return (cpuSeconds(RUSAGE_CHILDREN) - child0) * 1000 / total;
    };

    std::vector<double> ours, ffmpeg, ratios, decodedFps, paintedFps, latMedian, latP95;
    for (int round = 0; round < rounds; ++round) {
        std::printf("round %d, load %s\n", round + 1, bench::loadAverage().constData());
        const Ours o = runOurs();
        const double ff = runFfmpeg();
        std::printf("  ours: %.2f ms CPU per decoded picture (decode + convert + paint), decoded %.1f fps, "
                    "painted %.1f fps, decode-to-paint median %.2f ms, p95 %.2f ms\n",
                    o.perFrame, o.decodedFps, o.paintedFps, o.latencyMedian, o.latencyP95);
        if (ff <= 0) {
            std::printf("  ffmpeg did not run\n");
            return 1;
        }
        std::printf("  ffmpeg decode-only: %.2f ms CPU per picture; ratio ours / ffmpeg %.2f\n", ff, o.perFrame / ff);
        ours.push_back(o.perFrame);
        ffmpeg.push_back(ff);
        ratios.push_back(o.perFrame / ff);
        decodedFps.push_back(o.decodedFps);
        paintedFps.push_back(o.paintedFps);
        latMedian.push_back(o.latencyMedian);
        latP95.push_back(o.latencyP95);
    }
    rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    std::printf("over the rounds:\n");
    bench::printSpread("ours, CPU ms per picture", ours, 2);
    bench::printSpread("ffmpeg, CPU ms per picture", ffmpeg, 2);
    bench::printSpread("ratio ours / ffmpeg (aim <= 1.3)", ratios, 2);
    bench::printSpread("decoded fps", decodedFps, 1);
    bench::printSpread("painted fps", paintedFps, 1);
    bench::printSpread("decode-to-paint median, ms", latMedian, 2);
    bench::printSpread("decode-to-paint p95, ms", latP95, 2);
    std::printf("peak RSS %ld MiB\n", ru.ru_maxrss / 1024);
    return 0;
}
