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

// Ids of the processes, ascending, whose program file is named name: the base name
// of their executable or of the argv[0] they were started with (the kernel's short
// name is cut at 15 characters, too short for "VornixServer.exe"). Case-sensitive.
QList<int> processesByImageName(const QString &name);

// Asks the process to end (SIGTERM) and waits up to waitMs for it to go; a process
// still there then is killed (SIGKILL) and waited for a little longer. True when it
// is gone. Zombies count as gone.
bool stopProcess(int pid, int waitMs);

// The process exists and has not ended (a zombie has ended). A process whose
// state cannot be read counts as running.
bool processRunning(int pid);

// Raises every thread of this process to "above normal" (nice -5). Threads that
// start later inherit it from their creator. False when the system refused.
bool raiseProcessPriority();

// Gives the heap's free pages back to the system (what start-up allocated and freed
// again, such as decoded images, otherwise stays resident). Costs a few
// milliseconds; meant for a quiet moment, not a loop.
void releaseFreeHeap();

// From now on the kernel backs none of this process's memory with transparent huge
// pages: a library that asks for them on every large buffer (x264 does, one for each
// of its threads) otherwise holds a 2 MB page where it writes a few kilobytes. Pages
// already huge stay so. False when the system refused.
bool avoidHugePages();

// The processors the calling thread may run on (its affinity, so a process pinned
// with taskset counts only its own), at least 1.
int availableProcessors();

} // namespace platform
