// Idle cost of PalventoClient where a user leaves it: shown on the no-device page with
// no receiver on the LAN, shown on the device list with a receiver listed, and hidden
// in the tray (a benchmark, not a test).
//
//   sandbox-run --two-hosts build/bench/idle/bench_idle [--seconds N] [--settle N] [--rounds N]
//                                                       [--client PROGRAM] [--baseline PROGRAM]
//   bench_idle --help
//
// Runs inside the sandbox's two hosts, on a private Xvfb and a private session bus
// of its own. tools/receiver-sim answers discovery on the peer host. On the bus a
// stand-in for the desktop's tray (org.kde.StatusNotifierWatcher) takes the client's
// tray item, as a panel does. First, before the simulator starts, each round starts
// the client on a fresh home, waits until discovery has found nothing and the window
// shows the no-device page, settles and measures: "no device found". Beside it the
// smallest Qt Widgets program turning the same spinner (bench_idle_spinner) is
// measured: what the page's 20 ms spinner itself costs. Then each round starts the
// client on a fresh home and:
//   1. waits until a receiver's row is on the device list, lets the start-up work
//      settle (--settle, 5 s) and measures for --seconds (20 s): "device list";
//   2. clicks the tray item (StatusNotifierItem.Activate, what a panel sends on a
//      left click), which hides the window, settles and measures again: "tray".
// With --baseline PROGRAM (another build, e.g. of the commit before a change) the
// rounds alternate between the two builds, so that the machine's load falls on both
// alike. Beside the client, on the same display, the smallest Qt Widgets program
// (bench_idle_reference) is measured over the same periods: the floor of any Qt
// Widgets program there.
//
// For each state it prints the CPU time (user + system, /proc/PID/stat) as a share of
// one core (median and range over the rounds) and what woke the client, a second:
//   - per thread, how often it went to sleep and was woken (voluntary context
//     switches, /proc/PID/task/TID/status);
//   - in the GUI thread, the events delivered, by kind and receiver: the timers with
//     their interval and owner, socket notifiers, queued calls, repaints. They are
//     counted by libbench_idle_tally.so, preloaded into the client (see event_tally.cpp);
//     a GUI-thread wake-up that delivers no event (X11 traffic, a wake-up for nothing)
//     shows only in the thread's count.
// Run it un-niced and, on a shared machine, pinned to one core (taskset -c N) for all
// builds alike.
#include "support/clientprocess.h"
#include "tray/statusnotifierwatcher.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

using namespace bench;

const char kUsage[] =
    "usage: sandbox-run --two-hosts bench_idle [--seconds N] [--settle N] [--rounds N]\n"
    "                                          [--client PROGRAM] [--baseline PROGRAM]\n"
    "Idle CPU share and wake-ups of the client on the no-device page (beside a bare Qt program\n"
    "turning the same spinner), on the device list with a receiver listed and hidden in the\n"
    "tray (beside the smallest Qt Widgets program). --seconds: each measured\n"
    "period (20); --settle: the wait before it (5); --rounds: rounds per build (3); --client:\n"
    "the build to measure (this tree's); --baseline: a second build, measured in alternating\n"
    "rounds. Run it un-niced, both builds pinned alike (taskset -c N).\n";

// A private session bus on a path socket (an abstract socket is bound to one network
// namespace), with the desktop's tray watcher on it, in a thread of its own: the
// client asks it with blocking calls while this thread sleeps through a measurement.
struct PrivateTray
{
    QTemporaryDir dir;
    QProcess daemon;
    QString address;
    QThread thread;
    StatusNotifierWatcherStandIn *watcher = nullptr;

