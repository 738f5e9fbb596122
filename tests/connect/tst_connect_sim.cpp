// The connection helper end to end against the receiver simulator on loopback.
#include "connect/codeconversion.h"
#include "connect/connectserverhelper.h"
#include "connect/discoveryreply.h"
#include "connect/port8121client.h"
#include "connect/port8121request.h"
#include "connect/serverfeaturebits.h"
#include "connect/udpcommanddatagram.h"
#include "connectrecorder.h"
#include "shell/socketporttool.h"
#include "simthread.h"
#include "support/logcapture.h"

#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QtConcurrent>
#include <QtTest>

using namespace receiversim;

namespace {
// Positions of the arguments in the recorded "connect" event. The enum is unscoped so that its
// names index the QVariantList directly, and their order has to follow the order of the recorded
// arguments.
enum Arg { Ip, Tessmor, Name, HavePassword, ByIp, PreviewV2, Pro, Code, ByCmd, Windows, ProductType };

// Points the helper at the simulator's command port and gives all six waits the same length. The
// short default keeps the silent-receiver case well inside the 20 s that the tests allow; a test
// that must not run into a timeout passes a larger value.
ConnectServerHelper::Endpoints endpointsFor(quint16 port, int replyMs = 1500)
{
    ConnectServerHelper::Endpoints e;
    e.commandPort = port;
    e.addressReplyMs = e.code6CheckMs = e.code6InfoMs = e.code8CheckMs = e.code8InfoMs = e.portTableMs = replyMs;
    return e;
}

QString code8For(quint32 address, quint64 k)
{
    quint64 v = quint32(k - address);
    QString out(8, QLatin1Char('A'));
    for (int i = 7; i >= 0; --i) {
        out[i] = QLatin1Char(char('A' + v % 26));
        v /= 26;
    }
    return out;
}

bool finished(const ConnectRecorder &r)
{
    // The recorder keeps its events until they are cleared, so a test that starts a second attempt
    // must empty rec.events first, or this is true at once.
    return r.has(QStringLiteral("finish"));
}

// The password dialog's check: one connection, CHECKPASSWORD, "success" or not.
bool passwordAccepted(const QString &ip, quint16 port, const QString &password)
{
    // The client calls block for up to 4 s each, so they run on a pool thread with copies of the
    // arguments. No connection counts as not accepted, just like a reply without "success".
    QFuture<bool> f = QtConcurrent::run([=] {
        Port8121Client client;
        if (!client.connectTo(ip, port, 4000))
            return false;
        const QByteArray reply = client.exchangeText(Port8121Request::checkPassword(password), 4000, "success");
        return Port8121Client::replyText(reply).contains(QLatin1String("success"));
    });
    // Keeps this thread's events flowing while the worker waits; calling result() straight away
    // would block them.
    while (!f.isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return f.result();
}
} // namespace

// Drives the real helper against simulated receivers and judges it from both ends: the recorder
// shows which events the helper reported, and the simulator shows which commands reached it. A
// test normally prepares identity or faults, starts the simulator, passes its port to the helper
// and only then enters an address or code. Results arrive asynchronously, so the tests poll for
// "finish" before comparing anything.
class TestConnectSim : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        // Qt Test calls init() before each test function and each data row. The port table and the
        // code constant outlive a single test, so ports learned or a constant set by one test
        // would otherwise leak into the next.
        socketPortTool::getInstance()->resetPorts();
        setCode8Constant(0);
    }

    // The discovery reply gives no base for its field numbers. The simulator's
    // answer must mean the same under the client's reading (1-based: name in
    // field 1, key=value in field 5 of six or more) and under a 0-based one, so
    // that the client's choice is not merely agreeing with itself.
    void discoveryReplyReadsTheSameFromEitherBase()
    {
        SimThread host;
        SimIdentity id;
        id.name = QStringLiteral("Room 7");
        id.feature = (1u << 8) | (1u << 20);
        host.sim->setIdentity(id);
        QVERIFY(host.start(QStringLiteral("127.0.0.1")));
        QUdpSocket probe;
        // Port 0 lets the system pick a free port, and the reply comes back to this same socket.
        QVERIFY(probe.bind(QHostAddress(QHostAddress::LocalHost), 0));
        probe.writeDatagram(UdpCommandDatagram::probe(), QHostAddress::LocalHost, host.sim->boundPorts().discovery);
        QTRY_VERIFY_WITH_TIMEOUT(probe.hasPendingDatagrams(), 5000);
        const QNetworkDatagram reply = probe.receiveDatagram();

        DiscoveredDevice oneBased;
        QVERIFY(DiscoveryReply::parse(reply.data(), reply.senderAddress().toString(), &oneBased));
        QCOMPARE(oneBased.name, id.name);
        QCOMPARE(quint32(ServerFeatureBits::fromText(oneBased.sn).word()), id.effectiveFeature());

        const QStringList fields = QString::fromUtf8(reply.data()).split(QLatin1Char(':'));
        QVERIFY2(fields.size() >= 5, reply.data().constData());
        // split() counts from zero, so value(1) is the second piece and value(5) the sixth. A
        // reply of just five pieces has its key=value in the last one, index 4.
        const QString keyValue = fields.value(fields.size() >= 6 ? 5 : 4);
        QCOMPARE(fields.value(1), id.name);
        QVERIFY2(keyValue.contains(QLatin1Char('=')), reply.data().constData());
        // Takes the text between the first and the second '=', which has to be the very text the
        // parser stored as sn.
        QCOMPARE(keyValue.section(QLatin1Char('='), 1, 1), oneBased.sn);
    }

    void typedAddress_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<quint32>("feature");
        QTest::addColumn<QString>("productType");
        QTest::addColumn<int>("lite");
        // The fault travels as an int, which QTest can store in a column without registering the
        // enum as a metatype.
        QTest::addColumn<int>("fault"); // receiversim::Fault
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("reportedName");
        QTest::addColumn<int>("reportedType");
        QTest::newRow("business receiver") << "Room 1" << quint32((1u << 8) | (1u << 20)) << "TavnLTV B2B" << 0
                                           << int(Fault::None) << true << "Room 1" << 0;
        QTest::newRow("lite receiver") << "Lite" << quint32(1u << 9) << "TavnLTV B2C" << 1 << int(Fault::None) << true
                                       << "Lite" << 2;
        QTest::newRow("replies split across writes") << "Split" << quint32((1u << 8) | (1u << 21)) << "TavnLTV B2B"
                                                     << 0 << int(Fault::SplitReplies) << true << "Split" << 0;
        QTest::newRow("silent receiver") << "Quiet" << quint32(1u << 8) << "TavnLTV B2B" << 0 << int(Fault::Silence)
                                         << true << "unknow device" << -1;
        QTest::newRow("malformed replies") << "Bad" << quint32(1u << 8) << "TavnLTV B2B" << 0
                                           << int(Fault::MalformedReplies) << false << "" << -1;
    }
    void typedAddress()
    {
        QFETCH(QString, name);
        QFETCH(quint32, feature);
        QFETCH(QString, productType);
        QFETCH(int, lite);
        QFETCH(int, fault);
        QFETCH(bool, result);
        QFETCH(QString, reportedName);
        QFETCH(int, reportedType);

        SimThread s;
        SimIdentity id;
        id.name = name;
        id.feature = feature;
        id.productType = productType;
        id.lite = lite;
        s.sim->setIdentity(id);
        if (Fault(fault) != Fault::None)
            s.sim->setFault(Channel::Command, Fault(fault), Fault(fault) == Fault::SplitReplies ? 300 : 0);
        QVERIFY(s.start(QStringLiteral("127.0.0.1")));

        ConnectServerHelper helper;
        helper.setEndpoints(endpointsFor(s.commandPort()));
        ConnectRecorder rec(&helper);
        helper.on_btn_enter_clicked(QStringLiteral("127.0.0.1"));
        QTRY_VERIFY_WITH_TIMEOUT(finished(rec), 20000);
        QCOMPARE(rec.has("connect"), result);
        QVERIFY(!rec.has("serverInfoError"));
        // Both commands go out in this order in every row, even when the first one got no usable
        // answer.
        QCOMPARE(s.commandNames(), (QStringList{"GETPASSWORDCONFIG", "getServerInfo"}));
        // Without a "connect" event there are no arguments to index below.
        if (!result)
            return;
        const QVariantList a = rec.connectArgs();
        QCOMPARE(a[Ip].toString(), QStringLiteral("127.0.0.1"));
        QCOMPARE(a[Name].toString(), reportedName);
        QCOMPARE(a[ProductType].toInt(), reportedType);
        QCOMPARE(a[ByIp].toBool(), true);
        if (Fault(fault) == Fault::Silence) {
            // With no feature word received, fixed fallbacks are reported. Windows is true here
            // although the simulator's identity has bit 9 clear, which shows that the value does
            // not come from the receiver.
            QCOMPARE(a[Pro].toBool(), true);
            QCOMPARE(a[Windows].toBool(), true);
            QCOMPARE(a[Tessmor].toBool(), false);
        } else {
            // Each flag mirrors one bit of the feature word. The business row has bits 8 and 20
            // set, so Pro and Tessmor are true while Windows and PreviewV2 are false.
            QCOMPARE(a[Pro].toBool(), bool(feature & (1u << 8)));
            QCOMPARE(a[Windows].toBool(), bool(feature & (1u << 9)));
            QCOMPARE(a[Tessmor].toBool(), bool(feature & (1u << 20)));
            QCOMPARE(a[PreviewV2].toBool(), bool(feature & (1u << 21)));
        }
    }

    // The receiver wants a password: reported, then checked as the password dialog does.
    void passwordProtectedReceiver()
    {
        SimThread s;
        SimIdentity id;
        id.name = QStringLiteral("Locked");
        id.requirePassword = true;
        id.password = QStringLiteral("4711");
        s.sim->setIdentity(id);
        QVERIFY(s.start(QStringLiteral("127.0.0.1")));
        ConnectServerHelper helper;
        helper.setEndpoints(endpointsFor(s.commandPort()));
        ConnectRecorder rec(&helper);
        helper.on_btn_enter_clicked(QStringLiteral("127.0.0.1"));
        QTRY_VERIFY_WITH_TIMEOUT(finished(rec), 20000);
        // A typed address connects even though a password is required; the helper only passes the
        // requirement on, and checking the password takes a separate connection.
        QCOMPARE(rec.connectArgs().value(HavePassword).toBool(), true);
        QCOMPARE(rec.connectArgs().value(Name).toString(), QStringLiteral("Locked"));
        QVERIFY(passwordAccepted(QStringLiteral("127.0.0.1"), s.commandPort(), QStringLiteral("4711")));
        QVERIFY(!passwordAccepted(QStringLiteral("127.0.0.1"), s.commandPort(), QStringLiteral("0000")));
        // The first CHECKPASSWORD seen is the one sent by the accepted check above, so the helper
        // itself sent none for a typed address.
        QCOMPARE(s.sim->commands(QStringLiteral("CHECKPASSWORD")).first().args.value(0), QStringLiteral("4711"));
    }

    // Dynamic ports: the port-table reply fills the table before the result is reported.
    void dynamicPortsFillTheTable()
    {
        SimThread s;
        SimIdentity id;
        id.dynamicPorts = true;
        s.sim->setIdentity(id);
        QVERIFY(s.start(QStringLiteral("127.0.0.1")));
        // The actual port numbers are known only once the simulator has started, so they are read
        // here and later compared with the table.
        const SimPorts bound = s.sim->boundPorts();
        ConnectServerHelper helper;
        helper.setEndpoints(endpointsFor(s.commandPort()));
        ConnectRecorder rec(&helper);
        helper.on_btn_enter_clicked(QStringLiteral("127.0.0.1"));
        QTRY_VERIFY_WITH_TIMEOUT(finished(rec), 20000);
        QVERIFY(rec.has("connect"));
        // The third command is the extra step for dynamic ports; in typedAddress(), where the
        // identity does not ask for them, the exchange stops after two.
        QCOMPARE(s.commandNames(), (QStringList{"GETPASSWORDCONFIG", "getServerInfo", "getListenedPort"}));
        socketPortTool *ports = socketPortTool::getInstance();
        QCOMPARE(ports->getVideoPort(), int(bound.frames));
        QCOMPARE(ports->getRtspPort(), int(bound.session));
        QCOMPARE(ports->getHeartbeatPort(), int(bound.heartbeat));
        QCOMPARE(ports->getRemoteControlPort(), int(bound.remoteInput));
        QCOMPARE(ports->getMirrorStatePort(), int(bound.mirrorState));
        QCOMPARE(ports->getMessagePort(), int(bound.json));

        // The next attempt starts from the defaults again.
        rec.events.clear();
        // A default identity has no dynamic ports, so nothing refills the table. Since init() does
        // not run between the two attempts, the default numbers below can only come from the
        // helper's own reset.
        s.sim->setIdentity(SimIdentity());
        helper.on_btn_enter_clicked(QStringLiteral("127.0.0.1"));
        QTRY_VERIFY_WITH_TIMEOUT(finished(rec), 20000);
        QCOMPARE(ports->getVideoPort(), 51030);
        QCOMPARE(ports->getMessagePort(), 57395);
    }

    // A 6-digit code: the first candidate has nobody listening, the second accepts.
    void sixDigitCode()
    {
        LogCapture log;
        SimThread s;
        SimIdentity id;
        id.name = QStringLiteral("By digits");
        id.requirePassword = true;
        id.password = QStringLiteral("999186");
        s.sim->setIdentity(id);
        QVERIFY(s.start(QStringLiteral("127.0.3.1")));
        ConnectServerHelper helper;
        helper.setEndpoints(endpointsFor(s.commandPort()));
        helper.setLocalAddressSource([] { return QStringList{"127.0.77.5"}; });
        ConnectRecorder rec(&helper);
        helper.on_btn_enter_clicked(QStringLiteral("999186"));
        QTRY_VERIFY_WITH_TIMEOUT(finished(rec), 20000);
        QCOMPARE(rec.names(), (QStringList{"connecting", "connect", "finish"}));
        const QVariantList a = rec.connectArgs();
        QCOMPARE(a[Ip].toString(), QStringLiteral("127.0.3.1"));
        QCOMPARE(a[Name].toString(), QStringLiteral("By digits"));
        QCOMPARE(a[Code].toString(), QStringLiteral("999186"));
        // The code was already sent as the password through CHECKPASSWORD, so no further password
        // is asked for although the receiver requires one.
        QCOMPARE(a[HavePassword].toBool(), false);
        QCOMPARE(s.commandNames(), (QStringList{"CHECKPASSWORD", "getServerInfo"}));
        QVERIFY(log.contains(QStringLiteral("slipce ip is:: \"127.0.3.45\"")));
        // The code doubles as a password and therefore must not show up anywhere in the log.
        QVERIFY(!log.joined().contains(QStringLiteral("999186")));
    }

    void eightLetterCode()
    {
        const quint64 k = 0x2B7E151628ULL;
        // Has to precede the entry of the code, because init() left the constant at 0 and no
        // 8-letter code converts then.
        setCode8Constant(k);
        const QString code = code8For((127u << 24) | (0u << 16) | (0u << 8) | 8u, k);
        SimThread s;
        SimIdentity id;
        id.name = QStringLiteral("By letters");
        id.requirePassword = true;
        // The code is converted without regard to case, but it is sent and reported exactly as
        // typed. The simulator therefore expects the lower-case form.
        id.password = code.toLower();
        s.sim->setIdentity(id);
        QVERIFY(s.start(QStringLiteral("127.0.0.8")));
        ConnectServerHelper helper;
        helper.setEndpoints(endpointsFor(s.commandPort()));
        ConnectRecorder rec(&helper);
        helper.on_btn_enter_clicked(code.toLower());
        QTRY_VERIFY_WITH_TIMEOUT(finished(rec), 20000);
        QCOMPARE(rec.names(), (QStringList{"connecting", "connect", "finish"}));
        QCOMPARE(rec.connectArgs().value(Ip).toString(), QStringLiteral("127.0.0.8"));
        QCOMPARE(rec.connectArgs().value(Code).toString(), code.toLower());
        QCOMPARE(s.sim->commands(QStringLiteral("CHECKPASSWORD")).first().args.value(0), code.toLower());
    }

    void cancelWhileTheReceiverIsSilent()
    {
        SimThread s;
        s.sim->setFault(Channel::Command, Fault::Silence);
        QVERIFY(s.start(QStringLiteral("127.0.0.1")));
        ConnectServerHelper helper;
        // With 30 s per reply the helper cannot time out during the test, so the cancel alone ends
        // the attempt.
        helper.setEndpoints(endpointsFor(s.commandPort(), 30000));
        ConnectRecorder rec(&helper);
        helper.on_btn_enter_clicked(QStringLiteral("127.0.0.1"));
        // Cancelling only after the first command has arrived makes sure the helper is waiting for
        // a reply at that moment, not still connecting.
        QTRY_COMPARE_WITH_TIMEOUT(s.sim->commands().size(), 1, 10000);
        helper.cancelConnectEvent();
        QVERIFY(!helper.isBusy());
        // Leaves time for a late event or a further command to appear; the checks below would
        // prove little right after the cancel.
        QTest::qWait(300);
        QVERIFY(!rec.has("connect"));
        QVERIFY(!rec.has("serverInfoError"));
        QCOMPARE(s.sim->commands().size(), 1);

        // The same helper must work again after a cancel, this time with a receiver that answers.
        s.sim->clearFaults();
        rec.events.clear();
        helper.setEndpoints(endpointsFor(s.commandPort()));
        helper.on_btn_enter_clicked(QStringLiteral("127.0.0.1"));
        QTRY_VERIFY_WITH_TIMEOUT(finished(rec), 20000);
        QVERIFY(rec.has("connect"));
    }

    // A receiver whose reply never ends: the client stops at the bound, closes the
    // connection with its log line and takes no reply at all.
    void endlessReplyIsCutAtTheBound_data()
    {
        QTest::addColumn<bool>("json");
        QTest::newRow("server information") << true;
        QTest::newRow("password check") << false;
    }
    void endlessReplyIsCutAtTheBound()
    {
        QFETCH(bool, json);
        SimThread s;
        s.sim->setFault(Channel::Command, Fault::EndlessReplies);
        QVERIFY(s.start(QStringLiteral("127.0.0.1")));
        LogCapture log;
        struct Outcome
        {
            // The flags start at the opposite of what is expected, so a step that never ran fails
            // the test. An empty reply is the expected result, so it needs arrived to tell a
            // discarded reply from none at all.
            bool connected = false;
            QByteArray reply;
            bool arrived = false;
            bool stillConnected = true;
        };
        const quint16 port = s.commandPort();
        QFuture<Outcome> f = QtConcurrent::run([=] {
            Outcome o;
            Port8121Client client;
            o.connected = client.connectTo(QStringLiteral("127.0.0.1"), port, 3000);
            // The two rows take different routes to a complete reply: one waits for whole JSON,
            // the other for the word "success". The endless stream must be cut on both.
            o.reply = json ? client.exchange(Port8121Request::getServerInfo(), 4000, &Port8121Client::jsonComplete,
                                             &o.arrived)
                           : client.exchangeText(Port8121Request::checkPassword(QStringLiteral("1234")), 4000,
                                                 "success", &o.arrived);
            // Asked before the client goes out of scope, so a closed connection here is the work
            // of the exchange and not of the destructor.
            o.stillConnected = client.isConnected();
            return o;
        });
        while (!f.isFinished())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        const Outcome o = f.result();
        QVERIFY(o.connected);
        QVERIFY(o.arrived);
        QCOMPARE(o.reply.size(), 0);
        QVERIFY(!o.stillConnected);
        QString closing;
        for (const QString &l : log.lines())
            if (l.contains(QLatin1String("bytes; closing the connection")))
                closing = l;
        QVERIFY2(!closing.isEmpty(), qPrintable(log.joined().left(2000)));
        // Escaping can turn one byte into two characters, as with a line break, hence twice the
        // logged size; the 300 leaves room for the rest of the line.
        QVERIFY2(closing.size() < 2 * Port8121Client::LoggedReplyBytes + 300, qPrintable(closing.left(300)));
        // The client ended the stream, long before the simulator's own end of it.
        QVERIFY(s.sim->recorder()->waitFor(Channel::Command, "disconnected", 1, 5000));
        // The simulator names its reason for closing. One containing "endless" would mean that it
        // ran to its own limit before the client hung up.
        for (const SimEvent &e : s.sim->recorder()->events(Channel::Command, "closed"))
            QVERIFY2(!e.fields.value("reason").toString().contains("endless"), qPrintable(e.fields.value("reason").toString()));
    }

    // A large but whole reply still counts, and the log gets only its escaped start.
    void largeReplyIsReadWholeAndLoggedShort()
    {
        SimThread s;
        QVERIFY(s.start(QStringLiteral("127.0.0.1")));
        const QByteArray extra(60 * 1024, 'e');
        // The reply is 61497 bytes long: 60 * 1024 of filler and 57 around it. The name and the
        // line break stand at the front so that they fall inside the part that is logged.
        const QByteArray reply = "{\"name\":\"Big Room\",\r\n\"feature\":\"0x100100\",\"extraInfo\":\"" + extra + "\"}";
        s.sim->setCommandReply(QStringLiteral("getServerInfo"), reply);
        LogCapture log;
        ConnectServerHelper helper;
        helper.setEndpoints(endpointsFor(s.commandPort()));
        ConnectRecorder rec(&helper);
        helper.on_btn_enter_clicked(QStringLiteral("127.0.0.1"));
        QTRY_VERIFY_WITH_TIMEOUT(finished(rec), 20000);
        QVERIFY(rec.has("connect"));
        QCOMPARE(rec.connectArgs().value(Name).toString(), QStringLiteral("Big Room"));
        QString content;
        for (const QString &l : log.lines())
            if (l.contains(QLatin1String("rect content")))
                content = l;
        QVERIFY(!content.isEmpty());
        QVERIFY2(content.size() < 2 * Port8121Client::LoggedReplyBytes + 300, qPrintable(content.left(300)));
        // The line break between the fields shows as an escape; the text is cut with its size.
        QVERIFY2(content.contains(QLatin1String("\"Big Room\",\\r\\n\"feature\"")), qPrintable(content.left(300)));
        // Raw line breaks from a receiver would split one log entry into several lines.
        QVERIFY(!content.contains(QLatin1Char('\n')) && !content.contains(QLatin1Char('\r')));
        // The size in the log is that of the whole reply, so the line has to end in "... (61497
        // bytes)" although the text before it is cut.
        QVERIFY2(content.trimmed().endsWith(QStringLiteral("... (%1 bytes)").arg(reply.size())),
                 qPrintable(content.right(100)));
    }

    void secondAttemptWhileOneRuns()
    {
        SimThread first, second;
        SimIdentity id;
        id.name = QStringLiteral("First");
        first.sim->setIdentity(id);
        // Split replies, together with the 5 s waits below, keep the first attempt running long
        // enough for the second entry to fall into it.
        first.sim->setFault(Channel::Command, Fault::SplitReplies, 300);
        QVERIFY(first.start(QStringLiteral("127.0.0.1")));
        QVERIFY(second.start(QStringLiteral("127.0.0.2")));
        ConnectServerHelper helper;
        helper.setEndpoints(endpointsFor(first.commandPort(), 5000));
        ConnectRecorder rec(&helper);
        helper.on_btn_enter_clicked(QStringLiteral("127.0.0.1"));
        // Once a command has arrived the first attempt is certainly under way, so the next entry
        // meets a busy helper.
        QTRY_VERIFY_WITH_TIMEOUT(first.sim->commands().size() >= 1, 10000);
        helper.on_btn_enter_clicked(QStringLiteral("127.0.0.2"));
        QTRY_VERIFY_WITH_TIMEOUT(finished(rec), 20000);
        // A single "connecting" and a single "finish" show that the second entry was dropped: it
        // neither replaced the first attempt nor was queued behind it.
        QCOMPARE(rec.names(), (QStringList{"connecting", "connect", "finish"}));
        QCOMPARE(rec.connectArgs().value(Name).toString(), QStringLiteral("First"));
        QCOMPARE(second.sim->totalConnections(), 0);
    }
};

// Sockets and timers need an event loop but no display, so the tests run on a QCoreApplication.
// The include below it is needed because a Q_OBJECT class defined in a .cpp file has its moc
// output compiled with that file.
QTEST_GUILESS_MAIN(TestConnectSim)
#include "tst_connect_sim.moc"
