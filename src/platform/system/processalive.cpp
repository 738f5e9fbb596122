/*
 * Asks the kernel twice: a null signal rules out pids that are gone, then /proc tells a zombie
 * from a running process.
 */
#include "platform/system/processalive.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace platform {

bool processAlive(qint64 pid)
{
    // kill() gives zero and negative pids a process-group meaning.
    if (pid <= 0)
        return false;
    if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QFile::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    // "pid (comm) S ...": the state follows the last ')'.
    const int close = line.lastIndexOf(')');
    if (close < 0 || close + 2 >= line.size())
        return true;
    const char state = line.at(close + 2);
    return state != 'Z' && state != 'X';
}

} // namespace platform
