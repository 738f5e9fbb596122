/*
 * Collects the receiver's and the client's logs into one zip, has its folder shown, and deletes
 * logs and archives of earlier runs. collect starts downloadReceiverLog in a pool thread, which
 * saves the receiver's archive in the log folder and then calls zipAndOpenLog, so that the new
 * archive is packed too. Callbacks return to the object's thread through inGuiThread. The pool job
 * holds a bare pointer to the object, which must therefore outlive it.
 */
#include "shell/logbundle.h"

#include "shell/common.h"
#include "shell/logging/qslog.h"
#include "shell/privatefiles.h"
#include "shell/receiverlogdownload.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>
#include <QtConcurrent>

#include <quazip.h>
#include <quazipfile.h>

namespace {
// Removes the files directly in dir whose name fits at least one pattern; hidden files count,
// subfolders are not entered.
void deleteMatching(const QDir &dir, const QList<QRegularExpression> &patterns)
{
    const QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::Hidden);
    for (const QFileInfo &info : files) {
        for (const QRegularExpression &re : patterns) {
            if (!re.match(info.fileName()).hasMatch())
                continue;
            if (QFile::remove(info.absoluteFilePath()))
                QLOG_DEBUG() << "Deleted file:" << info.absoluteFilePath();
            else
                QLOG_DEBUG() << "Failed to delete file:" << info.absoluteFilePath();
            // One fitting pattern is enough; going on could try to delete the same file twice.
            break;
        }
    }
}
} // namespace

LogBundle::LogBundle(std::function<bool(const QString &)> openFolder, QObject *parent)
    : QObject(parent), mOpenFolder(std::move(openFolder))
{
}

QString LogBundle::dataFolder() { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation); }

void LogBundle::cleanServerLogs()
{
    const QString logDir = getLogDirPath();
    if (!QDir(logDir).exists()) {
        QLOG_WARN() << "Log directory does not exist:" << logDir;
        return;
    }
    // The anchors make the whole name count: server-log1.zip goes, while server-log1.txt and
    // old-server-log1.zip stay.
    deleteMatching(QDir(logDir), {QRegularExpression(QStringLiteral("^server-log.*\\.zip$"))});
}

void LogBundle::cleanLogDir(const QString &dir)
{
    QDir folder(dir);
    if (!folder.exists()) {
        QLOG_WARN() << "Directory does not exist:" << dir;
        return;
    }
    for (const char *legacy : {"Vornix.txt", "Vornix.txt.1", "Vornix.txt.2"}) {
        const QString path = folder.filePath(QLatin1String(legacy));
        // An absent file is normal here, so it is not logged as a failed delete.
        if (!QFile::exists(path))
            continue;
        if (QFile::remove(path))
            QLOG_DEBUG() << "Deleted file:" << path;
        else
            QLOG_DEBUG() << "Failed to delete file:" << path;
    }
    // The two zip patterns fit the names that zipAndOpenLog and downloadReceiverLog build; a new
    // prefix there needs a change here as well.
    deleteMatching(folder, {QRegularExpression(QStringLiteral("^PalventoWinClientLog.*\\.zip$")),
                            QRegularExpression(QStringLiteral("^server-log.*\\.zip$")),
                            QRegularExpression(QStringLiteral("^Vornix.*\\.dmp$"))});
}

void LogBundle::inGuiThread(std::function<void()> fn)
{
    // Queued even when called from the object's own thread, so fn never runs inside the caller.
    // Calls run in the order they were posted, which puts downloadOver ahead of the folder being
    // shown. Those still waiting when the object is destroyed are dropped.
    QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
}

void LogBundle::collect(const QString &receiverIp, quint16 port, int timeoutMs, std::function<void()> downloadOver)
{
    // The arguments are captured by value because the job goes on after collect has returned.
    QtConcurrent::run([this, receiverIp, port, timeoutMs, downloadOver] {
        downloadReceiverLog(receiverIp, port, timeoutMs, downloadOver);
    });
}