    bool start()
    {
        address = QStringLiteral("unix:path=") + dir.path() + "/bus";
        daemon.start(QStringLiteral("dbus-daemon"),
                     {"--session", "--nofork", "--nopidfile", "--address=" + address});
        if (!daemon.waitForStarted(5000) || !waitFor([&] { return QFile::exists(dir.path() + "/bus"); }, 10000))
            return false;
        QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("tray"));
        watcher = new StatusNotifierWatcherStandIn;
        if (!bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), watcher,
                                QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties
                                    | QDBusConnection::ExportAllSignals))
            return false;
        watcher->moveToThread(&thread); // what the registration made moves along with it
        thread.start();
        return bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    }
    // The item a process registered ("org.kde.StatusNotifierItem-PID-N"), or empty.
    QString itemOf(qint64 pid) const
    {
        for (const QString &item : watcher->items())
            if (item.contains(QStringLiteral("-%1-").arg(pid)))
                return item;
        return QString();
    }
    // A left click on the item, as a panel sends it.
    bool click(const QString &item)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(item, QStringLiteral("/StatusNotifierItem"),
                                                           QStringLiteral("org.kde.StatusNotifierItem"),
                                                           QStringLiteral("Activate"));
        call << 10 << 10;
        QDBusPendingCall reply = QDBusConnection(QStringLiteral("tray")).asyncCall(call, 10000);
        reply.waitForFinished();
        return !reply.isError();
    }
    ~PrivateTray()
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("tray"));
        thread.quit();
        thread.wait();
        delete watcher;
        stopProcess(daemon);
    }
};

// One period of one process: CPU, per-thread wake-ups and, for the client, the events.
struct Period
{
    double seconds = 0;
    qint64 ticks = 0;
    QMap<QString, qint64> threadWakes; // thread name -> voluntary context switches
    QMap<QString, qint64> events;      // "EVENT<TAB>SOURCE" -> count, GUI thread
    qint64 otherThreadEvents = 0;
};

QMap<QString, qint64> wakesByThread(qint64 pid)
{
    QMap<QString, qint64> wakes;
    const QString base = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString &tid : QDir(base).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(base + '/' + tid + "/comm");
        if (!comm.open(QFile::ReadOnly))
            continue;
        QString name = QString::fromUtf8(comm.readAll()).trimmed();
        if (tid.toLongLong() == pid)
            name = QStringLiteral("GUI thread");
        const qint64 n = statusField(base + '/' + tid + "/status", QStringLiteral("voluntary_ctxt_switches"));
        if (n >= 0)
            wakes[name + ' ' + tid] += n;
    }
    return wakes;
}

// Reads the tally the preloaded library wrote when counting stopped.
void readTally(const QString &path, Period *p)
{
    if (!waitFor([&] { return QFile::exists(path + ".done"); }, 10000))
        return;
    QFile f(path);
    if (!f.open(QFile::ReadOnly))
        return;
    for (const QByteArray &line : f.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() < 4)
            continue;
        if (fields[1] == "GUI")
            p->events[QString::fromUtf8(fields[2] + '\t' + fields[3])] += fields[0].toLongLong();
        else
            p->otherThreadEvents += fields[0].toLongLong();
    }
}

// Measures the client and the reference over the same `seconds`.
void measure(qint64 client, qint64 reference, const QString &tally, int seconds, Period *c, Period *r)
{
    const QMap<QString, qint64> wakesBefore = wakesByThread(client), refWakesBefore = wakesByThread(reference);
    const qint64 before = cpuTicks(client), refBefore = cpuTicks(reference);
    ::kill(pid_t(client), SIGUSR2); // the tally starts
    QElapsedTimer wall;
    wall.start();
    QThread::sleep(seconds);
    ::kill(pid_t(client), SIGUSR2); // and stops
    c->ticks = cpuTicks(client) - before;
    r->ticks = cpuTicks(reference) - refBefore;
    c->seconds = r->seconds = wall.elapsed() / 1000.0;
    const auto diff = [](const QMap<QString, qint64> &after, const QMap<QString, qint64> &before, Period *p) {
        for (auto it = after.cbegin(); it != after.cend(); ++it) {
            QString name = it.key().section(' ', 0, -2);
            p->threadWakes[name] += it.value() - before.value(it.key(), 0);
        }
    };
    diff(wakesByThread(client), wakesBefore, c);
    diff(wakesByThread(reference), refWakesBefore, r);
    readTally(tally, c);
}

