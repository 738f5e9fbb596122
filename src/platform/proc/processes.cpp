/*
 * Answers questions about processes and sockets from the text files and links under /proc, and
 * wraps a few system calls that act on a process. No state is kept between calls, so each answer
 * is a snapshot: a process may end, or its id be reused, right after it was read. The listener
 * search joins two tables over the socket's inode, while the image-name search and stopProcess
 * both build on processRunning to tell live processes from ended ones.
 */
#include "platform/proc/processes.h"

#include <QDir>
#include <QFile>
#include <QHash>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <cerrno>

#include <malloc.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace platform {

namespace {
// Parses /proc/net/tcp{,6}: "sl local rem st ... uid timeout inode"; state 0A is LISTEN.
void readListeners(const QString &path, QHash<quint64, int> &inodeToPort)
{
    QFile f(path);
    if (!f.open(QFile::ReadOnly))
        return;
    f.readLine(); // column titles
    while (!f.atEnd()) {
        const QList<QByteArray> fields = f.readLine().simplified().split(' ');
        if (fields.size() < 10 || fields[3] != "0A")
            continue;
        // The port is the hexadecimal part after the last colon: "0100007F:1F90" gives 1F90, which
        // is 8080. Rows without a usable port or with inode 0 cannot be matched to a process and
        // are left out.
        const int colon = fields[1].lastIndexOf(':');
        if (colon < 0)
            continue;
        bool ok = false;
        const int port = fields[1].mid(colon + 1).toInt(&ok, 16);
        const quint64 inode = fields[9].toULongLong();
        if (ok && inode)
            inodeToPort.insert(inode, port);
    }
}
} // namespace

QList<TcpListener> tcpListeners()
{
    QHash<quint64, int> inodeToPort;
    readListeners(QStringLiteral("/proc/net/tcp"), inodeToPort);
    readListeners(QStringLiteral("/proc/net/tcp6"), inodeToPort);

    // The socket tables name no process, so the owner is found by looking for the inode among the
    // open descriptors of each process.
    QHash<quint64, int> inodeToPid;
    if (!inodeToPort.isEmpty()) {
        const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString &p : pids) {
            bool ok = false;
            // Process directories are the ones with a numeric name; "self" or "net" fail here.
            const int pid = p.toInt(&ok);
            if (!ok)
                continue;
            QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
            // QDir counts sockets as system files, so without QDir::System the wanted entries
            // would be missing.
            const QStringList entries = fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot);
            for (const QString &e : entries) {
                const QString target = QFile::symLinkTarget(fds.filePath(e));
                // symLinkTarget makes the text absolute: ".../socket:[123]"
                const int at = target.indexOf(QLatin1String("socket:["));
                if (at < 0)
                    continue;
                // "socket:[" has 8 characters: from "socket:[123]" this takes "123]", drops the
                // bracket and reads 123.
                const quint64 inode = target.mid(at + 8).chopped(1).toULongLong();
                // A socket inherited over fork shows up in several processes; the first one found
                // is kept.
                if (inodeToPort.contains(inode) && !inodeToPid.contains(inode))
                    inodeToPid.insert(inode, pid);
            }
        }
    }

    QList<TcpListener> out;
    // The order is that of the hash, not by port. Descriptors of other users' processes may be
    // unreadable, and such a listener keeps pid -1.
    for (auto it = inodeToPort.cbegin(); it != inodeToPort.cend(); ++it)
        out.append(TcpListener{it.value(), inodeToPid.value(it.key(), -1)});
    return out;
}

QString processName(int pid)
{
    QFile f(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!f.open(QFile::ReadOnly))
        return QString();
    return QString::fromLocal8Bit(f.readAll()).trimmed();
}

QList<int> processesByName(const QString &name)
{
    QList<int> out;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &p : pids) {
        bool ok = false;
        const int pid = p.toInt(&ok);
        if (ok && processName(pid) == name)
            out.append(pid);
    }
    return out;
}

int currentProcessId() { return int(::getpid()); }

