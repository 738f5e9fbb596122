// The real PalventoClient in the PC host of a test LAN against a hostile receiver in
// the receiver host: one attack a row. Each ends on the client's side with its own
// logged line, and afterwards the window still answers: its local control API gives
// the client's name, and the local stop request ends the program with 0.
#include "lan/hostedsim.h"
#include "lan/netnsthread.h"
#include "lan/testlan.h"
#include "receiver_sim/hostilehost.h"
#include "receiver_sim/hostilereceiver.h"
#include "receiver_sim/offerfileserver.h"
#include "receiver_sim/receiversim.h"
#include "support/testhome.h"
#include "support/xdesktop.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QUdpSocket>
#include <QtTest>

#include <memory>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <signal.h>

using namespace receiversim;

namespace {
constexpr int ApiPort = 8130;
constexpr quint32 Professional = 1u << 8;
constexpr quint32 JsonChannel = 1u << 20;
// The flood's sources: a /23 beside the LAN's own /24, so more senders than the
// device list's 256 rows answer.
const char *kFloodNet = "10.250.0.0/23";
constexpr int FloodSources = 300;
// The most a peer may make the client log: about what a busy receiver's remote input
// writes (its every-tenth-message line at 1,500 messages a second, 0.9 MB a minute),
// 1 MB a minute.
constexpr qint64 LogBytesPerSecond = 1000000 / 60;
} // namespace

class tst_HostileReceiverProgram : public QObject
{
    Q_OBJECT

    struct Home
    {
        TestHome dir;
        bool use(const QByteArray &settingsIni)
        {
            return dir.runtime().install()
                   && dir.writeFile("data/PalventoClient/Palvento.ini", "[General]\nclient_name=Desk PC\n")
                   && dir.writeFile("data/PalventoClient/settings.ini", settingsIni);
        }
        QString logDir() const { return dir.path() + "/data/PalventoClient/PalventoClientLog"; }
        // The log files together, the current one and its history.
        qint64 logBytes() const
        {
            qint64 n = 0;
            const QDir d(logDir());
            for (const QFileInfo &f : d.entryInfoList({"Palvento.txt*"}, QDir::Files))
                n += f.size();
            return n;
        }
        QString log() const
        {
            QFile f(logDir() + "/Palvento.txt");
            return f.open(QFile::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
        }
        // What the client's fatal-signal handler wrote, if it ran.
        QString crashReports() const
        {
            QString out;
            const QDir reports(logDir() + "/Vornix_Log");
            for (const QString &name : reports.entryList({"crash-*.log"}, QDir::Files, QDir::Name)) {
                QFile f(reports.filePath(name));
                if (f.open(QFile::ReadOnly))
                    out += "--- " + name + ":\n" + QString::fromUtf8(f.readAll().right(6000));
            }
            return out;
        }
    };

    // The client's top-level windows on the test's X server, and the keyboard (see
    // support/xdesktop.h); the focus is given to the window a key goes to.
    class XDesktop : public ::XDesktop
    {
    public:
        explicit XDesktop(qint64 pid = 0) : m_pid(pid) {}

        // The client's windows that are shown.
        QList<::Window> shown() const
        {
            QList<::Window> out;
            for (const ::XDesktop::Window &w : windowsOf(m_pid))
                out << w.id;
            return out;
        }
        // The largest of the client's windows that are shown, or 0.
        ::Window largest() const
        {
            ::Window best = 0;
            long bestArea = 0;
            for (const ::XDesktop::Window &w : windowsOf(m_pid)) {
                if (long(w.geometry.width()) * w.geometry.height() > bestArea) {
                    bestArea = long(w.geometry.width()) * w.geometry.height();
                    best = w.id;
                }
            }
            return best;
        }
        // The first window shown that is not among known, once there.
        ::Window waitForNew(const QList<::Window> &known, int timeoutMs) const
        {
            ::Window found = 0;
            (void)QTest::qWaitFor(
                [&] {
                    for (::Window w : shown())
                        if (!known.contains(w))
                            found = w;
                    return found != 0;
                },
                timeoutMs);
            return found;
        }
        void press(::Window w, KeySym sym) { pressKeyIn(w, sym, RevertToParent); }
        // Return in w until it is gone (a dialog may take a key only once it has
        // filled itself in); false when it stays.
        bool confirm(::Window w, int timeoutMs)
        {
            QElapsedTimer sincePress;
            bool pressed = false;
            return QTest::qWaitFor([&] {
                if (!shown().contains(w))
                    return true;
                if (!pressed || sincePress.elapsed() > 400) {
                    press(w, XK_Return);
                    pressed = true;
                    sincePress.start();
                }
                return false;
            }, timeoutMs);
        }