struct Round
{
    bool ok = false;
    Period list, tray, refList, refTray;
    Period noDevice, refNoDevice; // the no-device rounds', beside the spinner alone
};

bool waitForFile(const QString &path, int ms)
{
    return waitFor([&] { return QFile::exists(path); }, ms, 20);
}

// A round's client and reference, each on a fresh home, ended with the round. The
// client runs on the display and the private bus, its events tallied into `tally`,
// with a mark file for each of `marks` (see event_tally.cpp).
struct RoundProcesses
{
    ClientHome home, referenceHome;
    QString tally;
    QProcess client, reference;

    RoundProcesses(const QString &display, const PrivateTray &tray, const char *marks)
    {
        home.prepare();
        referenceHome.prepare();
        tally = home.dir.path() + "/tally";
        setUpClient(display, tray, marks);
    }
    ~RoundProcesses()
    {
        stopProcess(client);
        stopProcess(reference);
    }

private:
    void setUpClient(const QString &display, const PrivateTray &tray, const char *marks);
};

void RoundProcesses::setUpClient(const QString &display, const PrivateTray &tray, const char *marks)
{
    QProcessEnvironment env = displayEnvironment(home, display);
    env.insert("DBUS_SESSION_BUS_ADDRESS", tray.address);
    env.remove("XDG_CURRENT_DESKTOP");
    env.insert("LD_PRELOAD", QStringLiteral(TALLY_PATH));
    env.insert("BENCH_IDLE_TALLY", tally);
    env.insert("BENCH_IDLE_MARKS", marks);
    client.setProcessEnvironment(env);
    client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    client.setStandardOutputFile(QProcess::nullDevice());
}

// The client with no receiver on the LAN, on the no-device page, beside the spinner alone.
Round runNoDeviceRound(const QString &program, const QString &display, PrivateTray &tray, int settle, int seconds)
{
    Round round;
    RoundProcesses p(display, tray, "Show:DevieceNotFoundWidget");
    quietOnDisplay(p.reference, p.referenceHome, display);
    p.client.start(program, QStringList());
    p.reference.start(QStringLiteral(SPINNER_PATH), QStringList());
    if (!p.client.waitForStarted(5000) || !p.reference.waitForStarted(5000)
        || !waitForFile(p.tally + ".mark-Show-DevieceNotFoundWidget", 60000)) {
        std::fprintf(stderr, "%s did not show the no-device page\n", qPrintable(program));
        return round;
    }
    QThread::sleep(settle);
    measure(p.client.processId(), p.reference.processId(), p.tally, seconds, &round.noDevice, &round.refNoDevice);
    round.ok = p.client.state() == QProcess::Running && p.reference.state() == QProcess::Running;
    return round;
}

