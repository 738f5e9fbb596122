// A program that crashes on request with the client's crash handling in place.
// Started without arguments (as the reporter restarts it) it records how it found
// the world: whether the crashed copy was gone and whether it got the instance lock.
#include "platform/proc/processes.h"
#include "shell/crash/crashhandler.h"
#include "shell/desktop_thread.h"
#include "shell/single_instance/instancelock.h"

#include <QCoreApplication>
#include <QFile>

#include <QThread>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>

volatile int *volatile sNull = nullptr;
volatile sig_atomic_t sFaultInHandler = 0;

// The handler names frames with dladdr. Standing in for it here lets a test make the
// handler itself fail the way a corrupted process would (an abort inside the report).
extern "C" int dladdr(const void *address, Dl_info *info) noexcept
{
    if (sFaultInHandler)
        std::abort();
    using Real = int (*)(const void *, Dl_info *);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "dladdr"));
    return real ? real(address, info) : 0;
}

// Outside the anonymous namespace so that their names are exported.
__attribute__((noinline)) int deep(int depth)
{
    if (depth <= 0)
        return *sNull;
    return deep(depth - 1) + 1; // not a tail call: every level keeps a frame
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winfinite-recursion"
__attribute__((noinline)) int overflow(int n)
{
    volatile char pad[512];
    pad[0] = char(n);
    return overflow(n + 1) + pad[0];
}
#pragma GCC diagnostic pop

namespace {
class OverflowWorker : public desktop_thread
{
protected:
    void run() override { overflow(0); }
};

QString markerDir()
{
    return QString::fromLocal8Bit(qgetenv("CRASH_MARKER_DIR"));
}
} // namespace

int main(int argc, char **argv)
{
    installCrashHandler();
    QCoreApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("PalventoClient"));

    CrashHandlerSettings s = defaultCrashHandlerSettings();
    s.logDir = QString::fromLocal8Bit(qgetenv("CRASH_LOG_DIR"));
    s.reportUrl = QString::fromLocal8Bit(qgetenv("CRASH_URL"));
    s.reporterProgram = QString::fromLocal8Bit(qgetenv("CRASH_REPORTER"));
    s.waitMs = qEnvironmentVariableIntValue("CRASH_WAIT_MS");
    configureCrashHandler(s);

    const int lock = createInstanceLock("com.vornix.pc");
    const QString mode = argc > 1 ? QString::fromLatin1(argv[1]) : QString();
    if (mode.isEmpty()) {
        QFile crashedPid(markerDir() + QStringLiteral("/crashed.pid"));
        crashedPid.open(QFile::ReadOnly);
        const qint64 pid = crashedPid.readAll().trimmed().toLongLong();
        QFile marker(markerDir() + QStringLiteral("/restarted-%1").arg(app.applicationPid()));
        marker.open(QFile::WriteOnly);
        marker.write(QStringLiteral("lock=%1 alive=%2\n")
                         .arg(lock)
                         .arg(platform::processRunning(int(pid)) ? 1 : 0)
                         .toLatin1());
        return 0;
    }
    QFile crashedPid(markerDir() + QStringLiteral("/crashed.pid"));
    crashedPid.open(QFile::WriteOnly);
    crashedPid.write(QByteArray::number(app.applicationPid()));
    crashedPid.close();

    if (mode == QLatin1String("null"))
        return *sNull;
    if (mode == QLatin1String("fault-in-handler")) {
        sFaultInHandler = 1;
        return *sNull;
    }
    if (mode == QLatin1String("deep"))
        return deep(150);
    if (mode == QLatin1String("overflow"))
        return overflow(0);
    if (mode == QLatin1String("thread-overflow")) {
        // A real worker: its thread gets the alternate signal stack from desktop_thread itself.
        OverflowWorker worker;
        worker.start();
        for (;;)
            QThread::sleep(1);
    }
    if (mode == QLatin1String("abort"))
        std::abort();
    return 3;
}
