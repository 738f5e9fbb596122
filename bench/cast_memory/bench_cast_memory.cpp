// The client's resident memory while it casts 1080p moving content (a benchmark, not
// a test).
//
//   sandbox-run --two-hosts build/bench/cast_memory/bench_cast_memory [--seconds N] [--rounds R]
//                                                                      [--client [NAME=]PROGRAM]...
//
// On a private Xvfb (1920x1080) of its own, bench_cast_latency --content paints moving
// content at 30 pictures a second. The client starts on a fresh home, connects to
// tools/receiver-sim on the peer host and casts the desktop to it through the local
// control API ("startShareScreen"). Once the first frame is out, the client's VmRSS is
// read every second for N seconds (default 60). Beside it, over the same N seconds on
// the same screen: ffmpeg -f x11grab ... -c:v libx264 -preset superfast -tune
// zerolatency into a socket of this program, which reads and drops the stream. The two
// take turns for R rounds (default 3), a fresh client each round; the median and
// range over the rounds end the output. More than one --client (e.g. an older build
// beside this one) take their turns in each round too, each with its own figures. It also
// gives the client's memory while connected just before the cast, and what holds it then
// and at the end of the cast, by kind of mapping, with the mappings the cast added.
#include "support/clientprocess.h"
#include "support/rounds.h"

#include <QCoreApplication>
#include <QDir>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using namespace bench;

constexpr int ApiPort = 8130;

struct RssSeries
{
    std::vector<qint64> kib;
    void print(const char *label) const
    {
        if (kib.empty()) {
            std::printf("  %-34s no samples\n", label);
            return;
        }
        std::vector<qint64> sorted = kib;
        std::sort(sorted.begin(), sorted.end());
        std::printf("  %-34s RSS median %.1f MB, lowest %.1f, highest %.1f, first %.1f, last %.1f (%d samples)\n",
                    label, sorted[sorted.size() / 2] / 1024.0, sorted.front() / 1024.0, sorted.back() / 1024.0,
                    kib.front() / 1024.0, kib.back() / 1024.0, int(kib.size()));
    }
    double medianMB() const
    {
        std::vector<qint64> sorted = kib;
        std::sort(sorted.begin(), sorted.end());
        return sorted.empty() ? 0.0 : sorted[sorted.size() / 2] / 1024.0;
    }
    double highestMB() const { return kib.empty() ? 0.0 : *std::max_element(kib.begin(), kib.end()) / 1024.0; }
};

// One mapping of a process as /proc/PID/smaps shows it.
struct Mapping
{
    quint64 start = 0, end = 0;
    QString name; // a file's name, [heap], a shared-memory segment, or empty: anonymous
    qint64 rssKiB = 0, hugeKiB = 0;
    bool stack = false; // a thread's stack pointer lies in it
};

QList<Mapping> readMappings(qint64 pid)
{
    QList<Mapping> list;
    QFile f(QStringLiteral("/proc/%1/smaps").arg(pid));
    if (!f.open(QFile::ReadOnly))
        return list;
    const QRegularExpression header(QStringLiteral("^([0-9a-f]+)-([0-9a-f]+) "));
    for (const QByteArray &raw : f.readAll().split('\n')) {
        const QString line = QString::fromLatin1(raw);
        const QRegularExpressionMatch m = header.match(line);
        if (m.hasMatch()) {
            Mapping map;
            map.start = m.captured(1).toULongLong(nullptr, 16);
            map.end = m.captured(2).toULongLong(nullptr, 16);
            const QStringList parts = line.split(' ', Qt::SkipEmptyParts);
            map.name = parts.size() > 5 ? parts.mid(5).join(' ') : QString();
            list.append(map);
        } else if (!list.isEmpty() && line.startsWith(QLatin1String("Rss:"))) {
            list.last().rssKiB = line.mid(4).trimmed().split(' ').value(0).toLongLong();
        } else if (!list.isEmpty() && line.startsWith(QLatin1String("AnonHugePages:"))) {
            list.last().hugeKiB = line.mid(14).trimmed().split(' ').value(0).toLongLong();
        }
    }
    // A thread's stack is the mapping its stack pointer is in (/proc/PID/task/TID/syscall
    // ends with the stack and instruction pointers of a thread that waits in the kernel).
    for (const QString &tid : QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile sc(QStringLiteral("/proc/%1/task/%2/syscall").arg(pid).arg(tid));
        if (!sc.open(QFile::ReadOnly))
            continue;
        const QList<QByteArray> fields = sc.readAll().trimmed().split(' ');
        if (fields.size() < 3)
            continue;
        const quint64 sp = fields[fields.size() - 2].toULongLong(nullptr, 16);
        for (Mapping &map : list)
            if (sp >= map.start && sp < map.end)
                map.stack = true;
    }
    return list;
}