namespace {
// The kernel adds " (deleted)" to the link when the program file was removed or replaced while
// running: "/opt/a/tool (deleted)" still gives "tool".
QString imageBaseName(const QString &path)
{
    QString p = path;
    const QLatin1String deleted(" (deleted)");
    if (p.endsWith(deleted))
        p.chop(deleted.size());
    return QFileInfo(p).fileName();
}

bool matchesImage(int pid, const QString &name)
{
    const QString exe = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
    if (!exe.isEmpty() && imageBaseName(exe) == name)
        return true;
    // The exe link can be unreadable for another user's process, and for a program run through a
    // loader it names the loader, so argv[0] gets a say as well.
    QFile f(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!f.open(QFile::ReadOnly))
        return false;
    const QByteArray args = f.read(8192);
    // Arguments are separated by zero bytes; argv[0] ends at the first one.
    const int end = args.indexOf('\0');
    const QString argv0 = QString::fromLocal8Bit(end < 0 ? args : args.left(end));
    return !argv0.isEmpty() && imageBaseName(argv0) == name;
}
} // namespace

QList<int> processesByImageName(const QString &name)
{
    QList<int> out;
    if (name.isEmpty())
        return out;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &p : pids) {
        bool ok = false;
        const int pid = p.toInt(&ok);
        if (ok && pid > 0 && processRunning(pid) && matchesImage(pid, name))
            out.append(pid);
    }
    // The directory listing is sorted as text, where "10" comes before "9".
    std::sort(out.begin(), out.end());
    return out;
}

bool processRunning(int pid)
{
    // For kill(), 0 and negative ids mean process groups, not one process.
    if (pid <= 0)
        return false;
    // Signal 0 delivers nothing and just checks the id. Any error but ESRCH, such as EPERM, means
    // that the process exists.
    if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
        return false;
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QFile::ReadOnly))
        return false;
    // "pid (comm) S ...": the state follows the last ')', whatever the name holds.
    // A process that exists but whose line cannot be read that way has not ended:
    // only its state letter says so.
    const QByteArray stat = f.read(1024);
    const int close = stat.lastIndexOf(')');
    if (close < 0 || close + 2 >= stat.size())
        return true;
    // In "42 (a) b) S 1" the last ')' is followed by a space and then the state, hence close + 2.
    const char state = stat.at(close + 2);
    return state != 'Z' && state != 'X' && state != 'x';
}

namespace {
// Polls, since the process need not be a child that could be waited for. The state is read before
// the clock, so a waitMs of 0 still gets one look.
bool waitGone(int pid, int waitMs)
{
    QElapsedTimer t;
    t.start();
    while (processRunning(pid)) {
        if (t.elapsed() >= waitMs)
            return false;
        QThread::msleep(10);
    }
    return true;
}
} // namespace

bool stopProcess(int pid, int waitMs)
{
    if (pid <= 0 || pid == currentProcessId())
        return false;
    // The signal fails when the process is already gone, which is success, or when we may not
    // signal it, which leaves it running and gives false.
    if (::kill(pid, SIGTERM) != 0)
        return !processRunning(pid);
    if (waitGone(pid, waitMs))
        return true;
    ::kill(pid, SIGKILL);
    return waitGone(pid, 1000);
}

bool raiseProcessPriority()
{
    // Linux keeps the nice value per thread, so each task of the process is raised.
    bool ok = true;
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // One refusal does not stop the loop, so the remaining threads still get their chance.
    for (const QString &task : tasks)
        if (::setpriority(PRIO_PROCESS, id_t(task.toInt()), -5) != 0)
            ok = false;
    return ok && !tasks.isEmpty();
}

void releaseFreeHeap()
{
    malloc_trim(0);
}

bool avoidHugePages()
{
    // The kernel refuses this option unless the unused arguments are zero.
    return ::prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0) == 0;
}

int availableProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // Fails when the kernel's processor mask is larger than cpu_set_t; the count of online
    // processors then stands in, and a -1 from sysconf becomes 1.
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return std::max(1, int(::sysconf(_SC_NPROCESSORS_ONLN)));
}

} // namespace platform
