#include "support/logcapture.h"
#include "testhttps.h"
#include "shell/prompttimer.h"
#include "update/downloadmanager.h"

#include <QCryptographicHash>
#include <QDir>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace testhttps;

namespace {

QByteArray pattern(int n)
{
    QByteArray b;
    b.reserve(n);
    for (int i = 0; i < n; ++i)
        b.append(char((i * 131 + i / 251) & 0xFF));
    return b;
}

QByteArray sha(const QByteArray &b) { return QCryptographicHash::hash(b, QCryptographicHash::Sha256); }

// The stall tests' inactivity limit. Those tests drive the transfers' clock
// (ManualClock): a stall comes when a test moves the clock past the limit, never
// because a busy machine is slow to pass on a chunk.
constexpr int kStallMs = 500;

struct ManualClock
{
    ManualClock() { PromptTimer::setManual(true); }
    ~ManualClock() { PromptTimer::setManual(false); }
};

// The bytes the current transfer has written, or -1 before there is one.
qint64 held(const DownloadManager &dm)
{
    return dm.currentTransfer() ? dm.currentTransfer()->bytesHeld() : -1;
}

const char *const kStall = "DownloadManagerHTTP::timeout";

DownloadLimits limits(int stallResumes, int giveUpMs)
{
    DownloadLimits l;
    l.inactivityMs = kStallMs;
    l.stallResumes = stallResumes;
    l.giveUpMs = giveUpMs;
    return l;
}

// Lowered so that a server without end meets them within a second.
DownloadLimits boundedLimits()
{
    DownloadLimits l;
    l.maxFileBytes = 1024 * 1024;
    l.maxErrorBodyBytes = 16 * 1024;
    l.readBufferBytes = 64 * 1024;
    return l;
}

// While it lives, this process may write no file longer than bytes (as on a full
// disk, a write past it fails instead of raising the signal).
struct FileSizeLimit
{
    rlimit before{};
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &before);
        rlimit l = before;
        l.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &l);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &before);
        ::signal(SIGXFSZ, SIG_DFL);
    }
};

} // namespace

class TestDownload : public QObject
{
    Q_OBJECT
    Pki *pki = nullptr;
    QTemporaryDir *dir = nullptr;
    QString target;

    // dm downloads a 120 KiB file whose server stops at 40 KiB for good; true once
    // the transfer holds those 40 KiB.
    bool stalledAt40KiB(Server &server, DownloadManager &dm, int stallResumes)
    {
        Route &r = server.routes["/f"];
        r.body = pattern(120 * 1024);
        r.etag = "\"v1\"";
        r.stallAt = 40 * 1024;
        dm.setLimits(limits(stallResumes, 60000));
        dm.setDownloadSaveFile(target);
        dm.download(QUrl(server.base() + "/f"));
        return QTest::qWaitFor([&] { return held(dm) == 40 * 1024; }, 20000);
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        pki = new Pki;
        QVERIFY(pki->ok);
        pki->trustCa();
    }
    void cleanupTestCase() { delete pki; }
    void init()
    {
        dir = new QTemporaryDir;
        target = dir->path() + "/file.bin";
    }
    void cleanup() { delete dir; }

