/*
 * Crash handling is tested in two ways: its parts are called directly in this process, and the
 * whole chain is run by crashing a helper program. For the chain, CrashRun passes folders, report
 * address and reporter program to the helper through the environment, then reads back what the
 * crash left in those folders. The reporter works on after the helper has died: it posts the
 * report, which HttpPeer collects, and starts the helper again without arguments, which leaves a
 * marker file. Anything the reporter does is therefore polled for with a timeout, while the dump
 * and the crash text are read as soon as the helper has ended.
 */
#include "platform/signals/fatalsignals.h"
#include "shell/crash/crashhandler.h"
#include "shell/crash/crashinfor.h"
#include "shell/crash/crashrestartguard.h"

#include <QDir>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtTest>

#include <csignal>

namespace {
// A loopback HTTP peer that keeps every request and answers with a fixed body.
class HttpPeer : public QObject
{
public:
    explicit HttpPeer(const QByteArray &answer = "{\"status\":\"OK\"}") : mAnswer(answer)
    {
        // Port 0 lets the system pick a free port, so tests running side by side do not collide;
        // url() reads the chosen one back.
        server.listen(QHostAddress::LocalHost, 0);
        connect(&server, &QTcpServer::newConnection, this, [this]() {
            // One newConnection signal may stand for several waiting connections, hence the loop
            // until none is left.
            while (QTcpSocket *s = server.nextPendingConnection()) {
                buffers[s] = QByteArray();
                connect(s, &QTcpSocket::readyRead, this, [this, s]() { onData(s); });
            }
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/log.php").arg(server.serverPort()); }

    QTcpServer server;
    // Filled together with bodies, so the same index in both lists belongs to one request.
    QList<QByteArray> heads;
    QList<QByteArray> bodies;

private:
    // Runs for each arriving piece of a request, which TCP may split anywhere. Nothing is recorded
    // or answered until the blank line and the announced number of body bytes are there; an
    // incomplete request stays in its buffer for the next call.
    void onData(QTcpSocket *s)
    {
        QByteArray &b = buffers[s];
        b += s->readAll();
        const int end = b.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QByteArray head = b.left(end);
        // A request without the header counts as having an empty body. The split at '\n' leaves a
        // '\r' on each line, which trimmed() removes before toInt(); 15 is the length of
        // "content-length:".
        int length = 0;
        for (const QByteArray &line : head.split('\n'))
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toInt();
        if (b.size() < end + 4 + length)
            return;
        // Recorded before the answer goes out, so a client that has seen its reply can rely on the
        // request being in the lists.
        heads << head;
        bodies << b.mid(end + 4, length);
        s->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                 + QByteArray::number(mAnswer.size()) + "\r\nConnection: close\r\n\r\n" + mAnswer);
        s->disconnectFromHost();
        // Must stay last: b refers to this entry and dangles once it is removed.
        buffers.remove(s);
    }
    QByteArray mAnswer;
    QHash<QTcpSocket *, QByteArray> buffers;
};

QString field(const QByteArray &body, const QString &name)
{
    const QUrlQuery q(QString::fromLatin1(body));
    // Percent escapes are undone, so callers compare with the plain text. QUrlQuery does not turn
    // '+' into a space, which suits a form that writes a space as %20 and a plus as %2B.
    return q.queryItemValue(name, QUrl::FullyDecoded);
}

QStringList filesIn(const QString &dir, const QString &pattern)
{
    return QDir(dir).entryList({pattern}, QDir::Files, QDir::Name);
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    // A file that does not exist yet reads as empty, which lets a test poll for content before the
    // file has been made.
    return f.open(QFile::ReadOnly) ? f.readAll() : QByteArray();
}

// One crash of the helper in its own folders.
struct CrashRun
{
    // Removed with everything in it when the CrashRun goes, so a test should wait for the
    // restarted copy before it returns.
    QTemporaryDir root;
    QString logDir() const { return root.path() + "/log"; }
    QString markers() const { return root.path() + "/markers"; }
    QString runtime() const { return root.path() + "/run"; }
    CrashRun()
    {
        // The helper opens its marker files without making the folder first, so it has to exist
        // before the start.
        QDir().mkpath(markers());
        QDir().mkpath(runtime());
    }
    // Returns the number of the signal that ended the helper, which is what exitCode() holds after
    // a CrashExit on Unix. -1 means it did not start or did not end within 30 s, -2 that it exited
    // normally; neither can be mistaken for a signal. May be called repeatedly on one CrashRun,
    // the folders then carry over from crash to crash.
    int crash(const QString &mode, const QString &url)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("CRASH_LOG_DIR", logDir());
        env.insert("CRASH_URL", url);
        env.insert("CRASH_REPORTER", QStringLiteral(REPORTER_PATH));
        env.insert("CRASH_WAIT_MS", "100");
        env.insert("CRASH_MARKER_DIR", markers());
        // The restart history is kept here, so each CrashRun begins with an empty one and earlier
        // tests cannot use up its restarts.
        env.insert("XDG_RUNTIME_DIR", runtime());
        env.insert("HOME", root.path());
        env.insert("XDG_DATA_HOME", root.path() + "/data");
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(HELPER_PATH), {mode});
        if (!p.waitForFinished(30000))
            return -1;
        return p.exitStatus() == QProcess::CrashExit ? p.exitCode() : -2;
    }
    // One file per restarted copy, as the helper puts its process id in the name.
    QStringList restarts() const { return filesIn(markers(), "restarted-*"); }
    QString crashText() const
    {
        const QStringList logs = filesIn(logDir() + "/Vornix_Log", "crash-*.log");
        return logs.isEmpty() ? QString()
                              : QString::fromUtf8(readFile(logDir() + "/Vornix_Log/" + logs.last()));
    }
};
} // namespace