// What holds a process's resident memory, by kind of mapping, in KiB.
struct Holders
{
    static constexpr int Count = 7;
    qint64 kib[Count] = {};
    static const char *label(int i)
    {
        static const char *const labels[Count] = {
            "anonymous in huge pages (x264's madvised buffers)",
            "other anonymous, 1 MB or more a mapping",
            "other anonymous, smaller mappings",
            "[heap] (the main malloc arena)",
            "thread stacks",
            "shared segments (SysV, memfd: X images)",
            "files (code, data, fonts)",
        };
        return labels[i];
    }
    static Holders of(const QList<Mapping> &maps)
    {
        Holders h;
        for (const Mapping &m : maps) {
            if (m.name.startsWith(QLatin1String("/SYSV")) || m.name.startsWith(QLatin1String("/memfd:"))
                || m.name.startsWith(QLatin1String("/dev/shm")))
                h.kib[5] += m.rssKiB;
            else if (m.name == QLatin1String("[heap]"))
                h.kib[3] += m.rssKiB;
            else if (m.stack || m.name == QLatin1String("[stack]"))
                h.kib[4] += m.rssKiB;
            else if (m.name.isEmpty()) {
                h.kib[0] += m.hugeKiB;
                h.kib[m.rssKiB - m.hugeKiB >= 1024 ? 1 : 2] += m.rssKiB - m.hugeKiB;
            } else if (!m.name.startsWith('['))
                h.kib[6] += m.rssKiB;
        }
        return h;
    }
};

void printHolders(const QList<Mapping> &before, const QList<Mapping> &during)
{
    const Holders a = Holders::of(before), b = Holders::of(during);
    std::printf("what holds the client's resident memory, connected -> casting (MB):\n");
    for (int i = 0; i < Holders::Count; ++i)
        std::printf("  %7.1f -> %7.1f  (%+6.1f)  %s\n", a.kib[i] / 1024.0, b.kib[i] / 1024.0,
                    (b.kib[i] - a.kib[i]) / 1024.0, Holders::label(i));
    // The mappings the cast added or grew by 1 MB or more, by address.
    std::printf("mappings the cast added or grew by 1 MB or more (resident MB, of which in huge pages; size; start):\n");
    QList<QPair<qint64, const Mapping *>> grown;
    for (const Mapping &m : during) {
        qint64 was = 0;
        for (const Mapping &o : before)
            if (o.start == m.start && o.name == m.name)
                was = o.rssKiB;
        if (m.rssKiB - was >= 1024)
            grown.append({m.rssKiB - was, &m});
    }
    std::sort(grown.begin(), grown.end(), [](const auto &x, const auto &y) { return x.first > y.first; });
    for (const auto &g : grown)
        std::printf("  %+6.1f  %6.1f huge  %7.1f MB  %llx  %s%s\n", g.first / 1024.0, g.second->hugeKiB / 1024.0,
                    (g.second->end - g.second->start) / 1048576.0, static_cast<unsigned long long>(g.second->start),
                    g.second->name.isEmpty() ? "(anonymous)" : qPrintable(g.second->name),
                    g.second->stack ? " (a thread's stack)" : "");
}

