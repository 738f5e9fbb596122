// Start-up and idle cost of PalventoClient (a benchmark, not a test).
//
//   sandbox-run build/bench/startup/bench_startup [--starts N] [--client PROGRAM]
//                                                 [--baseline PROGRAM] [--idle SECONDS]
//
// Runs inside a network namespace (sandbox-run), on a private Xvfb of its own. It
// reports
//   - start time: from launching the process to its main window's first paint
//     (the client's log line), for the client and, alternating with it start by
//     start, for the smallest Qt Widgets program (bench_idle_reference) on the same
//     display: median and range of N starts each, each start on a fresh home, and
//     the ratio of the medians. --baseline PROGRAM adds another build of the client
//     to the rotation, for before and after in one sitting.
//   - with --idle SECONDS (needs sandbox-run --two-hosts): connected to
//     tools/receiver-sim on the peer host, the client's resident memory and CPU time
//     (user + system) over the idle period, as a share of one core.
#include "support/clientprocess.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkInterface>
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


// Milliseconds from launching the client to its first paint, or -1.
qint64 clientStart(const QString &program, const QString &display)
{
    ClientHome home;
    home.prepare();
    QProcess client;
    quietOnDisplay(client, home, display);
    const QDateTime launched = QDateTime::currentDateTime();
    client.start(program, QStringList());
    qint64 ms = -1;
    if (client.waitForStarted(5000) && waitForLog(home, "first paint", 20000))
        ms = launched.msecsTo(lineTime(home.log(), "first paint"));
    stopProcess(client);
    return ms;
}

// Milliseconds from launching the reference to its first paint (its output), or -1.
qint64 referenceStart(const QString &display)
{
    ClientHome home;
    home.prepare();
    QProcess reference;
    reference.setProcessEnvironment(displayEnvironment(home, display));
    QElapsedTimer t;
    t.start();
    reference.start(QStringLiteral(REFERENCE_PATH), QStringList());
    QByteArray output;
    const bool painted = reference.waitForStarted(5000) && waitFor([&] {
        reference.waitForReadyRead(5);
        output += reference.readAllStandardOutput();
        return output.contains("first paint");
    }, 20000, 0);
    const qint64 ms = painted ? t.elapsed() : -1;
    stopProcess(reference);
    return ms;
}

struct Series
{
    explicit Series(const QString &n) : name(n) {}
    QString name;
    QList<qint64> times;
    int failed = 0;
    void add(qint64 ms)
    {
        if (ms < 0)
            ++failed;
        else
            times << ms;
    }
    qint64 median() const
    {
        QList<qint64> sorted = times;
        std::sort(sorted.begin(), sorted.end());
        return sorted.isEmpty() ? -1 : sorted[sorted.size() / 2];
    }
    void print() const
    {
        if (times.isEmpty()) {
            std::printf("  %-10s no start painted its window (%d tried)\n", qPrintable(name), failed);
            return;
        }
        QString all;
        for (qint64 t : times)
            all += QString::number(t) + ' ';
        std::printf("  %-10s median %lld ms (min %lld, max %lld, %d starts%s): %s\n", qPrintable(name), median(),
                    *std::min_element(times.begin(), times.end()), *std::max_element(times.begin(), times.end()),
                    int(times.size()), failed ? qPrintable(QStringLiteral(", %1 failed").arg(failed)) : "",
                    qPrintable(all.trimmed()));
    }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int starts = 7;
    int idleSeconds = 0;
    QString clientPath = QStringLiteral(CLIENT_PATH);
    QString baselinePath;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--starts")
            starts = args[i + 1].toInt();
        else if (args[i] == "--idle")
            idleSeconds = args[i + 1].toInt();
        else if (args[i] == "--client")
            clientPath = args[i + 1];
        else if (args[i] == "--baseline")
            baselinePath = args[i + 1];
    }
    // The client probes the LAN for receivers: only inside the sandbox's namespace.
    const QString peer = qEnvironmentVariable("SANDBOX_PEER");
    if (!QNetworkInterface::interfaceFromName(QStringLiteral("lan0")).isValid()
        || (idleSeconds > 0 && peer.isEmpty())) {
        std::fprintf(stderr, "run me inside: ../shared/tools/sandbox-run %s%s\n", idleSeconds > 0 ? "--two-hosts " : "",
                     argv[0]);
        return 2;
    }

    QProcess xvfb;
    const QString display = startPrivateXvfb(xvfb, 170);
    if (display.isEmpty()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    // One start of each, not counted: the first start after a build pays for reading
    // the program and its libraries from disk.
    referenceStart(display);
    clientStart(clientPath, display);
    if (!baselinePath.isEmpty())
        clientStart(baselinePath, display);

    // Alternating starts, so that a change in the machine's load falls on all alike.
    Series reference(QStringLiteral("reference")), client(QStringLiteral("client")), baseline(QStringLiteral("baseline"));
    for (int i = 0; i < starts; ++i) {
        reference.add(referenceStart(display));
        if (!baselinePath.isEmpty())
            baseline.add(clientStart(baselinePath, display));
        client.add(clientStart(clientPath, display));
    }
    std::printf("start to the main window's first paint, %d alternating starts each:\n", starts);
    client.print();
    if (!baselinePath.isEmpty())
        baseline.print();
    reference.print();
    const qint64 ref = reference.median();
    if (ref > 0 && client.median() > 0)
        std::printf("  ratio client / reference %.2f (target 1.5)\n", double(client.median()) / double(ref));
    if (ref > 0 && baseline.median() > 0)
        std::printf("  ratio baseline / reference %.2f\n", double(baseline.median()) / double(ref));
    bool ok = reference.failed == 0 && client.failed == 0 && baseline.failed == 0;

    if (idleSeconds > 0) {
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
        client.setProcessEnvironment(displayEnvironment(home, display));
        client.start(clientPath, QStringList{"10.213.0.2"});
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
        ok = ok && connected;
    }
    stopProcess(xvfb);
    return ok ? 0 : 1;
}