class TestCrash : public QObject
{
    Q_OBJECT
private slots:
    void formFieldsInOrder()
    {
        const QByteArray body = CrashInfor::crashReportForm(
            "aa:bb:cc:dd:ee:ff", "10.0.0.9", "my host", "101", "ErrorCode:0000000B\r\nA&B=C+D%");
        // Besides the order this pins the escaping: '&', '=', '+' and '%' inside the message would
        // otherwise end the field or change its value, and the line break has to arrive as %0D%0A.
        QCOMPARE(body, QByteArray("tv_mac_address=aa%3Abb%3Acc%3Add%3Aee%3Aff&tv_ip_address=10.0.0.9"
                                  "&tv_device_name=my%20host&tv_check_table=1&log_code=101"
                                  "&log_message=ErrorCode%3A0000000B%0D%0AA%26B%3DC%2BD%25"));
    }

    void hexAndTime_data()
    {
        QTest::addColumn<qlonglong>("value");
        QTest::addColumn<QString>("hex");
        // Eight digits are the least, not the most: 11 is padded to 0000000B, while the 12 digits
        // of the wide value are kept whole.
        QTest::newRow("signal") << 11ll << "0000000B";
        QTest::newRow("zero") << 0ll << "00000000";
        QTest::newRow("wide") << 0x7f12345678abll << "7F12345678AB";
    }
    void hexAndTime()
    {
        QFETCH(qlonglong, value);
        QFETCH(QString, hex);
        char out[24];
        platform::crashformat::formatHex8(quint64(value), out);
        QCOMPARE(QString::fromLatin1(out), hex);
    }
    void timeStamp_data()
    {
        QTest::addColumn<qlonglong>("epoch");
        QTest::addColumn<int>("offset");
        QTest::newRow("epoch") << 0ll << 0;
        // 2024-02-29 12:34:56 UTC, shown one hour later as 13-34-56.
        QTest::newRow("leap day") << 1709210096ll << 3600;
        // Midnight UTC on 2025-01-01 is still 2024-12-31 19-00-00 five hours to the west, so the
        // offset must change day, month and year.
        QTest::newRow("new year west") << 1735689600ll << -5 * 3600;
        // The last second of 2099 in UTC; with five and a half hours added it becomes 2100-01-01
        // 05-29-59.
        QTest::newRow("far") << 4102444799ll << 19800;
    }
    void timeStamp()
    {
        QFETCH(qlonglong, epoch);
        QFETCH(int, offset);
        // Exactly the 19 characters of the stamp and the closing zero.
        char out[20];
        platform::crashformat::formatTime(epoch, offset, out);
        const QString expected = QDateTime::fromSecsSinceEpoch(epoch, Qt::OffsetFromUTC, offset)
                                     .toString("yyyy-MM-dd hh-mm-ss");
        QCOMPARE(QString::fromLatin1(out), expected);
    }