    void wholeFileArrivesAndIsRenamed()
    {
        Server server(*pki);
        QVERIFY(server.start());
        const QByteArray data = pattern(300 * 1024 + 17);
        server.routes["/f"].body = data;
        DownloadManager dm;
        dm.setDownloadSaveFile(target);
        QSignalSpy start(&dm, &DownloadManager::EventDownloadStart);
        QSignalSpy finish(&dm, &DownloadManager::EventDownloadFinish);
        QSignalSpy progress(&dm, &DownloadManager::EventDownloadProgress);
        QSignalSpy error(&dm, &DownloadManager::EventDownloadError);
        dm.download(QUrl(server.base() + "/f"));
        QTRY_COMPARE_WITH_TIMEOUT(finish.count(), 1, 20000);
        QCOMPARE(finish.at(0).at(0).toString(), target);
        QCOMPARE(start.count(), 1);
        QCOMPARE(error.count(), 0);
        QCOMPARE(sha(readAll(target)), sha(data));
        QVERIFY(!QFile::exists(target + ".part"));
        QVERIFY(!progress.isEmpty());
        QCOMPARE(progress.last().at(0).toLongLong(), qint64(data.size()));
        QCOMPARE(progress.last().at(1).toLongLong(), qint64(data.size()));
        QCOMPARE(server.requestsFor("HEAD").size(), 1);
        const QList<Request> gets = server.requestsFor("GET");
        QCOMPARE(gets.size(), 1);
        QVERIFY(!gets[0].headers.contains("range"));
        QCOMPARE(gets[0].headers.value("connection").toLower(), QByteArray("keep-alive"));
        QVERIFY(!server.requestsFor("HEAD")[0].headers.contains("range"));
    }

    // A transfer cut off mid-body is resumed from where it stopped (or, when the
    // server does not honour the range, from the start), never appended twice.
    void interruptedThenResumed_data()
    {
        QTest::addColumn<bool>("ranges");
        QTest::addColumn<bool>("ignoreRange");
        QTest::newRow("ranges served") << true << false;
        QTest::newRow("ranges announced, answered with 200") << true << true;
        QTest::newRow("no ranges") << false << false;
    }
    void interruptedThenResumed()
    {
        QFETCH(bool, ranges);
        QFETCH(bool, ignoreRange);
        Server server(*pki);
        QVERIFY(server.start());
        const QByteArray data = pattern(200 * 1024 + 5);
        const qint64 cut = 70 * 1024;
        Route &r = server.routes["/f"];
        r.body = data;
        r.ranges = ranges;
        r.ignoreRange = ignoreRange;
        r.etag = "\"v1\"";
        r.cutAfter = cut;
        DownloadManager dm;
        dm.setDownloadSaveFile(target);
        QSignalSpy finish(&dm, &DownloadManager::EventDownloadFinish);
        QSignalSpy progress(&dm, &DownloadManager::EventDownloadProgress);
        QSignalSpy error(&dm, &DownloadManager::EventDownloadError);
        // A failed transfer reports no progress after its error (it would cover the error).
        int progressAfterError = 0;
        connect(&dm, &DownloadManager::EventDownloadProgress, &dm, [&] { progressAfterError += error.count(); });
        dm.download(QUrl(server.base() + "/f"));
        QTRY_COMPARE_WITH_TIMEOUT(error.count(), 1, 20000);
        QTest::qWait(300);
        QCOMPARE(progressAfterError, 0);
        QCOMPARE(finish.count(), 0);
        QVERIFY(QFile::exists(target + ".part"));
        QCOMPARE(QFileInfo(target + ".part").size(), cut);
        QVERIFY(!QFile::exists(target));

        server.routes["/f"].cutAfter = -1;
        progress.clear();
        dm.resume();
        QTRY_COMPARE_WITH_TIMEOUT(finish.count(), 1, 20000);
        QCOMPARE(error.count(), 1);
        QCOMPARE(sha(readAll(target)), sha(data));
        const QList<Request> gets = server.requestsFor("GET");
        QCOMPARE(gets.size(), 2);
        if (ranges) {
            QCOMPARE(gets[1].headers.value("range"), QByteArray("bytes=") + QByteArray::number(cut) + "-");
            QCOMPARE(gets[1].headers.value("if-range"), QByteArray("\"v1\""));
        } else {
            QVERIFY(!gets[1].headers.contains("range"));
        }
        if (ranges && !ignoreRange) {
            QVERIFY(progress.first().at(0).toLongLong() > cut);
        }
        QCOMPARE(progress.last().at(1).toLongLong(), qint64(data.size()));
    }

