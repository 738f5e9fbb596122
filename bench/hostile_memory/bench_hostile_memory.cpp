// The client's resident memory while a receiver sends a reply without end on one
// channel (a benchmark, not a test).
//
//   sandbox-run --two-hosts build/bench/hostile_memory/bench_hostile_memory [--seconds N] [--rounds R]
//       [--client [NAME=]PROGRAM]...
//
// On a private Xvfb, the client starts on a fresh home and connects to tools/receiver-sim
// on the peer host, which plays the hostile receiver with one endless reply: on port
// 8121, on the heartbeat, on the JSON channel, or on the casting session's keep-alive
// (the client casts, "ShareScreen"). The reference is the same client with the same
// start arguments and a well-behaved simulator. Each round samples the client's VmRSS
// every 250 ms for N seconds (default 12) from its start; per case it prints, over R
// rounds (default 3), the median and range of the highest and of the last sample. A
// round counts only when it got where the case measures: a reference when the client's
// log shows it connected or casting, an attack when the simulator began the endless
// reply on the channel (a client of any version, also one from before the channels
// had bounds and their closing lines). More than one --client compares them: the
// rounds alternate between the clients, case by case, in one sitting.
#include "support/clientprocess.h"

#include "receiver_sim/hostilereceiver.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using namespace bench;

struct Case
{
    const char *label;
    const char *attack; // nullptr: the well-behaved reference
    bool cast;
    // The reference: what the client's log must show; an attack: the simulator's
    // channel whose endless reply must have begun.
    const char *reached;
};

const Case kCases[] = {
    {"reference, connected", nullptr, false, " state: 3"},
    {"endless port-8121 reply", "endless-command", false, "command"},
    {"endless heartbeat reply", "endless-heartbeat", false, "heartbeat"},
    {"endless JSON channel line", "endless-json", false, "json"},
    {"reference, casting", nullptr, true, "isConnectSuccess true"},
    {"endless casting-session reply", "endless-session", true, "session"},
};

struct Client
{
    QString name;
    QString program;
};

struct Round
{
    qint64 highestKiB = -1, lastKiB = -1;
};

QString summary(std::vector<qint64> v)
{
    if (v.empty())
        return QStringLiteral("no samples");
    std::sort(v.begin(), v.end());
    return QStringLiteral("median %1 MB (%2 .. %3)")
        .arg(v[v.size() / 2] / 1024.0, 0, 'f', 1)
        .arg(v.front() / 1024.0, 0, 'f', 1)
        .arg(v.back() / 1024.0, 0, 'f', 1);
}

// Whether the simulator's event lines ("event {json}") show an endless reply begun on channel.
bool endlessBegan(const QByteArray &output, const QString &channel)
{
    for (const QByteArray &line : output.split('\n')) {
        if (!line.startsWith("event "))
            continue;
        const QJsonObject e = QJsonDocument::fromJson(line.mid(6)).object();
        if (e.value(QStringLiteral("channel")).toString() == channel
            && e.value(QStringLiteral("kind")).toString() == QLatin1String("endless"))
            return true;
    }
    return false;
}

Round runRound(const Case &c, const QString &peer, const QString &display, const QString &clientPath, int seconds)
{
    Round r;
    QProcess sim;
    QStringList simArgs = peer.split(' ');
    const QString simProgram = simArgs.takeFirst();
    simArgs << QStringLiteral(SIM_PATH) << "--headless" << "--name" << "Bench Room" << "--quit-after"
            << QString::number(seconds + 20);
    if (c.cast)
        simArgs << "--modes" << "1,0"; // the receiver takes casts
    if (c.attack)
        simArgs << "--hostile-receiver" << "--hostile-receiver-attacks" << c.attack << "--events";
    // To a file: a pipe nobody reads while the round samples would stall the simulator.
    QTemporaryDir simOutput;
    const QString events = simOutput.filePath(QStringLiteral("events.txt"));
    sim.setStandardOutputFile(events);
    sim.setStandardErrorFile(QProcess::nullDevice());
    sim.start(simProgram, simArgs);
    if (!sim.waitForStarted(5000))
        return r;
    QThread::msleep(1000); // the simulator binds its ports

    ClientHome home;
    home.prepare();
    QProcess client;
    quietOnDisplay(client, home, display);
    QStringList args{QStringLiteral("10.213.0.2")};
    if (c.attack && QByteArray(c.attack) == "endless-command")
        args << QStringLiteral("pin:") + receiversim::HostileReceiverOptions::code();
    if (c.cast)
        args << QStringLiteral("ShareScreen");
    client.start(clientPath, args);
    if (client.waitForStarted(5000)) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < seconds * 1000 && client.state() == QProcess::Running) {
            QThread::msleep(250);
            const qint64 rss = rssKiB(client.processId());
            if (rss > 0) {
                r.highestKiB = std::max(r.highestKiB, rss);
                r.lastKiB = rss;
            }
        }
    }
    stopProcess(client);
    stopProcess(sim);
    QFile eventFile(events);
    const bool reached = c.attack ? eventFile.open(QFile::ReadOnly) && endlessBegan(eventFile.readAll(), QLatin1String(c.reached))
                                  : home.log().contains(QLatin1String(c.reached));
    if (!reached)
        r = Round(); // the client never got where the case measures
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int seconds = 12, rounds = 3;
    std::vector<Client> clients;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--seconds") {
            seconds = std::max(4, std::min(args[i + 1].toInt(), 120));
        } else if (args[i] == "--rounds") {
            rounds = std::max(3, std::min(args[i + 1].toInt(), 20));
        } else if (args[i] == "--client") {
            const QString a = args[i + 1];
            const int eq = a.indexOf(QLatin1Char('='));
            clients.push_back(eq > 0 ? Client{a.left(eq), a.mid(eq + 1)} : Client{a, a});
        }
    }
    if (clients.empty())
        clients.push_back(Client{QStringLiteral("this build"), QStringLiteral(CLIENT_PATH)});
    const QString peer = twoHostsPeer(argv[0]);
    if (peer.isEmpty())
        return 2;
    QProcess xvfb;
    const QString display = privateDisplay(xvfb, 190);
    if (display.isEmpty())
        return 1;
    std::printf("client VmRSS over %d s from its start, %d rounds a case (highest sample; last sample):\n", seconds,
                rounds);
    std::fflush(stdout);
    bool ok = true;
    // Rounds interleave the cases and the clients, so that a slow phase of the machine
    // falls on all alike.
    std::vector<std::vector<std::vector<Round>>> results(clients.size(),
                                                         std::vector<std::vector<Round>>(std::size(kCases)));
    for (int round = 0; round < rounds; ++round)
        for (size_t i = 0; i < std::size(kCases); ++i)
            for (size_t k = 0; k < clients.size(); ++k)
                results[k][i].push_back(runRound(kCases[i], peer, display, clients[k].program, seconds));
    for (size_t k = 0; k < clients.size(); ++k) {
        std::printf("%s:\n", qPrintable(clients[k].name));
        for (size_t i = 0; i < std::size(kCases); ++i) {
            std::vector<qint64> highest, last;
            for (const Round &r : results[k][i]) {
                if (r.highestKiB > 0) {
                    highest.push_back(r.highestKiB);
                    last.push_back(r.lastKiB);
                }
            }
            ok = ok && int(highest.size()) == rounds;
            std::printf("  %-32s highest %s; last %s (%d of %d rounds)\n", kCases[i].label,
                        qPrintable(summary(highest)), qPrintable(summary(last)), int(highest.size()), rounds);
        }
    }
    stopProcess(xvfb);
    return ok ? 0 : 1;
}
