// How often a thread of this test program went to sleep and was woken: its
// voluntary context switches, from /proc. A worker that waits for its socket or
// its next deadline wakes a handful of times between two events; one that polls
// wakes at its polling pace, however quiet the machine is.
#pragma once

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QString>

namespace threadwakes {

// The voluntary context switches of the first thread of this process whose name
// (as the system shows it, at most 15 characters) is `name`; -1 when there is none.
inline qint64 ofThread(const QString &name)
{
    const QString base = QStringLiteral("/proc/self/task");
    for (const QString &tid : QDir(base).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(base + '/' + tid + QStringLiteral("/comm"));
        if (!comm.open(QFile::ReadOnly) || QString::fromUtf8(comm.readAll()).trimmed() != name.left(15))
            continue;
        QFile status(base + '/' + tid + QStringLiteral("/status"));
        if (!status.open(QFile::ReadOnly))
            return -1;
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("(?:^|\\n)voluntary_ctxt_switches:\\s+(\\d+)")).match(QString::fromLatin1(status.readAll()));
        return m.hasMatch() ? m.captured(1).toLongLong() : -1;
    }
    return -1;
}

} // namespace threadwakes