    // A partial file that another download left at the same path is not continued.
    void foreignPartialFileIsReplaced_data()
    {
        QTest::addColumn<bool>("withInfo");
        QTest::addColumn<QByteArray>("storedEtag");
        QTest::newRow("no record of its source") << false << QByteArray();
        QTest::newRow("older version of the file") << true << QByteArray("\"old\"");
    }
    void foreignPartialFileIsReplaced()
    {
        QFETCH(bool, withInfo);
        QFETCH(QByteArray, storedEtag);
        Server server(*pki);
        QVERIFY(server.start());
        const QByteArray data = pattern(64 * 1024);
        server.routes["/f"].body = data;
        server.routes["/f"].etag = "\"new\"";
        const QUrl url(server.base() + "/f");
        QFile part(target + ".part");
        QVERIFY(part.open(QIODevice::WriteOnly));
        part.write(QByteArray(1000, 'X'));
        part.close();
        if (withInfo) {
            QFile info(target + ".part.info");
            QVERIFY(info.open(QIODevice::WriteOnly));
            info.write(url.toEncoded() + "\n" + QByteArray::number(data.size()) + "\n" + storedEtag + "\n");
        }
        DownloadManager dm;
        dm.setDownloadSaveFile(target);
        QSignalSpy finish(&dm, &DownloadManager::EventDownloadFinish);
        dm.download(url);
        QTRY_COMPARE_WITH_TIMEOUT(finish.count(), 1, 20000);
        QCOMPARE(sha(readAll(target)), sha(data));
        QVERIFY(!server.requestsFor("GET")[0].headers.contains("range"));
    }

    // A 206 that answers no asked-for range, or a range other than the one asked
    // for, is no file content: one error, at most one fresh start, then quiet.
    void partialAnswerNotAskedForIsAnError_data()
    {
        QTest::addColumn<bool>("withPartial");
        QTest::newRow("206 to a request without Range") << false;
        QTest::newRow("Content-Range other than the one asked") << true;
    }
    void partialAnswerNotAskedForIsAnError()
    {
        QFETCH(bool, withPartial);
        Server server(*pki);
        QVERIFY(server.start());
        const QByteArray data = pattern(64 * 1024);
        Route &r = server.routes["/f"];
        r.body = data;
        r.status = 206;
        r.ranges = withPartial;
        r.etag = "\"v1\"";
        r.headers << qMakePair(QByteArray("Content-Range"),
                               "bytes 0-" + QByteArray::number(data.size() - 1) + "/" + QByteArray::number(data.size()));
        const QUrl url(server.base() + "/f");
        if (withPartial) {
            QFile part(target + ".part");
            QVERIFY(part.open(QIODevice::WriteOnly));
            part.write(data.left(1000));
            part.close();
            QFile info(target + ".part.info");
            QVERIFY(info.open(QIODevice::WriteOnly));
            info.write(url.toEncoded() + "\n" + QByteArray::number(data.size()) + "\n\"v1\"\n");
        }
        DownloadManager dm;
        dm.setDownloadSaveFile(target);
        QSignalSpy finish(&dm, &DownloadManager::EventDownloadFinish);
        QSignalSpy error(&dm, &DownloadManager::EventDownloadError);
        dm.download(url);
        QTRY_COMPARE_WITH_TIMEOUT(error.count(), 1, 20000);
        QTest::qWait(500); // no further request or report follows
        QCOMPARE(error.count(), 1);
        QCOMPARE(finish.count(), 0);
        QVERIFY(dm.currentTransfer() && !dm.currentTransfer()->isRunning());
        QCOMPARE(server.requestsFor("GET").size(), withPartial ? 2 : 1);
        QVERIFY(!QFile::exists(target));
    }

