// Start-up and idle cost of PalventoClient (a benchmark, not a test).
//
//   sandbox-run --two-hosts build/bench/startup/bench_startup [--starts N] [--idle SECONDS]
//
// Runs inside the two-host sandbox (or scripts/netns-run --two-hosts): the client
// on this host, tools/receiver-sim on the peer ($SANDBOX_PEER). Without a display it
// starts a private Xvfb. It reports
//   - start time: from launching the process to the main window's first paint
//     (its log line), median and range of N starts, each with a fresh home;
//   - idle: connected to the simulated receiver, the client's resident memory and
//     its CPU time (user + system) over the idle period, as a share of one core.
#include "support/clientprocess.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace {

using namespace bench;

// The local time of the first log line that contains text, or an invalid time.
QDateTime lineTime(const QString &log, const QString &text)
{
    for (const QString &line : log.split('\n')) {
        if (!line.contains(text))
            continue;
        return QDateTime::fromString(line.mid(6, 23), QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
    }
    return QDateTime();
}

bool waitForLog(const ClientHome &home, const QString &text, int timeoutMs)
{
    return waitFor([&] { return home.log().contains(text); }, timeoutMs, 5);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int starts = 10;
    int idleSeconds = 60;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--starts")
            starts = args[i + 1].toInt();
        else if (args[i] == "--idle")
            idleSeconds = args[i + 1].toInt();
    }
    const QString peer = qEnvironmentVariable("SANDBOX_PEER");
    if (peer.isEmpty()) {
        std::fprintf(stderr, "run me inside: ../shared/tools/sandbox-run --two-hosts %s\n", argv[0]);
        return 2;
    }

    QProcess xvfb;
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        int n = 170;
        while (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
            ++n;
        xvfb.start(QStringLiteral("Xvfb"), QStringList{QStringLiteral(":%1").arg(n), "-screen", "0",
                                                       "1920x1080x24", "-nolisten", "tcp"});
        xvfb.waitForStarted(5000);
        qputenv("DISPLAY", QStringLiteral(":%1").arg(n).toLatin1());
        QThread::msleep(800);
    }

    // Start time, each start on a fresh home.
    QList<qint64> times;
    for (int i = 0; i < starts; ++i) {
        ClientHome home;
        home.prepare();
        QProcess client;
        client.setProcessEnvironment(home.environment());
        const QDateTime launched = QDateTime::currentDateTime();
        client.start(QStringLiteral(CLIENT_PATH), QStringList());
        if (!client.waitForStarted(5000) || !waitForLog(home, "first paint", 20000)) {
            std::fprintf(stderr, "start %d: no first paint\n", i + 1);
            stopProcess(client);
            continue;
        }
        times << launched.msecsTo(lineTime(home.log(), "first paint"));
        stopProcess(client);
    }
    std::sort(times.begin(), times.end());
    if (!times.isEmpty())
        std::printf("start to first paint: median %lld ms (min %lld, max %lld, %d starts; target 400 ms)\n",
                    times[times.size() / 2], times.first(), times.last(), int(times.size()));

    // Idle, connected to the simulated receiver on the peer host.
    QProcess sim;
    QStringList simArgs = peer.split(' ');
    const QString simProgram = simArgs.takeFirst();
    simArgs << QStringLiteral(SIM_PATH) << "--headless" << "--name" << "Bench Room";
    sim.start(simProgram, simArgs);
    sim.waitForStarted(5000);
    QThread::msleep(1000);
    ClientHome home;
    home.prepare();
    QProcess client;
    client.setProcessEnvironment(home.environment());
    client.start(QStringLiteral(CLIENT_PATH), QStringList{"10.213.0.2"});
    const bool connected = client.waitForStarted(5000) && waitForLog(home, " state: 3", 30000);
    if (!connected)
        std::fprintf(stderr, "the client did not connect to the simulated receiver\n");
    QThread::sleep(3); // the connect burst settles
    const qint64 pid = client.processId();
    const qint64 before = cpuTicks(pid);
    QElapsedTimer wall;
    wall.start();
    qint64 peakRss = 0;
    while (wall.elapsed() < idleSeconds * 1000) {
        QThread::msleep(1000);
        peakRss = std::max(peakRss, rssKiB(pid));
    }
    const qint64 after = cpuTicks(pid);
    const double cpuSeconds = double(after - before) / double(sysconf(_SC_CLK_TCK));
    std::printf("idle %s for %d s: RSS %.1f MB (peak; target 80 MB), CPU %.2f %% of one core (target 1 %%)\n",
                connected ? "connected" : "NOT connected", idleSeconds, peakRss / 1024.0,
                100.0 * cpuSeconds / (wall.elapsed() / 1000.0));
    stopProcess(client);
    stopProcess(sim);
    if (xvfb.state() == QProcess::Running)
        stopProcess(xvfb);
    return connected && !times.isEmpty() ? 0 : 1;
}
