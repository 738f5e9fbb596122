/*
 * Keeps a text history with one "restart <seconds>" or "refused <seconds>" entry per line and
 * decides from it whether another restart fits in the window. Each call reads the file, drops old
 * entries, adds its own decision and writes the rest back, so the file stays short.
 */
#include "shell/crash/crashrestartguard.h"

#include <QFile>
#include <QLockFile>
#include <QSaveFile>
#include <QStringList>

CrashRestartGuard::CrashRestartGuard(const QString &historyFile, int maxRestarts, int windowSeconds)
    : mFile(historyFile), mMax(maxRestarts), mWindow(windowSeconds)
{
}

bool CrashRestartGuard::allowRestart(qint64 nowSeconds)
{
    QLockFile lock(mFile + QStringLiteral(".lock"));
    lock.tryLock(5000);

    QStringList kept;
    int recent = 0;
    QFile in(mFile);
    if (in.open(QFile::ReadOnly)) {
        for (const QByteArray &raw : in.readAll().split('\n')) {
            const QList<QByteArray> parts = raw.trimmed().split(' ');
            if (parts.size() != 2)
                continue;
            bool ok = false;
            const qint64 at = parts.at(1).toLongLong(&ok);
            // With a window of 60 and now at 1000, an entry at 941 counts and one at 940 is
            // dropped. Entries from the future, as after the clock was set back, are dropped too.
            if (!ok || nowSeconds - at >= mWindow || at > nowSeconds)
                continue;
            kept << QString::fromLatin1(raw.trimmed());
            // Refusals stay in the history but do not use up the limit.
            if (parts.at(0) == "restart")
                ++recent;
        }
    }
    const bool allow = recent < mMax;
    kept << QStringLiteral("%1 %2").arg(allow ? "restart" : "refused").arg(nowSeconds);

    // The new text replaces the old file only at commit(), so an interrupted write leaves the
    // former history whole.
    QSaveFile out(mFile);
    if (out.open(QFile::WriteOnly)) {
        out.write(kept.join(QLatin1Char('\n')).toLatin1() + '\n');
        out.commit();
    }
    return allow;
}