    private:
        qint64 m_pid;
    };

    // Answers the receiver's file offer as a user who saves it: Save in the prompt,
    // then the proposed name in the save dialog.
    static QString saveOffer(XDesktop &windows, const QList<Window> &before)
    {
        const Window prompt = windows.waitForNew(before, 30000);
        if (!prompt)
            return QStringLiteral("no save prompt");
        // Save is the prompt's default button; the save dialog opens over it.
        Window chooser = 0;
        for (int attempt = 0; attempt < 3 && !chooser; ++attempt) {
            windows.press(prompt, XK_Return);
            chooser = windows.waitForNew(before + QList<Window>{prompt}, 10000);
        }
        if (!chooser)
            return QStringLiteral("no save dialog");
        if (!windows.confirm(chooser, 20000))
            return QStringLiteral("the save dialog stayed");
        return QString();
    }

    // Waits for the client to end; empty when it ended normally with 0, else how it
    // ended, what it wrote on standard error, the end of its log and any crash report.
    static QString endOfClient(QProcess *client, const Home &home, int timeoutMs)
    {
        const bool finished = client->waitForFinished(timeoutMs);
        if (finished && client->exitStatus() == QProcess::NormalExit && client->exitCode() == 0)
            return QString();
        QString how = !finished ? QStringLiteral("still running after %1 ms").arg(timeoutMs)
                      : client->exitStatus() == QProcess::CrashExit
                          ? QStringLiteral("ended by a signal")
                          : QStringLiteral("ended with %1").arg(client->exitCode());
        if (!finished) {
            client->kill();
            client->waitForFinished(5000);
        }
        const QString story = "--- the client's standard error:\n"
                              + QString::fromLocal8Bit(client->readAllStandardError().right(12000))
                              + "\n--- the end of its log:\n" + home.log().right(4000) + "\n" + home.crashReports();
        tell(story);
        return "the client " + how + " (its standard error, log and crash report above)";
    }

    // The log's lines of the file offer's download, for a failure message.
    static QString downloadLines(const QString &log)
    {
        QStringList out;
        for (const QString &line : log.split(QLatin1Char('\n')))
            if (line.contains(QLatin1String("download")) || line.contains(QLatin1String("RECEIVER_FILE")))
                out << line.left(300);
        return "--- the download's lines of the log:\n" + out.mid(qMax(0, out.size() - 30)).join(QLatin1Char('\n'));
    }

    // Into the test's output line by line: a failure's own message is cut short.
    static void tell(const QString &story)
    {
        for (const QString &line : story.split(QLatin1Char('\n')))
            qInfo("%s", qPrintable(line));
    }

    // Ends the client with the local stop request; empty when it went normally.
    static QString stopClient(testlan::TestLan &lan, QProcess *client, const Home &home)
    {
        {
            testlan::NetnsScope inPc(lan.pc().netns);
            if (!inPc.ok())
                return QStringLiteral("cannot enter the PC host");
            QUdpSocket socket;
            socket.writeDatagram(QByteArray("{\"stopRunning\":\"1\"}\n"), QHostAddress::LocalHost, 48700);
        }
        return endOfClient(client, home, 20000);
    }

    // One command through api-cli in the PC host, as the client's own user; the first
    // reply line, parsed (empty when nothing came).
    static QJsonObject ask(testlan::TestLan &lan, const QByteArray &line)
    {
        QByteArray out;
        lan.runClientInHost(lan.pc(), QStringLiteral(API_CLI_PATH),
                            {"--port", QString::number(ApiPort), "--count", "1", "--wait", "5000", QString::fromUtf8(line)},
                            &out, 15000);
        return QJsonDocument::fromJson(out.left(out.indexOf('\n'))).object();
    }

