/*
 * Runs the whole life of the reporter process in one pass: parse the options, read the crash text,
 * post it, wait for the crashed process to go, ask the restart guard, start the program. The order
 * matters, since the report goes out before anything can end the run early. Exit code 2 means
 * unreadable arguments, 1 a crashed process that stays or a program that cannot start, and 0
 * everything else, including a refused restart.
 */
#include "shell/crash/crashreporter.h"

#include "platform/proc/processes.h"
#include "shell/crash/crashinfor.h"
#include "shell/crash/crashrestartguard.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

int CrashReporter::run(const QStringList &arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption url("url", "crash-report service", "url");
    const QCommandLineOption crashLog("crash-log", "crash text file", "file");
    const QCommandLineOption offset("offset", "start of this report in the file", "bytes", "0");
    const QCommandLineOption pid("pid", "the crashed process", "pid", "0");
    const QCommandLineOption restart("restart", "program to start again", "program");
    const QCommandLineOption waitMs("wait-ms", "time given to the post", "ms",
                                    QString::number(DefaultWaitMs));
    const QCommandLineOption guardFile("guard-file", "restart history", "file");
    const QCommandLineOption maxRestarts("max-restarts", "restarts per window", "n",
                                         QString::number(DefaultMaxRestarts));
    const QCommandLineOption window("window-s", "restart window", "seconds",
                                    QString::number(DefaultWindowSeconds));
    const QCommandLineOption mac("mac", "hardware address", "text", "UNKNOWN MAC");
    const QCommandLineOption ip("ip", "LAN address", "text", "");
    parser.addOptions({url, crashLog, offset, pid, restart, waitMs, guardFile, maxRestarts, window,
                       mac, ip});
    // The parser takes the first entry as the program name, so one is put in front; otherwise the
    // first real option would be lost.
    if (!parser.parse(QStringList{QStringLiteral("crash-reporter")} + arguments)) {
        qWarning() << "crash reporter:" << parser.errorText();
        return 2;
    }

    QString report;
    QFile file(parser.value(crashLog));
    if (file.open(QFile::ReadOnly)) {
        // The log can hold earlier reports, so reading starts at the offset: with 5000 bytes and
        // offset 4200 only the last 800 are sent. A negative offset counts as 0, and so does text
        // that is not a number.
        file.seek(qMax<qint64>(0, parser.value(offset).toLongLong()));
        report = QString::fromUtf8(file.readAll());
    }

    CrashInfor infor(parser.value(url));
    infor.setIdentity(parser.value(mac), parser.value(ip));
    if (!report.isEmpty())
        infor.sendCrashMessage(QStringLiteral("101"), report);
    // Runs for the full time even when there was no text to send or the reply came early.
    infor.waitFlat(parser.value(waitMs).toInt());

    // The new copy must not meet the dying one at the instance lock.
    const qint64 crashed = parser.value(pid).toLongLong();
    // Polls every 20 ms and gives up after 30 seconds.
    QElapsedTimer gone;
    gone.start();
    while (platform::processRunning(int(crashed)) && gone.elapsed() < 30000)
        QThread::msleep(20);
    // The loop ends either way, by exit or by timeout, so the process is checked again to tell
    // which it was.
    if (platform::processRunning(int(crashed))) {
        qWarning() << "crash reporter: crashed process" << crashed << "still runs; no restart";
        return 1;
    }

    const QString program = parser.value(restart);
    if (program.isEmpty())
        return 0;
    // Asked only once a restart is really about to happen, because asking also writes an entry to
    // the history.
    if (parser.isSet(guardFile)) {
        CrashRestartGuard guard(parser.value(guardFile), parser.value(maxRestarts).toInt(),
                                parser.value(window).toInt());
        if (!guard.allowRestart(QDateTime::currentSecsSinceEpoch())) {
            qWarning() << "crash reporter: too many crashes in a short time; not restarting";
            return 0;
        }
    }
    // Detached, so the new copy outlives this process. It gets no arguments and starts in the
    // program's own folder.
    if (!QProcess::startDetached(program, {}, QFileInfo(program).absolutePath())) {
        qWarning() << "crash reporter: cannot start" << program;
        return 1;
    }
    return 0;
}
