#pragma once
#include <QString>

// Decides whether a crashed client may be started again: at most maxRestarts
// restarts within windowSeconds, so a crash loop ends instead of filling the disk.
// The history is a small file shared by every reporter of the user.
class CrashRestartGuard
{
public:
    CrashRestartGuard(const QString &historyFile, int maxRestarts, int windowSeconds);

    // Records the decision for a crash at nowSeconds; true when a restart may run.
    bool allowRestart(qint64 nowSeconds);

private:
    QString mFile;
    int mMax;
    int mWindow;
};
