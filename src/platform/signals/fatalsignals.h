#pragma once
#include <QString>
#include <QStringList>

namespace platform {

// What the fatal-signal handler needs, prepared ahead: at crash time it may only
// use memory and system calls that are safe inside a signal handler.
struct FatalSignalConfig
{
    QString logDir;          // dump "Palvento_<time>.dmp" and "Vornix_Log/crash-<time>.log"
    QString version;         // written into the crash text
    QString reporterProgram; // started after the files are written; empty: none
    // Fixed arguments of the reporter; the handler adds
    // "--crash-log" <file> "--offset" <where this report starts> "--pid" <pid>.
    QStringList reporterArguments;
};

// Catches SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT on an alternate stack, so
// that even a stack overflow is reported. Safe to call more than once.
void installFatalSignalHandlers();

// Gives the calling thread an alternate signal stack of its own (the one set up
// by installFatalSignalHandlers serves the thread that called it), so that a
// stack overflow in a worker thread is reported too. Freed when the thread ends.
void prepareThreadForFatalSignals();

// Prepares the paths and the reporter command line. Until it is called a fatal
// signal only ends the process as it would without a handler.
void configureFatalSignalHandling(const FatalSignalConfig &config);

// Formats of the handler, exposed for tests.
namespace crashformat {
// "yyyy-MM-dd hh-mm-ss" of seconds since the epoch shifted by offsetSeconds.
void formatTime(long long epochSeconds, long offsetSeconds, char out[20]);
// Upper-case hex, at least eight digits.
void formatHex8(unsigned long long value, char out[24]);
} // namespace crashformat

} // namespace platform