    // The hostile receiver in the receiver host: a professional receiver with the JSON
    // channel that takes casts, its attacks prepared before its services bind.
    static bool startHostile(testlan::HostedSim &host, const QString &name, const HostileReceiverOptions &options,
                             std::unique_ptr<HostileReceiver> *role)
    {
        SimIdentity id;
        id.name = name;
        id.feature = Professional | JsonChannel;
        return host.start(id, [&](ReceiverSim *sim) {
            sim->setCastingParams(320, 240, 20, 1);
            sim->setJsonGreeting({QJsonObject{{QStringLiteral("castMode"), 1}}});
            *role = std::make_unique<HostileReceiver>(sim, options);
            (*role)->prepare();
        });
    }

    // The sources of the discovery flood on the receiver host, and the way back to
    // them from the PC host.
    static bool addFloodSources(testlan::TestLan &lan, QList<QHostAddress> *sources)
    {
        QTemporaryFile batch;
        if (!batch.open())
            return false;
        const quint32 first = QHostAddress(QStringLiteral("10.250.0.1")).toIPv4Address();
        for (int i = 0; i < FloodSources; ++i) {
            const QHostAddress a(first + quint32(i));
            *sources << a;
            batch.write(QStringLiteral("addr add %1/23 dev %2\n").arg(a.toString(), lan.receiver(0).interface).toUtf8());
        }
        batch.close();
        return testlan::TestLan::ip({"-n", lan.receiver(0).netns, "-batch", batch.fileName()})
               && testlan::TestLan::ip({"-n", lan.pc().netns, "route", "add", kFloodNet, "dev", lan.pc().interface});
    }

private slots:
    void attack_data()
    {
        QTest::addColumn<QString>("attack");
        QTest::addColumn<QStringList>("startArguments"); // after the receiver's address; "-": no address
        QTest::addColumn<QString>("line");               // a pattern; IP stands for the receiver's address
        QTest::addColumn<QString>("afterStop");          // a pattern the end of the program logs, or empty

        QTest::newRow("endless port-8121 reply")
            << "endless-command" << QStringList{"pin:" + HostileReceiverOptions::code()}
            << R"(port 8121: reply from "?IP"? longer than 65536 bytes; closing the connection; it began)" << "";
        QTest::newRow("endless heartbeat reply")
            << "endless-heartbeat" << QStringList{}
            << R"(HeartBeat reply from "?IP"? unreadable or longer than the limit; closing the connection)" << "";
        QTest::newRow("endless JSON channel line")
            << "endless-json" << QStringList{}
            << R"(SocketOwner: line from "?IP"? exceeds 65536 bytes; closing the connection)" << "";
        QTest::newRow("endless casting-session reply")
            << "endless-session" << QStringList{"ShareScreen"}
            << R"(OPTIONS reply from "?IP"? longer than 16000 bytes; closing the connection)" << "";
        QTest::newRow("start command with Notify me")
            << "start-command" << QStringList{}
            << R"(RequestFlow the receiver asks for the cast: the user is asked)" << "";
        QTest::newRow("input flood and a held key")
            << "input-flood" << QStringList{"ShareScreen"}
            << R"(remote input over its bound of 2000 events a second, dropped \d+)"
            << R"(remote input: releasing 1 keys, buttons and contacts the receiver left down)";
        QTest::newRow("name with markup and control characters")
            << "markup-name" << QStringList{}
            << R"( state: 3)" << "";
        QTest::newRow("file offer redirected to the PC's loopback")
            << "offer-redirect" << QStringList{}
            << R"(download refused: 127\.0\.0\.1 is 127\.0\.0\.1, an address this download may not reach)" << "";
        QTest::newRow("file offer on localhost")
            << "offer-localhost" << QStringList{}
            << R"(STATUS_RECEIVER_FILE refused an offer from "?localhost"? : this PC's own or a local-only address)" << "";
        QTest::newRow("file offer with a name that climbs out")
            << "offer-name" << QStringList{}
            << R"(download file finish)" << "";
        QTest::newRow("file offer answered with an endless error")
            << "offer-endless-error" << QStringList{}
            << R"(download failed: the server answered 500 with more than 65536 bytes, not the file)" << "";
        QTest::newRow("file offer without a length and without end")
            << "offer-endless-unsized" << QStringList{}
            << R"(download failed: the file grew past the limit of 2147483647 bytes)" << "";
        QTest::newRow("discovery flood")
            << "discovery-flood" << QStringList{"-"}
            << R"(device list full \(\s*256\s*rows seen lately\):\s*\d+\s*receivers not listed)" << "";
    }
    void attack()
    {
        QFETCH(QString, attack);
        QFETCH(QStringList, startArguments);
        QFETCH(QString, line);
        QFETCH(QString, afterStop);
        TESTLAN_CREATE_OR_SKIP(lan, 1);
        Home home;
        // "Notify me" for the receiver's invitations; the local API on.
        QVERIFY(home.use("[General]\ninvate_cast_auto_accept=0\n[api]\nport=" + QByteArray::number(ApiPort) + "\n"));

        HostileReceiverOptions options;
        options.attacks = QStringList{attack};
        options.timeoutMs = 60000;
        options.offerAddress = lan->receiver(0).address;
        if (attack == QLatin1String("discovery-flood"))
            QVERIFY(addFloodSources(*lan, &options.discoverySources));
        testlan::HostedSim host(lan->receiver(0).netns);
        std::unique_ptr<HostileReceiver> role;
        QVERIFY(startHostile(host, QStringLiteral("Hostile Room"), options, &role));
        const QString ip = lan->receiver(0).address.toString();
        QStringList args;
        if (startArguments.value(0) != QLatin1String("-"))
            args << ip << startArguments;
        QProcess *client = lan->startClientInHost(lan->pc(), QStringLiteral(CLIENT_PATH), args);
        QVERIFY(client->waitForStarted(5000));

        // A file offer is answered by a user in a prompt that is new beside the windows
        // shown before it; the redirect's target on the PC's loopback is watched.
        const bool offer = attack.startsWith(QLatin1String("offer-"));
        const bool endless = attack.startsWith(QLatin1String("offer-endless-"));
        const bool saved = attack == QLatin1String("offer-redirect") || attack == QLatin1String("offer-name") || endless;
        XDesktop windows(client->processId());
        QList<Window> before;
        QTcpServer loopbackService;
        int loopbackAsked = 0;
        if (offer) {
            QVERIFY(windows.ok());
            QVERIFY(host.sim->recorder()->waitUntil(
                [&] { return host.sim->connectionCount(Channel::Json) > 0 && !host.sim->jsonReceived().isEmpty(); },
                60000));
            QTRY_VERIFY_WITH_TIMEOUT(!windows.shown().isEmpty(), 30000);
            before = windows.shown();
            testlan::NetnsScope inPc(lan->pc().netns);
            QVERIFY(inPc.ok());
            QVERIFY(loopbackService.listen(QHostAddress::LocalHost, options.redirectPort));
            connect(&loopbackService, &QTcpServer::newConnection, this, [&] { ++loopbackAsked; });
        }

        {
            // The attacks that need the client there; their sockets in the receiver host.
            testlan::NetnsScope inReceiver(lan->receiver(0).netns);
            QVERIFY(inReceiver.ok());
            for (const HostileReceiverOutcome &o : role->run())
                QVERIFY2(o.done, qPrintable(o.attack + QStringLiteral(": ") + o.text));
        }
        if (saved) {
            const QString answered = saveOffer(windows, before);
            QVERIFY2(answered.isEmpty(), qPrintable(answered + "\n--- the end of the log:\n" + home.log().right(3000)));
        }
        auto told = [&](const QString &key, int value) {
            int n = 0;
            for (const QJsonObject &o : host.sim->jsonReceived())
                n += o.contains(key) && o.value(key).toInt() == value ? 1 : 0;
            return n;
        };
        if (endless) {
            // The receiver hears of the failure, soon for an error page however long
            // (a file is first taken up to its limit), and the client closed the body.
            const int within = attack == QLatin1String("offer-endless-error") ? 30000 : 90000;
            QTRY_VERIFY2_WITH_TIMEOUT(told("shareFileStatus", 0) == 1, qPrintable(downloadLines(home.log())), within);
            QVERIFY(role->fileServer());
            QTRY_VERIFY2_WITH_TIMEOUT(role->fileServer()->endlessCutByClient() == 1,
                                      qPrintable(QStringLiteral("%1 bytes sent\n").arg(role->fileServer()->endlessSent())
                                                 + downloadLines(home.log())),
                                      20000);
        }
        const QRegularExpression expected(QString(line).replace(QLatin1String("IP"), QRegularExpression::escape(ip)));
        QTRY_VERIFY2_WITH_TIMEOUT(expected.match(home.log()).hasMatch(),
                                  qPrintable(expected.pattern() + "\n--- the end of the log:\n" + home.log().right(3000)),
                                  60000);

        // What each attack leaves behind.
        ReceiverSim *sim = host.sim;
        if (attack == QLatin1String("start-command")) {
            // Asked once, however often the receiver repeats itself, and nothing cast.
            QTRY_VERIFY_WITH_TIMEOUT(sim->recorder()->count(Channel::Heartbeat, QStringLiteral("options")) >= 5, 20000);
            QCOMPARE(home.log().count(QStringLiteral("the receiver asks for the cast: the user is asked")), 1);
            QCOMPARE(sim->recorder()->count(Channel::Session, QStringLiteral("setup-video")), 0);
        } else if (offer) {
            const QString downloads = home.dir.path() + "/Downloads";
            if (endless) {
                // Given up at its limit: the receiver heard of the failure once, nothing
                // stayed on disk and the user was shown nothing.
                QCOMPARE(told("shareFileStatus", 1), 0);
                QVERIFY(!QFile::exists(downloads + "/report.pdf"));
                QVERIFY(!QFile::exists(downloads + "/report.pdf.part"));
                QTRY_COMPARE_WITH_TIMEOUT(windows.shown(), before, 5000);
                QCOMPARE(told("shareFileStatus", 0), 1);
            } else if (attack == QLatin1String("offer-redirect")) {
                // Accepted, then refused at the hop: the receiver hears it failed, the
                // PC's own service was never asked, and nothing was saved.
                QTRY_COMPARE_WITH_TIMEOUT(told("shareFileStatus", 0), 1, 20000);
                QCOMPARE(told("shareFileStatus", 1), 0);
                QCOMPARE(loopbackAsked, 0);
                QVERIFY(!QFile::exists(downloads + "/report.pdf"));
                QVERIFY(QFileInfo(downloads + "/report.pdf.part").size() == 0);
            } else if (attack == QLatin1String("offer-localhost")) {
                // Refused before anyone is asked: no prompt, no request.
                QTRY_COMPARE_WITH_TIMEOUT(told("replyShareFile", 2), 1, 20000);
                QVERIFY(role->fileServer());
                QCOMPARE(role->fileServer()->requests().size(), 0);
                QCOMPARE(windows.shown(), before);
            } else {
                // Saved whole under its base name in the Downloads folder, and nowhere else.
                QTRY_COMPARE_WITH_TIMEOUT(told("shareFileStatus", 1), 1, 20000);
                QFile file(downloads + "/hostile-offer.sh");
                QVERIFY(file.open(QFile::ReadOnly));
                QCOMPARE(file.readAll(), HostileReceiverOptions::offerContent());
                QStringList copies;
                QDirIterator it(home.dir.path(), {"hostile-offer.sh*"}, QDir::Files | QDir::Hidden,
                                QDirIterator::Subdirectories);
                while (it.hasNext())
                    copies << it.next();
                QCOMPARE(copies, QStringList{downloads + "/hostile-offer.sh"});
                QVERIFY(!QFile::exists(QStringLiteral("/tmp/hostile-offer.sh")));
            }
        } else if (attack == QLatin1String("markup-name")) {
            // Connected under that name; none of its control characters reached the log.
            QTRY_VERIFY_WITH_TIMEOUT(sim->recorder()->count(Channel::Heartbeat, QStringLiteral("options")) >= 2, 30000);
            QVERIFY(!home.log().contains(QChar(0x1b)));
            QVERIFY(!home.log().contains(QChar(0x202e)));
        }

        // The window still answers.
        QTRY_COMPARE_WITH_TIMEOUT(ask(*lan, "{\"getClientName\":1}").value("name").toString(), QString("Desk PC"), 30000);
        QVERIFY(client->state() == QProcess::Running);
        const QString ended = stopClient(*lan, client, home);
        QVERIFY2(ended.isEmpty(), qPrintable(ended));
        if (!afterStop.isEmpty())
            QVERIFY2(QRegularExpression(afterStop).match(home.log()).hasMatch(), qPrintable(afterStop));
    }

