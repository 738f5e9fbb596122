// bench_cast_latency: casts a 1920x1080 picture with moving content through the frame
// pipeline to the receiver simulator on 127.0.0.1 and reports
//   - capture-to-decoded latency (median, p95), from a frame counter painted into the
//     picture as a row of black and white blocks and read back from each decoded picture,
//   - sustained fps, CPU time per frame, peak RSS.
//   bench_cast_latency [seconds=30] [fps=30]

#include "receiver_sim/receiversim.h"
#include "sender/capture/iscreengrabber.h"
#include "sender/desktop_namager.h"
#include "sender/encoder/ffencoder.h"
#include "sender/ipipelineenvironment.h"
#include "shell/socketporttool.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QSettings>
#include <QThread>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
constexpr int W = 1920, H = 1080, Bits = 20, Block = 32;

QElapsedTimer g_clock;
QMutex g_mutex;
QHash<int, qint64> g_captured; // counter -> capture time (us)
std::vector<double> g_latencies;

class CounterGrabber : public IScreenGrabber
{
public:
    CounterGrabber() : m_buffer(size_t(W) * H * 4) {}
    unsigned char *grab() override
    {
        const int n = ++m_counter;
        // Moving content: a diagonal gradient that scrolls, and a moving bar.
        for (int y = 0; y < H; ++y) {
            unsigned char *row = m_buffer.data() + size_t(y) * W * 4;
            for (int x = 0; x < W; ++x) {
                const bool bar = ((x + n * 12) % 400) < 60;
                row[x * 4 + 0] = bar ? 255 : static_cast<unsigned char>(x / 8 + n * 2);
                row[x * 4 + 1] = bar ? 255 : static_cast<unsigned char>(y / 5 + n);
                row[x * 4 + 2] = bar ? 40 : static_cast<unsigned char>((x + y) / 12);
                row[x * 4 + 3] = 255;
            }
        }
        // The counter: Bits blocks across the top, white for 1.
        for (int b = 0; b < Bits; ++b) {
            const unsigned char v = (n >> b) & 1 ? 255 : 0;
            for (int y = 0; y < Block; ++y)
                for (int x = b * Block; x < (b + 1) * Block; ++x)
                    std::fill_n(m_buffer.data() + (size_t(y) * W + x) * 4, 3, v);
        }
        QMutexLocker lock(&g_mutex);
        g_captured.insert(n, g_clock.nsecsElapsed() / 1000);
        return m_buffer.data();
    }
    unsigned char *getBuffer() override { return m_buffer.data(); }
    int getBufferSize() override { return int(m_buffer.size()); }
    void setCaptureCursor(bool) override {}

private:
    std::vector<unsigned char> m_buffer;
    int m_counter = 0;
};

class BenchEnvironment : public IPipelineEnvironment
{
public:
    platform::WindowHandle desktopWindow() override { return 1; }
    IScreenGrabber *createGrabber(CaptureBackend, platform::WindowHandle) override { return new CounterGrabber; }
    bool isDuplicationAvailable() override { return false; }
    bool isVirtualDisplayOpen() override { return false; }
    IScreenEncoder *createHardwareEncoder() override { return nullptr; }
    IScreenEncoder *createSoftwareEncoder() override { return new FFEncoder; }
    bool isWindow(platform::WindowHandle) override { return true; }
    bool isWindowShown(platform::WindowHandle) override { return true; }
    QSize windowSize(platform::WindowHandle) override { return QSize(W, H); }
    QSize primaryScreenSize() override { return QSize(W, H); }
    QString processName(platform::WindowHandle) override { return QString(); }
    platform::WindowHandle findSlideShowWindow() override { return 0; }
    void createVirtualMonitor() override {}
    void destroyVirtualMonitor() override {}
    void setVirtualMonitorResolution(int, int) override {}
    void cancelVirtualMonitorWait() override {}
};

int readCounter(const QImage &image)
{
    if (image.width() < Bits * Block || image.height() < Block)
        return -1;
    const int sx = image.width() * Block / W, sy = image.height() * Block / H;
    int n = 0;
    for (int b = 0; b < Bits; ++b) {
        const QRgb p = image.pixel(b * sx + sx / 2, sy / 2);
        if (qGray(p) > 128)
            n |= 1 << b;
    }
    return n;
}

double cpuSeconds()
{
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? atoi(argv[1]) : 30;
    const int fps = argc > 2 ? atoi(argv[2]) : 30;
    QSettings(QStringLiteral("Vornix.ini"), QSettings::IniFormat).setValue("/Video/fps", fps);
    g_clock.start();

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
    pipeline.setTargetWindow(1);
    const double cpu0 = cpuSeconds();
    pipeline.startMirror();
    QThread::sleep(2); // warm-up: encoder start, first key frame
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
    const double cpu = cpuSeconds() - cpu1;
    pipeline.stopMirror();
    Q_UNUSED(cpu0);

    std::vector<double> lat;
    {
        QMutexLocker lock(&g_mutex);
        lat = g_latencies;
    }
    std::sort(lat.begin(), lat.end());
    const auto pct = [&](double p) { return lat.empty() ? 0.0 : lat[size_t(p * (lat.size() - 1))]; };
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    std::printf("cast_latency: %dx%d, requested %d fps, %d s\n", W, H, fps, seconds);
    std::printf("  frames sent %d, sustained %.1f fps, decoded with counter %zu\n", frames, frames / elapsed,
                lat.size());
    std::printf("  capture-to-decoded latency: median %.1f ms, p95 %.1f ms\n", pct(0.5), pct(0.95));
    std::printf("  CPU per frame (encoder + simulator decoder, one process): %.1f ms\n",
                frames ? cpu * 1000 / frames : 0.0);
    std::printf("  peak RSS %ld MiB\n", u.ru_maxrss / 1024);

    sim->stop();
    QMetaObject::invokeMethod(sim, [sim] { delete sim; }, Qt::BlockingQueuedConnection);
    simThread.quit();
    simThread.wait();
    return 0;
}
