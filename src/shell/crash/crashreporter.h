#pragma once
#include <QStringList>

// The reporter process that a crashed client starts: posts the crash text, waits
// for the post and for the crashed process to be gone, then starts a new copy
// unless the restart guard says no.
class CrashReporter
{
public:
    static constexpr int DefaultWaitMs = 2000;
    static constexpr int DefaultMaxRestarts = 3;
    static constexpr int DefaultWindowSeconds = 60;

    // arguments without the program name; returns the process exit code.
    static int run(const QStringList &arguments);
};