    // What a peer can make the client log: its text cut, its lines a few a second and
    // then a count. A flood (10 s; PC_LOG_FLOOD_SECONDS sets it for a measurement by
    // hand) grows the log files together by no more than a busy receiver would in that
    // time, no line is longer than a few KiB, and the lines of the client's start stay.
    void logBound_data()
    {
        QTest::addColumn<QString>("attack");
        QTest::addColumn<QStringList>("startArguments"); // after the receiver's address
        QTest::addColumn<QString>("collapsed");          // a pattern: the kind of lines counted
        QTest::newRow("JSON lines of a 60,000-character invitation")
            << "json-flood" << QStringList{} << "JSON channel \\w+ from IP";
        QTest::newRow("bytes that are no text on the mirroring-state port during a cast")
            << "state-bytes" << QStringList{"ShareScreen"} << "mirroring state reads from IP";
        QTest::newRow("a LAN host connects and closes on the mirror-data port")
            << "connect-close" << QStringList{} << "mirror-data connections from STRANGER";
    }
    void logBound()
    {
        QFETCH(QString, attack);
        QFETCH(QStringList, startArguments);
        QFETCH(QString, collapsed);
        TESTLAN_CREATE_OR_SKIP(lan, 2);
        Home home;
        QVERIFY(home.use("[General]\ninvate_cast_auto_accept=0\n[api]\nport=" + QByteArray::number(ApiPort) + "\n"));
        const int floodSeconds =
            qEnvironmentVariableIsSet("PC_LOG_FLOOD_SECONDS") ? qBound(1, qEnvironmentVariableIntValue("PC_LOG_FLOOD_SECONDS"), 120) : 10;

        HostileReceiverOptions options;
        if (attack != QLatin1String("connect-close"))
            options.attacks = QStringList{attack};
        else
            options.attacks.clear();
        options.logFloodMs = floodSeconds * 1000;
        options.timeoutMs = 60000;
        testlan::HostedSim host(lan->receiver(0).netns);
        std::unique_ptr<HostileReceiver> role;
        QVERIFY(startHostile(host, QStringLiteral("Chatty Room"), options, &role));
        const QString ip = lan->receiver(0).address.toString();
        QProcess *client = lan->startClientInHost(lan->pc(), QStringLiteral(CLIENT_PATH), QStringList{ip} + startArguments);
        QVERIFY(client->waitForStarted(5000));

        // Connected (and casting where asked) first: the lines of the start are written.
        ReceiverSim *sim = host.sim;
        QVERIFY(sim->recorder()->waitUntil(
            [&] { return sim->connectionCount(Channel::Json) > 0 && !sim->jsonReceived().isEmpty(); }, 60000));
        if (attack == QLatin1String("state-bytes"))
            QVERIFY(sim->recorder()->waitUntil([&] { return sim->connectionCount(Channel::MirrorState) > 0; }, 60000));
        quint16 mirrorPort = 0;
        if (attack == QLatin1String("connect-close")) {
            const QRegularExpression started(R"(tcpserver start\.\(port = (\d+)\) success)");
            QTRY_VERIFY_WITH_TIMEOUT(started.match(home.log()).hasMatch(), 30000);
            mirrorPort = quint16(started.match(home.log()).captured(1).toUInt());
        }
        const QString start = home.log();
        QVERIFY(!start.isEmpty());
        const qint64 before = home.logBytes();

        if (attack == QLatin1String("connect-close")) {
            // A host of the LAN the PC never connected to.
            testlan::NetnsScope inStranger(lan->receiver(1).netns);
            QVERIFY(inStranger.ok());
            HostileOptions ho;
            ho.pc = lan->pc().address;
            ho.mirrorPort = mirrorPort;
            ho.attacks = QStringList{attack};
            ho.rounds = 1;
            ho.connectFloodMs = floodSeconds * 1000;
            for (const HostileOutcome &o : HostileHost(ho).run()) {
                qInfo("%s: %s", qPrintable(o.attack), qPrintable(o.text));
                QVERIFY2(o.closed, qPrintable(o.attack + QStringLiteral(": ") + o.text));
            }
        } else {
            testlan::NetnsScope inReceiver(lan->receiver(0).netns);
            QVERIFY(inReceiver.ok());
            for (const HostileReceiverOutcome &o : role->run()) {
                qInfo("%s: %s", qPrintable(o.attack), qPrintable(o.text));
                QVERIFY2(o.done, qPrintable(o.attack + QStringLiteral(": ") + o.text));
            }
        }
        // What the client had still to read of it, read.
        qint64 last = -1;
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 20000 && home.logBytes() != last) {
            last = home.logBytes();
            QTest::qWait(1000);
        }
        const qint64 grown = home.logBytes() - before;
        qInfo("%s: the log grew by %lld bytes in %d s", qPrintable(attack), grown, floodSeconds);
        const QString log = home.log();
        QVERIFY2(grown <= floodSeconds * LogBytesPerSecond,
                 qPrintable(QStringLiteral("%1 bytes; the end of the log:\n").arg(grown) + log.right(3000)));
        QVERIFY2(log.startsWith(start), "the lines of the start are gone");
        // Each accepted connection of the stranger's is not a line of its own.
        const int accepted = log.count(QStringLiteral("Accepted IPv4 client on socket"));
        qInfo("%d connections accepted in the log", accepted);
        if (attack == QLatin1String("connect-close"))
            QVERIFY2(accepted <= 10 * (floodSeconds + 2), qPrintable(QStringLiteral("%1 lines").arg(accepted)));
        int longest = 0;
        for (const QStringRef &l : log.splitRef(QLatin1Char('\n')))
            longest = qMax(longest, l.size());
        QVERIFY2(longest <= 4096, qPrintable(QStringLiteral("a line of %1 characters").arg(longest)));
        const QString kind = QString(collapsed)
                                 .replace(QLatin1String("IP"), QRegularExpression::escape(ip))
                                 .replace(QLatin1String("STRANGER"),
                                          QRegularExpression::escape(lan->receiver(1).address.toString()));
        const QRegularExpression counted("\\d+ more lines of " + kind + " left out in \\d+ ms");
        QVERIFY2(counted.match(log).hasMatch(), qPrintable(counted.pattern() + "\n--- the end of the log:\n" + log.right(3000)));

