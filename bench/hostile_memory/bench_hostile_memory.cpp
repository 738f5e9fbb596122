// The client's resident memory while a receiver sends a reply without end on one
// channel (a benchmark, not a test).
//
//   sandbox-run --two-hosts build/bench/hostile_memory/bench_hostile_memory [--seconds N] [--rounds R]
//       [--client [NAME=]PROGRAM]... [--case ATTACK]...
//
// On a private Xvfb, the client starts on a fresh home and connects to tools/receiver-sim
// on the peer host, which plays the hostile receiver with one endless reply: on port
// 8121, on the heartbeat, on the JSON channel, or on the casting session's keep-alive
// (the client casts, "ShareScreen"), or on a file the receiver offers, whose server
// answers 500 with a body without end, or 200 without a length and without end (the
// bench saves the offer as a user would, with Return in the prompt and in the save
// dialog, and also reports how long after the save the client's log says the download
// failed, the moment it tells the receiver). The reference is the same client with the same
// start arguments and a well-behaved simulator. Each round samples the client's VmRSS
// every 250 ms for N seconds (default 12) from its start; per case it prints, over R
// rounds (default 3), the median and range of the highest and of the last sample. A
// round counts only when it got where the case measures: a reference when the client's
// log shows it connected or casting, an attack when the simulator began the endless
// reply on the channel (a client of any version, also one from before the channels
// had bounds and their closing lines). More than one --client compares them: the
// rounds alternate between the clients, case by case, in one sitting. --case (an
// attack's name, or "reference") runs only the cases named.
#include "support/clientprocess.h"

#include "receiver_sim/hostilereceiver.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>
#include <vector>

// X11 last: its macros (Bool, None) are not for the headers above.
#include "support/xdesktop.h"

#include <X11/keysym.h>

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
    {"endless error body, file offer", "offer-endless-error", false, " save file path "},
    {"endless unsized body, file offer", "offer-endless-unsized", false, " save file path "},
};

bool isOffer(const Case &c) { return c.attack && QByteArray(c.attack).startsWith("offer-"); }

struct Client
{
    QString name;
    QString program;
};

struct Round
{
    qint64 highestKiB = -1, lastKiB = -1;
    qint64 failedAfterMs = -1; // a file offer: from the save to the download's failure
};