Round runRound(const QString &program, const QString &display, PrivateTray &tray, int settle, int seconds)
{
    Round round;
    RoundProcesses p(display, tray, "Show:VornixDeviceItemWidget Hide:VornixClientMain");
    QProcess &client = p.client, &reference = p.reference;
    const QString &tally = p.tally;
    QProcessEnvironment refEnv = displayEnvironment(p.referenceHome, display);
    refEnv.insert("DBUS_SESSION_BUS_ADDRESS", tray.address);
    reference.setProcessEnvironment(refEnv);
    reference.setStandardOutputFile(QProcess::nullDevice());
    client.start(program, QStringList());
    reference.start(QStringLiteral(REFERENCE_PATH), QStringList());
    if (!client.waitForStarted(5000) || !reference.waitForStarted(5000)) {
        std::fprintf(stderr, "%s did not start\n", qPrintable(program));
        return round;
    }
    if (!waitForFile(tally + ".mark-Show-VornixDeviceItemWidget", 30000)) {
        std::fprintf(stderr, "no receiver appeared on the device list of %s\n", qPrintable(program));
        return round;
    }
    QThread::sleep(settle);
    measure(client.processId(), reference.processId(), tally, seconds, &round.list, &round.refList);

    QString item;
    waitFor([&] { return !(item = tray.itemOf(client.processId())).isEmpty(); }, 10000, 20);
    if (item.isEmpty() || !tray.click(item) || !waitForFile(tally + ".mark-Hide-VornixClientMain", 10000)) {
        std::fprintf(stderr, "the tray click did not hide the window of %s\n", qPrintable(program));
        return round;
    }
    QThread::sleep(settle);
    measure(client.processId(), reference.processId(), tally, seconds, &round.tray, &round.refTray);
    round.ok = client.state() == QProcess::Running;
    return round;
}

double share(const Period &p)
{
    return p.seconds > 0 ? 100.0 * p.ticks / double(sysconf(_SC_CLK_TCK)) / p.seconds : 0;
}

QString spread(QList<double> v)
{
    if (v.isEmpty())
        return QStringLiteral("-");
    std::sort(v.begin(), v.end());
    return QStringLiteral("%1 % (%2 to %3)").arg(v[v.size() / 2], 0, 'f', 2).arg(v.first(), 0, 'f', 2).arg(v.last(), 0, 'f', 2);
}

// Counts a second over every round's period, largest first, those above `floor`.
void printRates(const char *title, const QMap<QString, qint64> &counts, double seconds, double floor)
{
    QList<QPair<double, QString>> rates;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() / seconds >= floor)
            rates << qMakePair(it.value() / seconds, it.key());
    std::sort(rates.begin(), rates.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    std::printf("    %s\n", title);
    for (const auto &r : rates)
        std::printf("      %7.2f  %s\n", r.first, qPrintable(QString(r.second).replace('\t', QStringLiteral("  "))));
    if (rates.isEmpty())
        std::printf("      (none)\n");
}