        // The window still answers.
        QTRY_COMPARE_WITH_TIMEOUT(ask(*lan, "{\"getClientName\":1}").value("name").toString(), QString("Desk PC"), 30000);
        const QString ended = stopClient(*lan, client, home);
        QVERIFY2(ended.isEmpty(), qPrintable(ended));
    }

    // A key the receiver pressed and never released is lifted once, with its log line,
    // however the cast or the program ends; what a later row sees of the keyboard is
    // not what this one left.
    void heldInputReleased_data()
    {
        QTest::addColumn<QString>("end");
        QTest::addColumn<bool>("castByApi"); // else by the start arguments, as the window does
        QTest::newRow("local stop request") << "stop-datagram" << false;
        // The API's cast leaves the window where it is (a cast of the window's own
        // may minimise it).
        QTest::newRow("the window is closed, the API's cast") << "window-close" << true;
        QTest::newRow("API stopRunning") << "api-stopRunning" << false;
        QTest::newRow("API stopRunning, the API's cast") << "api-stopRunning" << true;
        QTest::newRow("API stopShareScreen") << "api-stopShareScreen" << true;
        QTest::newRow("the receiver stops the cast") << "receiver-stop" << false;
        QTest::newRow("the receiver goes away") << "receiver-gone" << false;
        QTest::newRow("SIGTERM") << "sigterm" << false;
        QTest::newRow("SIGTERM, the API's cast") << "sigterm" << true;
    }
    void heldInputReleased()
    {
        QFETCH(QString, end);
        QFETCH(bool, castByApi);
        XDesktop keyboard;
        QVERIFY2(keyboard.ok(), "no X display");
        struct Lift
        {
            XDesktop &k;
            ~Lift() { k.release(XK_Shift_L); }
        } lift{keyboard};
        QVERIFY(!keyboard.isDown(XK_Shift_L));
        TESTLAN_CREATE_OR_SKIP(lan, 1);
        Home home;
        QVERIFY(home.use("[api]\nport=" + QByteArray::number(ApiPort) + "\n"));

        HostileReceiverOptions options;
        options.attacks = QStringList{QStringLiteral("input-flood")};
        options.inputEvents = 0; // only the Shift press that is never released
        options.timeoutMs = 60000;
        testlan::HostedSim host(lan->receiver(0).netns);
        std::unique_ptr<HostileReceiver> role;
        QVERIFY(startHostile(host, QStringLiteral("Holding Room"), options, &role));
        const QString ip = lan->receiver(0).address.toString();
        QProcess *client = lan->startClientInHost(lan->pc(), QStringLiteral(CLIENT_PATH),
                                                  castByApi ? QStringList{} : QStringList{ip, "ShareScreen"});
        QVERIFY(client->waitForStarted(5000));
        XDesktop windows(client->processId());
        QVERIFY(windows.ok());
        Window mainWindow = 0;
        if (castByApi) {
            QTRY_COMPARE_WITH_TIMEOUT(ask(*lan, "{\"getClientName\":1}").value("name").toString(), QString("Desk PC"),
                                      30000);
            ask(*lan, "{\"startShareScreen\":1,\"IP\":\"" + ip.toUtf8() + "\"}");
        }
        if (end == QLatin1String("window-close")) {
            // The main window: shown before the local API answers, and the largest of
            // the program's windows (beside its small pop-ups).
            if (!QTest::qWaitFor([&] { return !windows.shown().isEmpty(); }, 60000)) {
                tell("--- the end of the client's log:\n" + home.log().right(4000));
                QFAIL(qPrintable(QStringLiteral("no window of the client (pid %1) shown; it is %2")
                                     .arg(client->processId())
                                     .arg(client->state() == QProcess::Running ? "running" : "gone")));
            }
            mainWindow = windows.largest();
        }
        {
            testlan::NetnsScope inReceiver(lan->receiver(0).netns);
            QVERIFY(inReceiver.ok());
            for (const HostileReceiverOutcome &o : role->run())
                QVERIFY2(o.done, qPrintable(o.attack + QStringLiteral(": ") + o.text));
        }
        if (!QTest::qWaitFor([&] { return keyboard.isDown(XK_Shift_L); }, 30000)) {
            tell("--- the end of the client's log:\n" + home.log().right(4000));
            QFAIL("the receiver's Shift press never reached the X server");
        }
        const QString released = QStringLiteral("remote input: releasing 1 keys, buttons and contacts the receiver left down");
        QCOMPARE(home.log().count(released), 0);

        bool programEnds = true;
        if (end == QLatin1String("stop-datagram")) {
            testlan::NetnsScope inPc(lan->pc().netns);
            QVERIFY(inPc.ok());
            QUdpSocket socket;
            socket.writeDatagram(QByteArray("{\"stopRunning\":\"1\"}\n"), QHostAddress::LocalHost, 48700);
        } else if (end == QLatin1String("window-close")) {
            windows.close(mainWindow);
        } else if (end == QLatin1String("api-stopRunning")) {
            ask(*lan, "{\"stopRunning\":1}");
        } else if (end == QLatin1String("api-stopShareScreen")) {
            QCOMPARE(ask(*lan, "{\"stopShareScreen\":1}").value("replyStopShareScreen").isUndefined(), false);
            programEnds = false;
        } else if (end == QLatin1String("receiver-stop")) {
            host.sim->queueHeartbeatCommand(769);
            programEnds = false;
        } else if (end == QLatin1String("receiver-gone")) {
            host.sim->stop();
            programEnds = false;
        } else if (end == QLatin1String("sigterm")) {
            // As a logout or a service manager ends the program.
            QVERIFY(::kill(pid_t(client->processId()), SIGTERM) == 0);
        } else {
            QFAIL("no such end");
        }
        QString ended;
        if (programEnds)
            ended = endOfClient(client, home, 30000);
        if (!QTest::qWaitFor([&] { return !keyboard.isDown(XK_Shift_L); }, 20000)) {
            tell("--- the end of the client's log:\n" + home.log().right(4000));
            QFAIL(qPrintable("Shift still down; " + (ended.isEmpty() ? QStringLiteral("the client ended normally") : ended)));
        }
        QVERIFY2(ended.isEmpty(), qPrintable(ended));
        if (!programEnds) {
            // Still there, and it lifts nothing more as it goes.
            QCOMPARE(client->state(), QProcess::Running);
            const QString stopped = stopClient(*lan, client, home);
            QVERIFY2(stopped.isEmpty(), qPrintable(stopped));
        }
        QCOMPARE(home.log().count(released), 1);
    }
};

QTEST_GUILESS_MAIN(tst_HostileReceiverProgram)
#include "tst_hostilereceiver_program.moc"
