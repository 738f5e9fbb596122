// What the process benchmarks share: a fresh home for the client, and the CPU time,
// memory and end of a process read from /proc.
#pragma once

#include "platform/qtenv/clientqtenvironment.h"
#include "support/testhome.h"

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

namespace bench {

// A home of its own for one client process, with a client name set (no first-start prompt).
struct ClientHome
{
    TestHome dir;
    ClientHome() { dir.runtime(); }
    QProcessEnvironment environment() const { return dir.environment(); }
    bool prepare() const
    {
        return dir.isValid() && dir.writeFile("data/PalventoClient/Palvento.ini", "[General]\nclient_name=Bench PC\n");
    }
    QString log() const
    {
        QFile f(dir.path() + "/data/PalventoClient/PalventoClientLog/Palvento.txt");
        return f.open(QFile::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
};

// The client and the references on the display under test, with the Qt environment
// the client sets for itself (no OpenGL integration among it), so the references
// get the same and all pay for the same platform plugin.
inline QProcessEnvironment displayEnvironment(const ClientHome &home, const QString &display)
{
    QProcessEnvironment env = home.environment();
    env.insert("DISPLAY", display);
    env.remove("WAYLAND_DISPLAY");
    int count = 0;
    const platform::QtEnvironmentEntry *entries = platform::clientQtEnvironment(&count);
    for (int i = 0; i < count; ++i) {
        if (!entries[i].onlyWhereUnset || env.value(entries[i].name).isEmpty())
            env.insert(entries[i].name, entries[i].value);
    }
    return env;
}

// Sets process up as a client on display in home, with its output thrown away.
inline void quietOnDisplay(QProcess &process, const ClientHome &home, const QString &display)
{
    process.setProcessEnvironment(displayEnvironment(home, display));
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
}

inline bool waitFor(const std::function<bool()> &done, int timeoutMs, int pollMs = 10)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        if (done())
            return true;
        QThread::msleep(pollMs);
    }
    return false;
}

// Starts a private Xvfb (1920x1080) on the first free display number from `from` up
// and returns its name (":N"), or an empty string when it does not come up.
inline QString startPrivateXvfb(QProcess &xvfb, int from)
{
    int n = from;
    while (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
        ++n;
    const QString display = QStringLiteral(":%1").arg(n);
    xvfb.start(QStringLiteral("Xvfb"), QStringList{display, "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-extension", "GLX"});
    if (!xvfb.waitForStarted(5000)
        || !waitFor([n] { return QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)); }, 10000))
        return QString();
    return display;
}

// A benchmark that starts the client with a receiver on the peer host runs inside
// sandbox-run --two-hosts: the peer's command prefix, or empty (and a word on stderr).
inline QString twoHostsPeer(const char *program)
{
    const QString peer = qEnvironmentVariable("SANDBOX_PEER");
    if (!QNetworkInterface::interfaceFromName(QStringLiteral("lan0")).isValid() || peer.isEmpty()) {
        std::fprintf(stderr, "run me inside: ../shared/tools/sandbox-run --two-hosts %s\n", program);
        return QString();
    }
    return peer;
}

// Starts program with args on the peer host of sandbox-run --two-hosts (peer: the
// command prefix twoHostsPeer returned).
inline bool startOnPeer(QProcess &process, const QString &peer, const QString &program, const QStringList &args)
{
    QStringList all = peer.split(' ');
    const QString prefix = all.takeFirst();
    all << program << args;
    process.start(prefix, all);
    return process.waitForStarted(5000);
}

// startPrivateXvfb, with a word on stderr when it fails.
inline QString privateDisplay(QProcess &xvfb, int from)
{
    const QString display = startPrivateXvfb(xvfb, from);
    if (display.isEmpty())
        std::fprintf(stderr, "Xvfb did not start\n");
    return display;
}

// utime + stime in clock ticks, from a /proc stat file; the name in comm.
inline qint64 statTicks(const QString &path, QString *name = nullptr)
{
    QFile f(path);
    if (!f.open(QFile::ReadOnly))
        return -1;
    const QString stat = QString::fromLatin1(f.readAll());
    const int open = stat.indexOf('('), close = stat.lastIndexOf(')');
    if (name)
        *name = stat.mid(open + 1, close - open - 1);
    const QStringList fields = stat.mid(close + 2).split(' ');
    return fields.size() > 12 ? fields[11].toLongLong() + fields[12].toLongLong() : -1;
}

inline qint64 cpuTicks(qint64 pid) { return statTicks(QStringLiteral("/proc/%1/stat").arg(pid)); }

// Per thread: "tid name" -> ticks.
inline QMap<QString, qint64> threadTicks(qint64 pid)
{
    QMap<QString, qint64> ticks;
    const QString base = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString &tid : QDir(base).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QString name;
        const qint64 t = statTicks(base + '/' + tid + "/stat", &name);
        if (t >= 0)
            ticks.insert(tid + ' ' + name, t);
    }
    return ticks;
}

// A number field of a /proc status file ("VmRSS", "voluntary_ctxt_switches"), or -1.
inline qint64 statusField(const QString &path, const QString &field)
{
    QFile f(path);
    if (!f.open(QFile::ReadOnly))
        return -1;
    const QRegularExpression re(QStringLiteral("(?:^|\\n)%1:\\s+(\\d+)").arg(QRegularExpression::escape(field)));
    const QRegularExpressionMatch m = re.match(QString::fromLatin1(f.readAll()));
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

inline qint64 rssKiB(qint64 pid)
{
    return statusField(QStringLiteral("/proc/%1/status").arg(pid), QStringLiteral("VmRSS"));
}

inline void stopProcess(QProcess &p)
{
    if (p.state() == QProcess::NotRunning)
        return;
    p.terminate();
    if (!p.waitForFinished(3000)) {
        p.kill();
        p.waitForFinished(3000);
    }
}

} // namespace bench
