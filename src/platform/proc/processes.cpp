#include "platform/proc/processes.h"

#include <QDir>
#include <QFile>
#include <QHash>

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

    QHash<quint64, int> inodeToPid;
    if (!inodeToPort.isEmpty()) {
        const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString &p : pids) {
            bool ok = false;
            const int pid = p.toInt(&ok);
            if (!ok)
                continue;
            QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
            const QStringList entries = fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot);
            for (const QString &e : entries) {
                const QString target = QFile::symLinkTarget(fds.filePath(e));
                // symLinkTarget makes the text absolute: ".../socket:[123]"
                const int at = target.indexOf(QLatin1String("socket:["));
                if (at < 0)
                    continue;
                const quint64 inode = target.mid(at + 8).chopped(1).toULongLong();
                if (inodeToPort.contains(inode) && !inodeToPid.contains(inode))
                    inodeToPid.insert(inode, pid);
            }
        }
    }

    QList<TcpListener> out;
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

bool raiseProcessPriority()
{
    // Linux keeps the nice value per thread, so each task of the process is raised.
    bool ok = true;
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &task : tasks)
        if (::setpriority(PRIO_PROCESS, id_t(task.toInt()), -5) != 0)
            ok = false;
    return ok && !tasks.isEmpty();
}

} // namespace platform