// Runs in a pool thread: its own access manager and event loop.
void LogBundle::downloadReceiverLog(const QString &receiverIp, quint16 port, int timeoutMs,
                                    const std::function<void()> &downloadOver)
{
    QLOG_INFO() << "start download logfile";
    if (receiverIp.isEmpty()) {
        QLOG_ERROR() << "not connected";
        // Without a receiver the callback is still due, since the caller waits for it, and the
        // client's own logs are still packed.
        inGuiThread(downloadOver);
        zipAndOpenLog();
        return;
    }
    // The time to the second keeps archives of separate runs apart, and the prefix lets
    // cleanServerLogs find them later.
    const QString archive = getLogDirPath() + QStringLiteral("/server-log")
                            + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmss"))
                            + QStringLiteral(".zip");
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(receiverIp);
    url.setPort(port);
    url.setPath(QStringLiteral("/remote/logcat"));
    url.setQuery(QStringLiteral("operation=11"));
    // A receiver that stops sending must not keep the loading dialog up for good.
    ReceiverLogDownload(url, archive, timeoutMs).run();
    // The download's outcome is not looked at here: the callback and the packing follow in either
    // case.
    inGuiThread(downloadOver);
    zipAndOpenLog();
}

void LogBundle::zipAndOpenLog()
{
    const QString data = dataFolder();
    // The folder is prepared first because the archive is created inside it.
    makePrivateDir(data);
    const QString archive = QDir(data).filePath(QStringLiteral("PalventoWinClientLog")
                                                + QDateTime::currentDateTime().toString(QStringLiteral("yyMMddhhmmss"))
                                                + QStringLiteral(".zip"));
    // The archive holds the logs, with receiver names and addresses: the user's alone.
    makePrivateFile(archive);
    const QString logDir = getLogDirPath();
    bool packed = false;
    {
        QuaZip zip(archive);
        if (zip.open(QuaZip::mdCreate)) {
            if (QDir(logDir).exists())
                addDirToZip(&zip, logDir, QString());
            else
                QLOG_ERROR() << "Source directory does not exist:" << logDir;
            zip.close();
            // Read after close, because closing writes the zip's central directory and can itself
            // fail.
            packed = zip.getZipError() == 0;
        } else {
            QLOG_ERROR() << "cannot write the log archive" << archive << zip.getZipError();
        }
    }
    if (packed)
        QLOG_INFO() << "the logs are packed in" << archive;
    QLOG_DEBUG() << "VornixClientMain::zipAndOpenLog" << "open log url " << data;
    // The file browser is asked from the GUI thread. Without one the user is told
    // where the archive is.
    inGuiThread([this, data, archive, packed] {
        // The folder is shown even when packing failed; packed only decides which warning is
        // logged if it can't be. An empty mOpenFolder counts as no file browser.
        if (mOpenFolder && mOpenFolder(data))
            return;
        if (packed)
            QLOG_WARN() << "the logs are packed in" << archive << "(no file browser could show its folder)";
        else
            QLOG_WARN() << "no file browser could show the folder" << data;
    });
}

// Adds the content of folder recursively, with base as the path inside the zip: a.log at the top
// stays a.log, and in the subfolder old it becomes old/a.log.
void LogBundle::addDirToZip(QuaZip *zip, const QString &folder, const QString &base)
{
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    for (const QFileInfo &info : entries) {
        const QString name = base.isEmpty() ? info.fileName() : base + QLatin1Char('/') + info.fileName();
        // Linked folders are not entered, as a link to a parent would recurse without end. They
        // fail the isFile test below and are left out.
        if (info.isDir() && !info.isSymLink()) {
            QuaZipFile entry(zip);
            // The trailing slash marks a folder entry, which keeps empty folders in the archive.
            // It is closed before the recursion because a zip takes one open entry at a time.
            if (entry.open(QIODevice::WriteOnly, QuaZipNewInfo(name + QLatin1Char('/'), info.absoluteFilePath())))
                entry.close();
            addDirToZip(zip, info.absoluteFilePath(), name);
            continue;
        }
        if (!info.isFile())
            continue;
        QFile source(info.absoluteFilePath());
        // A file that can't be opened is skipped, so the others still get packed.
        if (!source.open(QIODevice::ReadOnly))
            continue;
        QuaZipFile entry(zip);
        if (!entry.open(QIODevice::WriteOnly, QuaZipNewInfo(name, info.absoluteFilePath())))
            continue;
        // Copied in pieces of 65536 bytes, so a large log is never held in memory whole.
        while (!source.atEnd())
            entry.write(source.read(1 << 16));
        entry.close();
    }
}
