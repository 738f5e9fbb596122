#pragma once
#include <QList>
#include <QString>

namespace platform {

struct TcpListener
{
    int port = 0;
    int pid = -1; // -1 when the owner could not be found
};

// Every listening TCP socket (IPv4 and IPv6) with the process that owns it.
QList<TcpListener> tcpListeners();

// The process's image name, empty when it does not exist.
QString processName(int pid);

// Ids of the processes whose image name equals name.
QList<int> processesByName(const QString &name);

int currentProcessId();

// Raises every thread of this process to "above normal" (nice -5). Threads that
// start later inherit it from their creator. False when the system refused.
bool raiseProcessPriority();

} // namespace platform