// Samples once a second for the given time, spinning the event loop in between.
RssSeries sample(qint64 pid, int seconds)
{
    RssSeries series;
    QElapsedTimer wall;
    wall.start();
    for (int i = 1; i <= seconds; ++i) {
        while (wall.elapsed() < i * 1000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        const qint64 rss = rssKiB(pid);
        if (rss > 0)
            series.kib.push_back(rss);
    }
    return series;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int seconds = 60;
    int rounds = 3;
    struct Client
    {
        QString name, path;
        std::vector<double> connectedMedian, median, highest;
    };
    std::vector<Client> clients;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--seconds") {
            seconds = std::max(1, std::min(args[i + 1].toInt(), 600));
        } else if (args[i] == "--rounds") {
            rounds = std::max(1, std::min(args[i + 1].toInt(), 20));
        } else if (args[i] == "--client") {
            const QString a = args[i + 1];
            const int eq = a.indexOf(QLatin1Char('='));
            clients.push_back(eq > 0 ? Client{a.left(eq), a.mid(eq + 1), {}, {}, {}} : Client{a, a, {}, {}, {}});
        }
    }
    if (clients.empty())
        clients.push_back(Client{QStringLiteral("client"), QStringLiteral(CLIENT_PATH), {}, {}, {}});
    const QString peer = qEnvironmentVariable("SANDBOX_PEER");
    if (!QNetworkInterface::interfaceFromName(QStringLiteral("lan0")).isValid() || peer.isEmpty()) {
        std::fprintf(stderr, "run me inside: ../shared/tools/sandbox-run --two-hosts %s\n", argv[0]);
        return 2;
    }

    QProcess xvfb;
    const QString display = startPrivateXvfb(xvfb, 190);
    if (display.isEmpty()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    ClientHome contentHome;
    contentHome.prepare();
    QProcess content;
    content.setProcessEnvironment(displayEnvironment(contentHome, display));
    content.setStandardOutputFile(QProcess::nullDevice());
    content.start(QStringLiteral(CONTENT_PATH), {QStringLiteral("--content"), QStringLiteral("30")});

    QProcess sim;
    QStringList simArgs = peer.split(' ');
    const QString simProgram = simArgs.takeFirst();
    simArgs << QStringLiteral(SIM_PATH) << "--headless" << "--name" << "Bench Room";
    sim.setStandardOutputFile(QProcess::nullDevice());
    sim.start(simProgram, simArgs);
    sim.waitForStarted(5000);
    QThread::msleep(1000);

    // One round of the client: a fresh home, connected, then casting; its series while
    // casting (empty when it did not get there), and before the cast into *connected.
    const auto runClient = [&](const QString &clientPath, bool showHolders, RssSeries *connected, bool *ok) {
        RssSeries ours;
        ClientHome home;
        home.prepare();
        {
            QFile settings(home.dir.path() + "/data/PalventoClient/settings.ini");
            settings.open(QFile::WriteOnly);
            settings.write(QStringLiteral("[api]\nport=%1\n").arg(ApiPort).toUtf8());
        }
        QProcess client;
        client.setProcessEnvironment(displayEnvironment(home, display));
        client.setStandardOutputFile(QProcess::nullDevice());
        client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        client.start(clientPath, QStringList{"10.213.0.2"});
        QList<Mapping> connectedMaps;
        *ok = client.waitForStarted(5000) && waitFor([&] { return home.log().contains(" state: 3"); }, 30000);
        if (*ok) {
            *connected = sample(client.processId(), 3);
            connectedMaps = readMappings(client.processId());
            QProcess api;
            api.setProcessEnvironment(home.environment());
            api.setStandardOutputFile(QProcess::nullDevice());
            api.start(QStringLiteral(API_CLI_PATH), {"--port", QString::number(ApiPort), "--wait", "1000",
                                                     QStringLiteral("{\"startShareScreen\":1,\"IP\":\"10.213.0.2\"}")});
            api.waitForFinished(10000);
            *ok = waitFor([&] { return home.log().contains("the mirror success"); }, 30000);
        }
        if (!*ok) {
            std::fprintf(stderr, "the client did not start casting to the simulated receiver\n");
        } else {
            QThread::sleep(3); // encoder start, first key frame
            ours = sample(client.processId(), seconds);
            *ok = client.state() == QProcess::Running && !home.log().contains("state is disconnect");
            if (showHolders)
                printHolders(connectedMaps, readMappings(client.processId()));
        }
        stopProcess(client);
        return ours;
    };

    // The reference on the same screen, into a socket of ours.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    std::vector<QTcpSocket *> streams;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *s = server.nextPendingConnection()) {
            QObject::connect(s, &QTcpSocket::readyRead, s, [s] { s->readAll(); });
            streams.push_back(s);
        }
    });
    const auto runFfmpeg = [&] {
        RssSeries reference;
        QProcess ffmpeg;
        ffmpeg.setProcessEnvironment(displayEnvironment(contentHome, display));
        ffmpeg.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {"-hide_banner", "-loglevel", "error", "-nostdin", "-f", "x11grab", "-framerate", "30",
                      "-video_size", "1920x1080", "-i", display, "-c:v", "libx264", "-preset", "superfast", "-tune",
                      "zerolatency", "-pix_fmt", "yuv420p", "-f", "h264",
                      QStringLiteral("tcp://127.0.0.1:%1").arg(server.serverPort())});
        if (ffmpeg.waitForStarted(5000)) {
            const qint64 pid = ffmpeg.processId();
            QElapsedTimer t;
            t.start();
            while (t.elapsed() < 3000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            reference = sample(pid, seconds);
        }
        stopProcess(ffmpeg);
        return reference;
    };

    // The clients and ffmpeg take turns, so that what else the machine does hits each.
    bool ok = true;
    std::vector<double> ffMedian, ffHighest;
    for (int round = 1; round <= rounds && ok; ++round) {
        std::printf("round %d, load %s\n", round, loadAverage().constData());
        std::vector<RssSeries> connected(clients.size()), ours(clients.size());
        for (size_t c = 0; c < clients.size() && ok; ++c) {
            if (clients.size() > 1)
                std::printf("%s: %s\n", qPrintable(clients[c].name), qPrintable(clients[c].path));
            ours[c] = runClient(clients[c].path, round == 1, &connected[c], &ok);
        }
        const RssSeries reference = runFfmpeg();
        std::printf("casting 1920x1080 moving content (30 pictures a second), %d s each, load after %s:\n", seconds,
                    loadAverage().constData());
        for (size_t c = 0; c < clients.size(); ++c) {
            const QByteArray name = clients[c].name.toLocal8Bit();
            connected[c].print(QByteArray(name + " (connected, before the cast):").constData());
            ours[c].print(QByteArray(name + " (casting to receiver-sim):").constData());
            if (!ours[c].kib.empty() && !reference.kib.empty()) {
                clients[c].connectedMedian.push_back(connected[c].medianMB());
                clients[c].median.push_back(ours[c].medianMB());
                clients[c].highest.push_back(ours[c].highestMB());
            }
        }
        reference.print("ffmpeg x11grab + libx264:");
        if (!reference.kib.empty()) {
            ffMedian.push_back(reference.medianMB());
            ffHighest.push_back(reference.highestMB());
        }
    }
    std::printf("over the rounds (MB, each round's median and highest sample):\n");
    for (const Client &c : clients) {
        const QByteArray name = c.name.toLocal8Bit();
        printSpread(QByteArray(name + " connected, median").constData(), c.connectedMedian, 1);
        printSpread(QByteArray(name + " casting, median").constData(), c.median, 1);
        printSpread(QByteArray(name + " casting, highest").constData(), c.highest, 1);
    }
    printSpread("ffmpeg, median", ffMedian, 1);
    printSpread("ffmpeg, highest", ffHighest, 1);
    stopProcess(sim);
    stopProcess(content);
    stopProcess(xvfb);
    return ok ? 0 : 1;
}