void printState(const char *state, const QString &build, const QList<Round> &rounds, Period Round::*clientPeriod,
                Period Round::*referencePeriod, double target = 0.3, const char *referenceName = "reference")
{
    QList<double> cpu, refCpu;
    QMap<QString, qint64> threadWakes, events;
    double seconds = 0;
    qint64 other = 0, guiEvents = 0;
    for (const Round &r : rounds) {
        if (!r.ok)
            continue;
        const Period &p = r.*clientPeriod;
        cpu << share(p);
        refCpu << share(r.*referencePeriod);
        seconds += p.seconds;
        for (auto it = p.threadWakes.cbegin(); it != p.threadWakes.cend(); ++it)
            threadWakes[it.key()] += it.value();
        for (auto it = p.events.cbegin(); it != p.events.cend(); ++it) {
            events[it.key()] += it.value();
            guiEvents += it.value();
        }
        other += p.otherThreadEvents;
    }
    std::printf("  %s, %s (%d rounds):\n", state, qPrintable(build), int(cpu.size()));
    if (cpu.isEmpty())
        return;
    std::printf("    CPU %s of one core (target %.1f %%); %s %s\n", qPrintable(spread(cpu)), target, referenceName,
                qPrintable(spread(refCpu)));
    qint64 allWakes = 0;
    for (qint64 n : threadWakes)
        allWakes += n;
    std::printf("    wake-ups a second: %.1f, of which GUI thread %.1f; GUI-thread events %.1f, other threads' events %.1f\n",
                allWakes / seconds, threadWakes.value(QStringLiteral("GUI thread")) / seconds, guiEvents / seconds,
                other / seconds);
    printRates("wake-ups a second by thread (at least 0.05):", threadWakes, seconds, 0.05);
    printRates("GUI-thread events a second by kind and receiver (at least 0.05):", events, seconds, 0.05);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int seconds = 20, settle = 5, rounds = 3;
    QString clientPath = QStringLiteral(CLIENT_PATH), baselinePath;
    const QStringList args = app.arguments();
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    for (int i = 1; i < args.size(); ++i) {
        const QString value = i + 1 < args.size() ? args[i + 1] : QString();
        if (args[i] == "--seconds")
            seconds = qBound(2, value.toInt(), 600);
        else if (args[i] == "--settle")
            settle = qBound(0, value.toInt(), 60);
        else if (args[i] == "--rounds")
            rounds = qBound(1, value.toInt(), 20);
        else if (args[i] == "--client")
            clientPath = value;
        else if (args[i] == "--baseline")
            baselinePath = value;
        else {
            std::fprintf(stderr, "unknown argument %s\n%s", qPrintable(args[i]), kUsage);
            return 2;
        }
        ++i;
    }
    // The client probes the LAN for receivers: only inside the sandbox's namespaces.
    const QString peer = twoHostsPeer(argv[0]);
    if (peer.isEmpty())
        return 2;
    QProcess xvfb;
    const QString display = privateDisplay(xvfb, 180);
    if (display.isEmpty())
        return 1;
    PrivateTray tray;
    if (!tray.start()) {
        std::fprintf(stderr, "the private session bus with the tray did not start\n");
        stopProcess(xvfb);
        return 1;
    }
    // No receiver answers yet: the no-device page.
    QList<Round> oursEmpty, theirsEmpty;
    for (int i = 0; i < rounds; ++i) {
        if (!baselinePath.isEmpty())
            theirsEmpty << runNoDeviceRound(baselinePath, display, tray, settle, seconds);
        oursEmpty << runNoDeviceRound(clientPath, display, tray, settle, seconds);
    }
    QProcess sim;
    sim.setStandardOutputFile(QProcess::nullDevice());
    if (!startOnPeer(sim, peer, QStringLiteral(SIM_PATH), {"--headless", "--name", "Bench Room"})) {
        std::fprintf(stderr, "receiver-sim did not start on the peer host\n");
        stopProcess(xvfb);
        return 1;
    }

    QList<Round> ours, theirs;
    for (int i = 0; i < rounds; ++i) {
        if (!baselinePath.isEmpty())
            theirs << runRound(baselinePath, display, tray, settle, seconds);
        ours << runRound(clientPath, display, tray, settle, seconds);
    }
    std::printf("idle, %d s a period after %d s to settle:\n", seconds, settle);
    const QString ourName = baselinePath.isEmpty() ? QStringLiteral("client") : QStringLiteral("client ") + clientPath;
    const QString theirName = QStringLiteral("baseline ") + baselinePath;
    const char *spinnerAlone = "bare Qt program turning the same spinner";
    printState("no device found", ourName, oursEmpty, &Round::noDevice, &Round::refNoDevice, 0.5, spinnerAlone);
    if (!baselinePath.isEmpty())
        printState("no device found", theirName, theirsEmpty, &Round::noDevice, &Round::refNoDevice, 0.5, spinnerAlone);
    printState("device list with a receiver", ourName, ours, &Round::list, &Round::refList);
    if (!baselinePath.isEmpty())
        printState("device list with a receiver", theirName, theirs, &Round::list, &Round::refList);
    printState("hidden in the tray", ourName, ours, &Round::tray, &Round::refTray);
    if (!baselinePath.isEmpty())
        printState("hidden in the tray", theirName, theirs, &Round::tray, &Round::refTray);
    bool ok = true;
    for (const Round &r : ours + theirs + oursEmpty + theirsEmpty)
        ok = ok && r.ok;
    stopProcess(sim);
    stopProcess(xvfb);
    return ok ? 0 : 1;
}