// The time of the first log line that contains text (the logger's "yyyy-MM-dd
// hh:mm:ss.zzz" after the level), in ms since the epoch, or -1.
qint64 loggedAt(const QString &log, const QString &text)
{
    static const QRegularExpression stamp(QStringLiteral("(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3})"));
    for (const QString &line : log.split(QLatin1Char('\n'))) {
        if (!line.contains(text))
            continue;
        const QRegularExpressionMatch m = stamp.match(line);
        return m.hasMatch()
                   ? QDateTime::fromString(m.captured(1), QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")).toMSecsSinceEpoch()
                   : -1;
    }
    return -1;
}

// A user who saves the file the receiver offers: the client's windows before its
// prompt, then Return in the prompt until the save dialog shows, then Return in that
// until it goes. One step a call; done once the save dialog went.
class OfferSaver
{
public:
    OfferSaver(qint64 pid, const ClientHome &home) : m_pid(pid), m_home(home) {}
    void step()
    {
        if (!m_x.ok() || m_stage == Done)
            return;
        const QList<::Window> shown = windows();
        switch (m_stage) {
        case Before:
            // The windows first, then the log: a prompt is never taken for one of before.
            if (!m_home.log().contains(QLatin1String("STATUS_RECEIVER_FILE: path")))
                m_before = shown;
            else
                m_stage = Prompt;
            break;
        case Prompt:
            for (::Window w : shown) {
                if (m_before.contains(w))
                    continue;
                if (!m_prompt) {
                    m_prompt = w;
                } else if (w != m_prompt) {
                    m_chooser = w;
                    m_stage = Chooser;
                    break;
                }
            }
            if (m_stage == Prompt && m_prompt)
                m_x.pressKeyIn(m_prompt, XK_Return, RevertToParent);
            break;
        case Chooser:
            if (shown.contains(m_chooser))
                m_x.pressKeyIn(m_chooser, XK_Return, RevertToParent);
            else
                m_stage = Done;
            break;
        case Done:
            break;
        }
    }

private:
    enum Stage { Before, Prompt, Chooser, Done };
    QList<::Window> windows() const
    {
        QList<::Window> out;
        for (const XDesktop::Window &w : m_x.windowsOf(m_pid))
            out << w.id;
        return out;
    }
    XDesktop m_x;
    qint64 m_pid;
    const ClientHome &m_home;
    Stage m_stage = Before;
    QList<::Window> m_before;
    ::Window m_prompt = 0, m_chooser = 0;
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
    if (isOffer(c))
        simArgs << "--hostile-receiver-offer-address" << "10.213.0.2";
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
        OfferSaver saver(client.processId(), home);
        while (t.elapsed() < seconds * 1000 && client.state() == QProcess::Running) {
            QThread::msleep(250);
            if (isOffer(c))
                saver.step();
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
    const QString log = home.log();
    const bool reached = c.attack && !isOffer(c)
                             ? eventFile.open(QFile::ReadOnly) && endlessBegan(eventFile.readAll(), QLatin1String(c.reached))
                             : log.contains(QLatin1String(c.reached));
    if (isOffer(c)) {
        const qint64 saved = loggedAt(log, QLatin1String(c.reached));
        const qint64 failed = loggedAt(log, QStringLiteral("download file error"));
        r.failedAfterMs = saved >= 0 && failed >= saved ? failed - saved : -1;
    }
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
    QStringList only;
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
        } else if (args[i] == "--case") {
            only << args[i + 1];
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
    qputenv("DISPLAY", display.toLocal8Bit()); // where the offers' prompts are answered
    std::printf("client VmRSS over %d s from its start, %d rounds a case (highest sample; last sample):\n", seconds,
                rounds);
    std::fflush(stdout);
    bool ok = true;
    // Rounds interleave the cases and the clients, so that a slow phase of the machine
    // falls on all alike.
    std::vector<std::vector<std::vector<Round>>> results(clients.size(),
                                                         std::vector<std::vector<Round>>(std::size(kCases)));
    auto chosen = [&](const Case &c) {
        return only.isEmpty() || only.contains(QLatin1String(c.attack ? c.attack : "reference"));
    };
    for (int round = 0; round < rounds; ++round)
        for (size_t i = 0; i < std::size(kCases); ++i)
            for (size_t k = 0; k < clients.size() && chosen(kCases[i]); ++k)
                results[k][i].push_back(runRound(kCases[i], peer, display, clients[k].program, seconds));
    for (size_t k = 0; k < clients.size(); ++k) {
        std::printf("%s:\n", qPrintable(clients[k].name));
        for (size_t i = 0; i < std::size(kCases); ++i) {
            if (!chosen(kCases[i]))
                continue;
            std::vector<qint64> highest, last;
            QStringList failedAfter;
            for (const Round &r : results[k][i]) {
                if (r.highestKiB > 0) {
                    highest.push_back(r.highestKiB);
                    last.push_back(r.lastKiB);
                    failedAfter << (r.failedAfterMs >= 0 ? QString::number(r.failedAfterMs / 1000.0, 'f', 1) + " s"
                                                         : QStringLiteral("never"));
                }
            }
            ok = ok && int(highest.size()) == rounds;
            std::printf("  %-32s highest %s; last %s (%d of %d rounds)\n", kCases[i].label,
                        qPrintable(summary(highest)), qPrintable(summary(last)), int(highest.size()), rounds);
            if (isOffer(kCases[i]))
                std::printf("  %-32s download failed after the save: %s\n", "",
                            qPrintable(failedAfter.join(QStringLiteral(", "))));
        }
    }
    stopProcess(xvfb);
    return ok ? 0 : 1;
}