    // The partial file is ours and a plain file, or it is not continued: a
    // planted link (with a matching record beside it) never redirects the bytes.
    void plantedPartialFileIsNotFollowed_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("symlink to another file") << QString("symlink");
        QTest::newRow("dangling symlink") << QString("dangling");
        QTest::newRow("file of another user") << QString("foreign");
    }
    void plantedPartialFileIsNotFollowed()
    {
        QFETCH(QString, kind);
        if (kind == "foreign" && ::geteuid() != 0)
            QSKIP("needs root to give a file to another user");
        Server server(*pki);
        QVERIFY(server.start());
        const QByteArray data = pattern(80 * 1024);
        server.routes["/f"].body = data;
        server.routes["/f"].etag = "\"v1\"";
        const QUrl url(server.base() + "/f");
        const QString victim = dir->path() + "/victim.txt";
        const QByteArray precious("precious bytes");
        if (kind != "dangling") {
            QFile v(victim);
            QVERIFY(v.open(QIODevice::WriteOnly));
            v.write(precious);
        }
        if (kind == "foreign") {
            QVERIFY(QFile::copy(victim, target + ".part"));
            QCOMPARE(::chown(QFile::encodeName(target + ".part").constData(), 47113, 47113), 0);
        } else {
            QVERIFY(QFile::link(victim, target + ".part"));
        }
        QFile info(target + ".part.info");
        QVERIFY(info.open(QIODevice::WriteOnly));
        info.write(url.toEncoded() + "\n" + QByteArray::number(data.size()) + "\n\"v1\"\n");
        info.close();

        DownloadManager dm;
        dm.setDownloadSaveFile(target);
        QSignalSpy finish(&dm, &DownloadManager::EventDownloadFinish);
        dm.download(url);
        QTRY_COMPARE_WITH_TIMEOUT(finish.count(), 1, 20000);
        QCOMPARE(sha(readAll(target)), sha(data));
        QVERIFY(!QFileInfo(target).isSymLink());
        QVERIFY(!server.requestsFor("GET")[0].headers.contains("range"));
        if (kind != "dangling")
            QCOMPARE(readAll(victim), precious);
        else
            QVERIFY(!QFile::exists(victim));
    }

    // The inactivity limit runs on the transfers' clock: while it stands still no
    // stall comes, however long the server is silent; moved to the limit, one does.
    void stallLimitFollowsTheClock()
    {
        LogCapture log;
        ManualClock clock;
        Server server(*pki);
        QVERIFY(server.start());
        DownloadManager dm;
        QVERIFY(stalledAt40KiB(server, dm, 3));
        QTest::qWait(3 * kStallMs); // wall time passes, the transfers' clock does not
        QCOMPARE(log.count(kStall), 0);
        PromptTimer::advance(kStallMs - 1);
        QCOMPARE(log.count(kStall), 0);
        PromptTimer::advance(1);
        QCOMPARE(log.count(kStall), 1);
        QTRY_COMPARE_WITH_TIMEOUT(server.requestsFor("GET").size(), 2, 20000);
        QCOMPARE(server.requestsFor("GET")[1].headers.value("range"), QByteArray("bytes=40960-"));
    }

    // A server that pauses longer than the inactivity limit and then goes on is no
    // failure: each stall is logged and never reported, and the file arrives whole.
    void slowServerIsWaitedFor_data()
    {
        QTest::addColumn<bool>("ranges");
        QTest::addColumn<int>("gets");
        // Every answer stops after 40 KiB for good: the rest comes through ranges.
        QTest::newRow("resumed from the partial file") << true << 3;
        // Without ranges the one request is waited for until its bytes come.
        QTest::newRow("waited for without ranges") << false << 1;
    }
    void slowServerIsWaitedFor()
    {
        QFETCH(bool, ranges);
        QFETCH(int, gets);
        LogCapture log;
        ManualClock clock;
        Server server(*pki);
        QVERIFY(server.start());
        const QByteArray data = pattern(120 * 1024);
        Route &r = server.routes["/f"];
        r.body = data;
        r.ranges = ranges;
        r.etag = "\"v1\"";
        r.stallAfter = 40 * 1024;
        DownloadManager dm;
        dm.setLimits(limits(3, 60000));
        dm.setDownloadSaveFile(target);
        QSignalSpy finish(&dm, &DownloadManager::EventDownloadFinish);
        QSignalSpy error(&dm, &DownloadManager::EventDownloadError);
        dm.download(QUrl(server.base() + "/f"));
        QTRY_COMPARE_WITH_TIMEOUT(held(dm), qint64(40 * 1024), 20000);
        PromptTimer::advance(kStallMs);
        if (ranges) {
            // The resume's answer stops after another 40 KiB.
            QTRY_COMPARE_WITH_TIMEOUT(held(dm), qint64(80 * 1024), 20000);
            PromptTimer::advance(kStallMs);
        } else {
            PromptTimer::advance(kStallMs);
            QCOMPARE(log.count(kStall), 2);
            server.releaseStalls();
        }
        QTRY_COMPARE_WITH_TIMEOUT(finish.count(), 1, 30000);
        QCOMPARE(error.count(), 0);
        QCOMPARE(sha(readAll(target)), sha(data));
        QCOMPARE(log.count(kStall), 2);
        const QList<Request> sent = server.requestsFor("GET");
        QCOMPARE(sent.size(), gets);
        if (ranges) {
            QCOMPARE(sent[1].headers.value("range"), QByteArray("bytes=40960-"));
            QCOMPARE(sent[2].headers.value("range"), QByteArray("bytes=81920-"));
        }
    }

    // A server that stops for good is given up with one report: after the resumes
    // from the partial file, or, without ranges, when the time limit passes without
    // a new byte. The partial file stays and an explicit resume goes on from it.
    void deadServerIsGivenUpOnce_data()
    {
        QTest::addColumn<bool>("ranges");
        QTest::addColumn<int>("giveUpMs");
        QTest::addColumn<int>("gets");
        QTest::addColumn<int>("stalls");
        // The stall after the last resume gives up.
        QTest::newRow("ranges: three resumes, then given up") << true << 60000 << 4 << 4;
        QTest::newRow("no ranges: given up at the time limit") << false << 6 * kStallMs << 1 << 6;
    }
    void deadServerIsGivenUpOnce()
    {
        QFETCH(bool, ranges);
        QFETCH(int, giveUpMs);
        QFETCH(int, gets);
        QFETCH(int, stalls);
        LogCapture log;
        ManualClock clock;
        Server server(*pki);
        QVERIFY(server.start());
        const QByteArray data = pattern(120 * 1024);
        const qint64 stop = 40 * 1024;
        Route &r = server.routes["/f"];
        r.body = data;
        r.ranges = ranges;
        r.etag = "\"v1\"";
        r.stallAt = stop;
        DownloadManager dm;
        dm.setLimits(limits(3, giveUpMs));
        dm.setDownloadSaveFile(target);
        QSignalSpy finish(&dm, &DownloadManager::EventDownloadFinish);
        QSignalSpy error(&dm, &DownloadManager::EventDownloadError);
        int getsAtError = -1;
        int stallsAtError = -1;
        qint64 msAtError = -1;
        const qint64 started = PromptTimer::nowMs();
        connect(&dm, &DownloadManager::EventDownloadError, this, [&] {
            getsAtError = server.requestsFor("GET").size();
            stallsAtError = log.count(kStall);
            msAtError = PromptTimer::nowMs() - started;
        });
        dm.download(QUrl(server.base() + "/f"));
        QTRY_COMPARE_WITH_TIMEOUT(held(dm), stop, 20000);
        // Each stall in turn, once the request before it is at the server.
        for (int stall = 1; stall <= stalls; ++stall) {
            QCOMPARE(error.count(), 0);
            PromptTimer::advance(kStallMs);
            if (ranges && stall < stalls)
                QTRY_COMPARE_WITH_TIMEOUT(server.requestsFor("GET").size(), stall + 1, 20000);
        }
        QCOMPARE(error.count(), 1);
        QCOMPARE(getsAtError, gets);
        QCOMPARE(stallsAtError, stalls);
        QCOMPARE(msAtError, qint64(stalls * kStallMs));
        const QList<Request> sent = server.requestsFor("GET");
        for (int i = 1; i < sent.size(); ++i)
            QCOMPARE(sent[i].headers.value("range"), QByteArray("bytes=40960-"));

        PromptTimer::advance(3 * kStallMs); // nothing more is asked or reported
        QTest::qWait(200);
        QCOMPARE(server.requestsFor("GET").size(), gets);
        QCOMPARE(error.count(), 1);
        QCOMPARE(finish.count(), 0);
        QVERIFY(dm.currentTransfer() && !dm.currentTransfer()->isRunning());
        QCOMPARE(QFileInfo(target + ".part").size(), stop);
        QVERIFY(!QFile::exists(target));

        server.routes["/f"].stallAt = -1;
        dm.resume();
        QTRY_COMPARE_WITH_TIMEOUT(finish.count(), 1, 20000);
        QCOMPARE(error.count(), 1);
        QCOMPARE(sha(readAll(target)), sha(data));
        if (ranges)
            QCOMPARE(server.requestsFor("GET").last().headers.value("range"), QByteArray("bytes=40960-"));
    }

    // A paused transfer stays paused: no stall resume or report follows it.
    void pausedTransferStaysPaused()
    {
        ManualClock clock;
        Server server(*pki);
        QVERIFY(server.start());
        DownloadManager dm;
        QSignalSpy error(&dm, &DownloadManager::EventDownloadError);
        QVERIFY(stalledAt40KiB(server, dm, 100));
        // Paused while the first stall resume runs.
        PromptTimer::advance(kStallMs);
        QTRY_COMPARE_WITH_TIMEOUT(server.requestsFor("GET").size(), 2, 20000);
        dm.pause();
        PromptTimer::advance(4 * kStallMs);
        QTest::qWait(200);
        QCOMPARE(server.requestsFor("GET").size(), 2);
        QCOMPARE(error.count(), 0);
        QVERIFY(!dm.currentTransfer()->isRunning());
        QCOMPARE(QFileInfo(target + ".part").size(), qint64(40 * 1024));
    }

    // "Finished" means the file is at its name: a failed rename is an error.
    void failedRenameIsAnError()
    {
        Server server(*pki);
        QVERIFY(server.start());
        server.routes["/f"].body = pattern(4096);
        QVERIFY(QDir().mkpath(target + "/occupied"));
        DownloadManager dm;
        dm.setDownloadSaveFile(target);
        QSignalSpy finish(&dm, &DownloadManager::EventDownloadFinish);
        QSignalSpy error(&dm, &DownloadManager::EventDownloadError);
        dm.download(QUrl(server.base() + "/f"));
        QTRY_COMPARE_WITH_TIMEOUT(error.count(), 1, 20000);
        QTest::qWait(200);
        QCOMPARE(finish.count(), 0);
    }

    void errorStatusWritesNothing()
    {
        Server server(*pki);
        QVERIFY(server.start());
        DownloadManager dm;
        dm.setDownloadSaveFile(target);
        QSignalSpy finish(&dm, &DownloadManager::EventDownloadFinish);
        QSignalSpy error(&dm, &DownloadManager::EventDownloadError);
        dm.download(QUrl(server.base() + "/missing"));
        QTRY_COMPARE_WITH_TIMEOUT(error.count(), 1, 20000);
        QTest::qWait(200);
        QCOMPARE(error.count(), 1);
        QCOMPARE(finish.count(), 0);
        QVERIFY(!QFile::exists(target));
        QCOMPARE(QFileInfo(target + ".part").size(), qint64(0));
        QVERIFY(!QFile::exists(target + ".part"));
    }

    // Whatever a server sends, the transfer holds a bounded amount and ends with one
    // error: an error page is dropped up to a small limit, a file up to the length
    // limit (announced or not) or a full disk; nothing of it stays on disk. The body
    // is far longer than the limits, and the client must close it early.
    void endlessBodyEndsAtItsLimit_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("noLength");
        QTest::addColumn<int>("diskLimit"); // bytes a file may take, or 0 for no limit
        QTest::addColumn<QString>("logged");
        QTest::newRow("error status, endless body with a length")
            << 500 << false << 0 << "the server answered 500 with more than 16384 bytes, not the file";
        QTest::newRow("error status, endless body without a length")
            << 500 << true << 0 << "the server answered 500 with more than 16384 bytes, not the file";
        QTest::newRow("not found, endless body") << 404 << false << 0 << "the server answered 404 with more than";
        QTest::newRow("file without a length, endless")
            << 200 << true << 0 << "the file grew past the limit of 1048576 bytes";
        QTest::newRow("file announced longer than the limit")
            << 200 << false << 0 << "the file is 268435456 bytes, more than the limit of 1048576";
        QTest::newRow("file without a length on a full disk") << 200 << true << 512 * 1024 << "write to ";
    }
    void endlessBodyEndsAtItsLimit()
    {
        QFETCH(int, status);
        QFETCH(bool, noLength);
        QFETCH(int, diskLimit);
        QFETCH(QString, logged);
        LogCapture log;
        Server server(*pki);
        QVERIFY(server.start());
        Route &r = server.routes["/f"];
        r.status = status;
        r.noLength = noLength;
        r.endlessBytes = 256 * 1024 * 1024;
        DownloadManager dm;
        DownloadLimits limits = boundedLimits();
        if (diskLimit)
            limits.maxFileBytes = 64 * 1024 * 1024; // the disk fills first
        dm.setLimits(limits);
        dm.setDownloadSaveFile(target);
        QSignalSpy finish(&dm, &DownloadManager::EventDownloadFinish);
        QSignalSpy error(&dm, &DownloadManager::EventDownloadError);
        std::unique_ptr<FileSizeLimit> disk(diskLimit ? new FileSizeLimit(rlim_t(diskLimit)) : nullptr);
        qint64 sentAtError = -1;
        connect(&dm, &DownloadManager::EventDownloadError, &dm, [&] { sentAtError = server.endlessSent; });
        dm.download(QUrl(server.base() + "/f"));
        QTRY_COMPARE_WITH_TIMEOUT(error.count(), 1, 20000);
        disk.reset();
        // Up to the limit, the read buffer and what the sockets hold in between.
        QVERIFY2(sentAtError <= 16 * 1024 * 1024, qPrintable(QString::number(sentAtError)));
        QTRY_COMPARE_WITH_TIMEOUT(server.endlessCutByClient, 1, 20000);
        QTest::qWait(200);
        QCOMPARE(error.count(), 1);
        QCOMPARE(finish.count(), 0);
        QVERIFY2(log.contains(logged), qPrintable(log.joined()));
        QVERIFY(!QFile::exists(target));
        QVERIFY(!QFile::exists(target + ".part"));
        QVERIFY(!QFile::exists(target + ".part.info"));
        QVERIFY(!dm.currentTransfer()->isRunning());
    }

    void onlyNetworkSchemes_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("file") << QString("file:///etc/hostname");
        QTest::newRow("qrc") << QString("qrc:/x");
        QTest::newRow("data") << QString("data:,hello");
    }
    void onlyNetworkSchemes()
    {
        QFETCH(QString, url);
        DownloadManager dm;
        dm.setDownloadSaveFile(target);
        QSignalSpy error(&dm, &DownloadManager::EventDownloadError);
        QSignalSpy finish(&dm, &DownloadManager::EventDownloadFinish);
        dm.download(QUrl(url));
        QCOMPARE(error.count(), 1);
        QTest::qWait(100);
        QCOMPARE(finish.count(), 0);
        QVERIFY(!QFile::exists(target));
    }

    void pauseAndResumeBeforeAnyDownloadDoNothing()
    {
        DownloadManager dm;
        QSignalSpy start(&dm, &DownloadManager::EventDownloadStart);
        QSignalSpy error(&dm, &DownloadManager::EventDownloadError);
        dm.pause();
        dm.resume();
        QCOMPARE(start.count(), 0);
        QCOMPARE(error.count(), 0);
        QVERIFY(!dm.currentTransfer());
    }
};

QTEST_MAIN(TestDownload)
#include "tst_download.moc"