    void replyStatus_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("expected");
        QTest::newRow("OK") << QByteArray("{\"status\":\"OK\"}") << " result status OK";
        // The status is compared with its case: "ok" is logged as an error. An answer that is not
        // JSON logs neither result, though the finish message still comes.
        QTest::newRow("lower case") << QByteArray("{\"status\":\"ok\"}") << " result status error";
        QTest::newRow("not json") << QByteArray("<html>") << "";
    }
    void replyStatus()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, expected);
        HttpPeer peer(answer);
        // Static because a message handler is a plain function pointer and its lambda cannot
        // capture; it outlives a row, so it is cleared for each one.
        static QStringList messages;
        messages.clear();
        auto previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &m) {
            messages << m;
        });
        CrashInfor infor(peer.url());
        infor.setIdentity("aa:bb", "10.0.0.9");
        infor.sendCrashMessage("101", "text");
        QTRY_VERIFY_WITH_TIMEOUT(infor.replyArrived(), 10000);
        qInstallMessageHandler(previous);
        QCOMPARE(peer.bodies.size(), 1);
        QVERIFY(peer.heads.first().startsWith("POST /log.php "));
        QVERIFY(peer.heads.first().toLower().contains(
            "content-type: application/x-www-form-urlencoded"));
        QCOMPARE(field(peer.bodies.first(), "log_code"), QStringLiteral("101"));
        QCOMPARE(field(peer.bodies.first(), "tv_mac_address"), QStringLiteral("aa:bb"));
        // qDebug puts quotes around a streamed QString but not around a plain C string, so either
        // form is accepted.
        const bool okSeen = messages.contains("\" result status OK\"") || messages.contains(" result status OK");
        const bool errSeen = messages.contains("\" result status error\"") || messages.contains(" result status error");
        QCOMPARE(okSeen, expected == " result status OK");
        QCOMPARE(errSeen, expected == " result status error");
        QVERIFY(messages.contains("sendCrashMessage_Finish"));
    }

    void unconfiguredServiceIsNotContacted()
    {
        CrashInfor infor("http://crash-report.vornix.invalid/log.php");
        infor.sendCrashMessage("101", "text");
        // Checked straight after the send: no request may even have been started.
        QVERIFY(!infor.replyPending());
    }

    // Reports go to http and https services only; any other scheme is not contacted
    // and the settings fall back to the default service.
    void onlyHttpServicesAreContacted_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("http") << "http://127.0.0.1:%1/log.php" << true;
        QTest::newRow("https") << "https://127.0.0.1:%1/log.php" << true;
        QTest::newRow("upper-case scheme") << "HTTP://127.0.0.1:%1/log.php" << true;
        QTest::newRow("ftp") << "ftp://127.0.0.1:%1/log.php" << false;
        QTest::newRow("local file") << "file://localhost/tmp/log-%1.php" << false;
        QTest::newRow("unknown scheme") << "gopher://127.0.0.1:%1/" << false;
        // The scheme is fine here, but the address names no host.
        QTest::newRow("no host") << "http:///log.php?%1" << false;
    }
    void onlyHttpServicesAreContacted()
    {
        QFETCH(QString, url);
        QFETCH(bool, accepted);
        HttpPeer peer;
        const QString address = url.arg(peer.server.serverPort());
        QCOMPARE(isCrashReportUrlAccepted(address), accepted);
        if (!accepted) {
            CrashInfor infor(address);
            infor.sendCrashMessage("101", "text");
            QVERIFY(!infor.replyPending());
        }

        QTemporaryDir home;
        const QByteArray oldHome = qgetenv("XDG_DATA_HOME");
        // Set before the path is asked for, so that both the file written here and the one
        // readCrashReportUrl() looks for lie in the temporary folder.
        qputenv("XDG_DATA_HOME", home.path().toLocal8Bit());
        {
            // The inner block ends the QSettings object, which writes the file out before it is
            // read below.
            QSettings ini(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + "/settings.ini",
                          QSettings::IniFormat);
            ini.setValue("/other/crash_report_url", address);
        }
        const QString read = readCrashReportUrl();
        // Put back before the comparison, because a failing QCOMPARE leaves the function at once.
        qputenv("XDG_DATA_HOME", oldHome);
        QCOMPARE(read, accepted ? address : QString::fromLatin1(DefaultCrashReportUrl));
    }

    void restartGuard()
    {
        QTemporaryDir dir;
        // At most 3 restarts within 60 seconds. At 1061 only 1010 and 1020 still count, which also
        // shows that the refusals at 1030 and 1059 were not counted; the restart at 1061 fills the
        // window again, so 1062 is refused.
        CrashRestartGuard guard(dir.path() + "/history", 3, 60);
        QVERIFY(guard.allowRestart(1000));
        QVERIFY(guard.allowRestart(1010));
        QVERIFY(guard.allowRestart(1020));
        QVERIFY(!guard.allowRestart(1030));
        QVERIFY(!guard.allowRestart(1059));
        // The first restart has left the window.
        QVERIFY(guard.allowRestart(1061));
        QVERIFY(!guard.allowRestart(1062));
    }

    void nullDereference()
    {
        HttpPeer peer;
        CrashRun run;
        // The peer lives in this process and gets no events while crash() waits; a post made
        // meanwhile is taken in by the polling further down.
        QCOMPARE(run.crash("null", peer.url()), int(SIGSEGV));

        const QStringList dumps = filesIn(run.logDir(), "Palvento_*.dmp");
        QCOMPARE(dumps.size(), 1);
        QVERIFY(QRegularExpression("^Palvento_\\d{4}-\\d\\d-\\d\\d \\d\\d-\\d\\d-\\d\\d\\.dmp$")
                    .match(dumps.first()).hasMatch());
        const QByteArray dump = readFile(run.logDir() + "/" + dumps.first());
        QVERIFY(dump.startsWith("PALVENTO-DUMP 1\nsignal=11\n"));
        QVERIFY(dump.contains("\nmaps:\n"));

        const QString text = run.crashText();
        // Signal 11 in eight hex digits, then the address of the fault, which is null.
        QVERIFY2(text.startsWith("ErrorCode:0000000B\r\nAddress:00000000\r\nFlags:"), qPrintable(text));
        QVERIFY(text.contains("\r\nVersion:7.6.415\r\nCallStack:\r\n"));
        QVERIFY2(text.contains("main():[crash_helper](File:N/A@LineN/A)"), qPrintable(text));

        // The reporter is a process of its own: under the sanitizers on a loaded machine
        // 20 s were not enough for its start and post (the whole test ran three times its
        // usual length).
        QTRY_COMPARE_WITH_TIMEOUT(peer.bodies.size(), 1, 60000);
        QCOMPARE(field(peer.bodies.first(), "log_code"), QStringLiteral("101"));
        QCOMPARE(field(peer.bodies.first(), "log_message"), text);
        QCOMPARE(field(peer.bodies.first(), "tv_check_table"), QStringLiteral("1"));

        // Exactly one new copy, which found the crashed one gone and took the lock.
        QTRY_COMPARE_WITH_TIMEOUT(run.restarts().size(), 1, 60000);
        // Time for a wrongly started second copy to show itself before the count is taken again.
        QTest::qWait(500);
        QCOMPARE(run.restarts().size(), 1);
        QCOMPARE(readFile(run.markers() + "/" + run.restarts().first()),
                 QByteArray("lock=0 alive=0\n"));
    }

    void reportShapes_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("signal");
        QTest::addColumn<int>("minLines");
        QTest::addColumn<int>("maxLines");
        // deep(150) leaves 151 frames of its own above main(), so the list must be cut at its
        // limit of 100.
        QTest::newRow("150 frames give 100 lines") << "deep" << int(SIGSEGV) << 100 << 100;
        QTest::newRow("stack overflow") << "overflow" << int(SIGSEGV) << 1 << 100;
        QTest::newRow("abort") << "abort" << int(SIGABRT) << 1 << 100;
        QTest::newRow("worker stack overflow") << "thread-overflow" << int(SIGSEGV) << 1 << 100;
    }
    void reportShapes()
    {
        QFETCH(QString, mode);
        QFETCH(int, signal);
        QFETCH(int, minLines);
        QFETCH(int, maxLines);
        CrashRun run;
        QCOMPARE(run.crash(mode, "http://crash-report.vornix.invalid/log.php"), signal);
        QCOMPARE(filesIn(run.logDir(), "Palvento_*.dmp").size(), 1);
        const QString text = run.crashText();
        const int at = text.indexOf("CallStack:\r\n");
        QVERIFY2(at >= 0, qPrintable(text));
        // 12 is the length of "CallStack:" with its line break; what follows is one line per
        // frame.
        const QStringList lines = text.mid(at + 12).split("\r\n", Qt::SkipEmptyParts);
        QVERIFY2(lines.size() >= minLines && lines.size() <= maxLines,
                 qPrintable(QString::number(lines.size())));
        for (const QString &l : lines)
            QVERIFY2(l.contains("():[") && l.endsWith("](File:N/A@LineN/A)"), qPrintable(l));
        if (mode == "deep")
            QVERIFY(text.contains("deep"));
        // The reporter is still at work after the crash; returning earlier would remove the
        // folders under it.
        QTRY_COMPARE_WITH_TIMEOUT(run.restarts().size(), 1, 20000);
    }

    void faultInsideHandlerEndsAtOnce()
    {
        // The report itself aborts (SIGABRT on the thread that is reporting a SIGSEGV):
        // the process must end by that signal at once, not wait for itself forever.
        CrashRun run;
        QElapsedTimer clock;
        clock.start();
        // SIGABRT rather than SIGSEGV shows that the second fault, inside the handler, is what
        // ended the process.
        QCOMPARE(run.crash("fault-in-handler", "http://crash-report.vornix.invalid/log.php"), int(SIGABRT));
        // Well under the 30 s after which crash() gives up, so a slow end is told apart from a
        // prompt one.
        QVERIFY2(clock.elapsed() < 15000, qPrintable(QString::number(clock.elapsed())));
        // The dump was written before the report failed.
        QCOMPARE(filesIn(run.logDir(), "Palvento_*.dmp").size(), 1);
    }

    void crashLoopEnds()
    {
        // One CrashRun for all four crashes, because the restart history in its runtime folder has
        // to add up.
        CrashRun run;
        const QString url = "http://crash-report.vornix.invalid/log.php";
        for (int i = 1; i <= 3; ++i) {
            QCOMPARE(run.crash("null", url), int(SIGSEGV));
            // Each restart is awaited before the next crash, so the count rises by one per round
            // and the reporters do not overlap in starting copies.
            QTRY_COMPARE_WITH_TIMEOUT(run.restarts().size(), i, 20000);
        }
        QCOMPARE(run.crash("null", url), int(SIGSEGV));
        // The reporter records its refusal; no fourth copy starts.
        QTRY_VERIFY_WITH_TIMEOUT(readFile(run.runtime() + "/crash-restarts").contains("refused"),
                                 20000);
        QTest::qWait(300);
        QCOMPARE(run.restarts().size(), 3);
    }
};

QTEST_GUILESS_MAIN(TestCrash)
#include "tst_crash.moc"
