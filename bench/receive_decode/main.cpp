// bench_receive_decode [seconds=30]: pushes a 1920x1080 60 fps H.264 stream
// from the simulator through the mirror-data server (loopback), the mirror
// decoder and a 1920x1080 view; prints decoded and painted fps, decode-to-
// paint latency (median, p95), CPU per frame and peak RSS, then runs
// `ffmpeg -i` of the same stream to null and prints the CPU ratio.
// Run under Xvfb or with QT_QPA_PLATFORM=offscreen.

#include "av/framewidget.h"
#include "receiving/media/decoderthread.h"
#include "receiving/media/videopreview.h"
#include "receiving/media/videopreviewimpl.h"
#include "receiving/media/videopreviewserver.h"
#include "receiving/service/raop_service.h"
#include "receiving/serviceconfig.h"
#include "receiving/testkey.h"
#include "receiver_sim/pushingsender.h"

#include <QApplication>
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
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? atoi(argv[1]) : 30;
    const int fps = 60;
    std::printf("encoding a 1920x1080 clip...\n");
    const receiversim::H264Clip clip = receiversim::encodeH264Clip(1920, 1080, 120); // looped
    if (clip.frames.isEmpty())
        return 1;

    TestKey key(2048);
    const raop_service_config c = serviceConfig(key.privatePem, INADDR_LOOPBACK, 0, 0);
    VideoPreviewServer::setServiceConfigForTesting(&c);

    VideoPreview view;
    view.resize(1920, 1080);
    view.show();
    VideoPreviewServer *server = VideoPreviewServer::instance();
    server->allowPeer(QStringLiteral("127.0.0.1"));
    view.setPreviewEnabled(true);
    av::FrameWidget *out = view.impl()->output();

    QMutex m;
    std::vector<qint64> decodedAt;
    std::vector<double> latencies;
    QElapsedTimer clock;
    clock.start();
    std::atomic<qint64> lastDecode{-1};
    QObject::connect(server->mirrorDecoder(), &decoderThread::RenderFrame, server->mirrorDecoder(),
                     [&](const av::VideoFrame &) { lastDecode = clock.nsecsElapsed(); }, Qt::DirectConnection);
    std::atomic<long> decoded{0}, painted{0};
    // Decode time stamp at the decoder's signal; the paint that follows it.
    QObject::connect(server->mirrorDecoder(), &decoderThread::RenderFrame, server->mirrorDecoder(),
                     [&](const av::VideoFrame &) { ++decoded; }, Qt::DirectConnection);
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
    const int total = seconds * fps;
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
    rusage ru;
    getrusage(RUSAGE_SELF, &ru);

    std::vector<double> lat;
    {
        QMutexLocker l(&m);
        lat = latencies;
    }
    std::printf("frames pushed %d in %.1f s\n", total, elapsed);
    std::printf("decoded fps %.1f, painted fps %.1f\n", decoded / elapsed, painted / elapsed);
    std::printf("decode-to-paint latency ms: median %.2f, p95 %.2f\n", percentile(lat, 0.5), percentile(lat, 0.95));
    const double perFrame = decoded > 0 ? cpu * 1000 / decoded : 0;
    std::printf("CPU per decoded frame %.2f ms (whole process, decode + convert + paint)\n", perFrame);
    std::printf("peak RSS %ld MiB\n", ru.ru_maxrss / 1024);

    // ffmpeg decode-only on the same stream (the clip looped to the same count).
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/stream.h264");
    QFile f(file);
    f.open(QIODevice::WriteOnly);
    f.write(clip.config);
    for (int i = 0; i < total; ++i)
        f.write(clip.frames[i % clip.frames.size()]);
    f.close();
    const double child0 = cpuSeconds(RUSAGE_CHILDREN);
    QProcess ff;
    ff.start(QStringLiteral("ffmpeg"), {"-hide_banner", "-loglevel", "error", "-threads", "0", "-i", file, "-f", "null", "-"});
    if (!ff.waitForFinished(600000)) {
        std::printf("ffmpeg not run\n");
        return 0;
    }
    const double ffcpu = cpuSeconds(RUSAGE_CHILDREN) - child0;
    const double ffPerFrame = ffcpu * 1000 / total;
    std::printf("ffmpeg decode-only CPU per frame %.2f ms\n", ffPerFrame);
    if (ffPerFrame > 0)
        std::printf("ratio ours / ffmpeg %.2f (target <= 1.3)\n", perFrame / ffPerFrame);
    return 0;
}
