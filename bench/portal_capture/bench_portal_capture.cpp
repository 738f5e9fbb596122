// CPU time per captured frame of the Wayland portal path beside the X11 path, on the
// same content: a full-screen window that alternates two colours every 33 ms, captured
// at a paced 30 frames a second, 1920x1080.
//   portal  inside scripts/wayland-session: the desktop portal's ScreenCast stream over
//           PipeWire (xdg-desktop-portal-wlr on sway), read by desktop_portalcapture
//   x11     on a private Xvfb: XShm capture of the root window (desktop_dccapture)
// Reported: this process's CPU (user + system, getrusage; for the portal that includes
// the PipeWire thread's copy) per new picture, and for the portal the time from the
// portal request to the first frame. The compositor's, the portal back-end's and the
// X server's own work are not counted on either side.
//
//   scripts/wayland-session bench_portal_capture portal [seconds=10]
//   bench_portal_capture x11 [seconds=10]
// The content is painted by a child process (this program with --content, or the
// tests' wayland-paint), so its painting counts for neither side. Not a test.
#include "sender/capture/privatexserver.h"
#include "platform/screencast/pipewirestream.h"
#include "platform/screencast/screencast.h"
#include "sender/capture/desktop_dccapture.h"
#include "sender/capture/desktop_portalcapture.h"
#include "platform/window/windowcatalog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPainter>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {
const int kWidth = 1920, kHeight = 1080, kFps = 30;

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

class Alternating : public QWidget
{
public:
    Alternating()
    {
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setGeometry(0, 0, kWidth, kHeight);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            m_red = !m_red;
            update();
        });
        m_timer.start(33);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter(this).fillRect(rect(), m_red ? QColor(230, 30, 30) : QColor(30, 30, 230));
    }

private:
    QTimer m_timer;
    bool m_red = true;
};

struct Run
{
    int pictures = 0; // new pictures taken
    int grabs = 0;
    double cpu = 0;
};

// Grabs at the paced rate; "fresh" says whether the last grab brought a new picture.
template <typename Grab>
Run pacedRun(int seconds, Grab grab)
{
    Run run;
    const double cpu0 = cpuSeconds();
    QElapsedTimer t;
    t.start();
    qint64 next = 0;
    while (t.elapsed() < seconds * 1000LL) {
        if (grab())
            ++run.pictures;
        ++run.grabs;
        next += 1000 / kFps;
        const qint64 wait = next - t.elapsed();
        if (wait > 0)
            QThread::msleep(ulong(wait));
    }
    run.cpu = cpuSeconds() - cpu0;
    return run;
}

void print(const char *path, const Run &r, int seconds)
{
    std::printf("%s: %d grabs, %d new pictures in %d s, CPU %.3f s, %.2f ms CPU per new picture, %.2f ms per grab\n",
                path, r.grabs, r.pictures, seconds, r.cpu, r.pictures ? r.cpu * 1000.0 / r.pictures : 0.0,
                r.grabs ? r.cpu * 1000.0 / r.grabs : 0.0);
}

int runPortal(int argc, char **argv, int seconds)
{
    QCoreApplication app(argc, argv);
    QProcess painter;
    painter.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    painter.start(QStringLiteral(WAYLAND_PAINT), {"e61e1e", "1e1ee6", "33"});
    if (!painter.waitForStarted(5000) || !painter.waitForReadyRead(10000)) {
        std::fprintf(stderr, "wayland-paint did not start\n");
        return 1;
    }
    QElapsedTimer setup;
    setup.start();
    platform::ScreenCast cast;
    QEventLoop loop;
    bool ok = false;
    QObject::connect(&cast, &platform::ScreenCast::ready, &loop, [&] { ok = true; loop.quit(); });
    QObject::connect(&cast, &platform::ScreenCast::failed, &loop, [&] { loop.quit(); });
    QObject::connect(&cast, &platform::ScreenCast::cancelled, &loop, [&] { loop.quit(); });
    cast.start(platform::ScreenCast::Source::Monitor, QString());
    loop.exec();
    if (!ok) {
        std::fprintf(stderr, "the portal did not start\n");
        return 1;
    }
    const qint64 startedMs = setup.elapsed();
    while (cast.stream()->frames() == 0 && setup.elapsed() < 10000)
        QThread::msleep(2);
    std::printf("portal: session started after %lld ms, first frame after %lld ms (desktop set-up %s ms)\n",
                startedMs, qint64(setup.elapsed()), qgetenv("PC_WAYLAND_SETUP_MS").constData());
    desktop_portalcapture grabber(cast.stream());
    quint64 seen = 0;
    const Run r = pacedRun(seconds, [&] {
        grabber.grab();
        const quint64 now = cast.stream()->frames();
        const bool fresh = now != seen;
        seen = now;
        return fresh;
    });
    print("portal (PipeWire BGRx MemFd)", r, seconds);
    cast.stop();
    painter.terminate();
    painter.waitForFinished(3000);
    return 0;
}

int runX11(int argc, char **argv, int seconds)
{
    PrivateXServer server(QSize(kWidth, kHeight));
    if (!server.isPrivate()) {
        std::fprintf(stderr, "needs Xvfb\n");
        return 1;
    }
    QGuiApplication app(argc, argv);
    QProcess content;
    content.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    content.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--content")});
    if (!content.waitForStarted(5000))
        return 1;
    QThread::sleep(2);
    desktop_dccapture grabber(platform::windowCatalog()->desktopWindow(), QRect(0, 0, kWidth, kHeight));
    const Run r = pacedRun(seconds, [&] { return grabber.grab() != nullptr; });
    print("x11 (XShm of the root window)", r, seconds);
    content.terminate();
    content.waitForFinished(3000);
    return 0;
}
} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--content") == 0) {
        QApplication app(argc, argv);
        Alternating w;
        w.show();
        return app.exec();
    }
    const bool portal = argc > 1 && std::strcmp(argv[1], "portal") == 0;
    const bool x11 = argc > 1 && std::strcmp(argv[1], "x11") == 0;
    const int seconds = argc > 2 ? std::max(1, atoi(argv[2])) : 10;
    if (portal)
        return runPortal(argc, argv, seconds);
    if (x11)
        return runX11(argc, argv, seconds);
    std::fprintf(stderr, "usage: bench_portal_capture portal|x11 [seconds]\n");
    return 2;
}
