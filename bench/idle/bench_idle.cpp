// Idle cost of PalventoClient on the device list with no receiver around (a
// benchmark, not a test).
//
//   sandbox-run build/bench/idle/bench_idle [--seconds N] [--settle N] [--client PROGRAM]
//
// Runs inside a network namespace (sandbox-run), on a private Xvfb of its own. It
// starts the client on a fresh home and, beside it on the same display, the
// smallest Qt Widgets program (bench_idle_reference). Once the client has painted
// its main window and the start-up work has settled, it measures both over the
// same period:
//   - CPU time (user + system, from /proc/PID/stat) as a share of one core, and for
//     the client the threads that used any of it;
//   - resident memory (VmRSS), at the end of the period;
//   - how often the GUI thread of the client and of the spinner reference slept and
//     was woken (voluntary context switches), to tell the cost of one wake-up.
// A second reference, the same program with one spinner turning every 20 ms as on
// the client's no-device page, shows the floor for a program that must show it.
#include "support/clientprocess.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QNetworkInterface>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <functional>
#include <unistd.h>

namespace {

using namespace bench;

// How often a process's main (GUI) thread went to sleep and was woken: its voluntary
// context switches.
qint64 mainThreadWakes(qint64 pid)
{
    return statusField(QStringLiteral("/proc/%1/task/%1/status").arg(pid), QStringLiteral("voluntary_ctxt_switches"));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int seconds = 20;
    int settleSeconds = 5;
    QString clientPath = QStringLiteral(CLIENT_PATH); // --client: another build, to compare
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--seconds")
            seconds = args[i + 1].toInt();
        else if (args[i] == "--settle")
            settleSeconds = args[i + 1].toInt();
        else if (args[i] == "--client")
            clientPath = args[i + 1];
    }
    // The client probes the LAN for receivers: only inside the sandbox's namespace.
    if (!QNetworkInterface::interfaceFromName(QStringLiteral("lan0")).isValid()) {
        std::fprintf(stderr, "run me inside: ../shared/tools/sandbox-run %s\n", argv[0]);
        return 2;
    }

    QProcess xvfb;
    const QString display = startPrivateXvfb(xvfb, 180);
    if (display.isEmpty()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }

    ClientHome clientHome, referenceHome, spinnerHome;
    clientHome.prepare();
    referenceHome.prepare();
    spinnerHome.prepare();
    QProcess client, reference, spinner;
    client.setProcessEnvironment(displayEnvironment(clientHome, display));
    client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    client.setStandardOutputFile(QProcess::nullDevice());
    reference.setProcessEnvironment(displayEnvironment(referenceHome, display));
    client.start(clientPath, QStringList());
    reference.start(QStringLiteral(REFERENCE_PATH), QStringList());
    spinner.setProcessEnvironment(displayEnvironment(spinnerHome, display));
    spinner.start(QStringLiteral(REFERENCE_PATH), QStringList{"--spinner"});
    const bool clientShown = client.waitForStarted(5000)
        && waitFor([&] { return clientHome.log().contains("first paint"); }, 30000);
    const auto painted = [](QProcess &p) {
        QByteArray output;
        return p.waitForStarted(5000) && waitFor([&] {
            p.waitForReadyRead(10);
            output += p.readAllStandardOutput();
            return output.contains("first paint");
        }, 30000);
    };
    const bool referenceShown = painted(reference) && painted(spinner);
    if (!clientShown || !referenceShown) {
        std::fprintf(stderr, "%s did not paint its window\n", clientShown ? "the reference" : "the client");
        stopProcess(client);
        stopProcess(reference);
        stopProcess(spinner);
        stopProcess(xvfb);
        return 1;
    }
    // The start-up work (first discovery rounds, delayed starts) settles.
    QThread::sleep(settleSeconds);

    const qint64 clientPid = client.processId(), referencePid = reference.processId(),
                 spinnerPid = spinner.processId();
    const QMap<QString, qint64> threadsBefore = threadTicks(clientPid);
    const qint64 clientBefore = cpuTicks(clientPid), referenceBefore = cpuTicks(referencePid),
                 spinnerBefore = cpuTicks(spinnerPid);
    const qint64 clientWakesBefore = mainThreadWakes(clientPid), spinnerWakesBefore = mainThreadWakes(spinnerPid);
    QElapsedTimer wall;
    wall.start();
    QThread::sleep(seconds);
    const qint64 clientAfter = cpuTicks(clientPid), referenceAfter = cpuTicks(referencePid),
                 spinnerAfter = cpuTicks(spinnerPid);
    const qint64 clientWakes = mainThreadWakes(clientPid) - clientWakesBefore,
                 spinnerWakes = mainThreadWakes(spinnerPid) - spinnerWakesBefore;
    const double elapsed = wall.elapsed() / 1000.0;
    const QMap<QString, qint64> threadsAfter = threadTicks(clientPid);
    const qint64 clientRss = rssKiB(clientPid), referenceRss = rssKiB(referencePid), spinnerRss = rssKiB(spinnerPid);
    const bool allRunning = client.state() == QProcess::Running && reference.state() == QProcess::Running
        && spinner.state() == QProcess::Running;

    const double tick = double(sysconf(_SC_CLK_TCK));
    const auto share = [&](qint64 ticks) { return 100.0 * ticks / tick / elapsed; };
    std::printf("idle on the device list, no receiver, %.1f s:\n", elapsed);
    std::printf("  client:    CPU %.2f %% of one core (%.2f s), RSS %.1f MB (targets 0.3 %%, 70 MB)\n",
                share(clientAfter - clientBefore), (clientAfter - clientBefore) / tick, clientRss / 1024.0);
    std::printf("  reference: CPU %.2f %% of one core (%.2f s), RSS %.1f MB (the smallest Qt Widgets program)\n",
                share(referenceAfter - referenceBefore), (referenceAfter - referenceBefore) / tick,
                referenceRss / 1024.0);
    std::printf("  reference with a spinner: CPU %.2f %% of one core (%.2f s), RSS %.1f MB (one 20 ms spinner)\n",
                share(spinnerAfter - spinnerBefore), (spinnerAfter - spinnerBefore) / tick, spinnerRss / 1024.0);
    std::printf("  GUI thread wakes a second: client %.0f, reference with a spinner %.0f\n", clientWakes / elapsed,
                spinnerWakes / elapsed);
    std::printf("  client threads (%d), those that ran:\n", int(threadsAfter.size()));
    for (auto it = threadsAfter.cbegin(); it != threadsAfter.cend(); ++it) {
        const qint64 used = it.value() - threadsBefore.value(it.key(), 0);
        if (used > 0)
            std::printf("    %-28s %.2f s\n", qPrintable(it.key()), used / tick);
    }
    stopProcess(client);
    stopProcess(reference);
    stopProcess(spinner);
    stopProcess(xvfb);
    return allRunning ? 0 : 1;
}
