// The API controller end to end against a simulated receiver on the receivers'
// real ports in a host of its own on a test LAN, with the built-in waits.
#include "sender/fakeenvironment.h"
#include "api/apicontroller.h"
#include "api/connectdevicehelper.h"
#include "api/devicesmanager.h"
#include "connect/desktop_heartbeat.h"
#include "connect/port8121request.h"
#include "lan/hostedsim.h"
#include "lan/netnsthread.h"
#include "lan/testlan.h"
#include "mainwindow/mainwindowsettings.h"
#include "receiver_sim/receiversim.h"
#include "sender/audio/audiosettings.h"
#include "sender/desktop_rtsp.h"
#include "shell/socketporttool.h"
#include "support/logcapture.h"
#include "support/testhome.h"

#include <QMutex>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

using namespace receiversim;
using testlan::HostedSim;
using testlan::NetnsScope;

namespace {

// Every reply the controller sends, parsed.
struct Replies : QObject
{
    // Replies in the order they arrived. Tests read it through of() and results(), and
    // castingResults() clears it between two casts to compare against a fresh list.
    QList<QJsonObject> all;
    explicit Replies(ApiController *c)
    {
        // Passing this as the context object ends the connection when the Replies object dies. The
        // controller is a singleton that outlives each test, so without it a later reply would
        // reach a destroyed collector.
        connect(c, &ApiController::sendMsg, this, [this](const QByteArray &line) {
            QVERIFY(line.endsWith('\n') && line.count('\n') == 1);
            all << QJsonDocument::fromJson(line).object();
        });
    }
    // A reply is recognised by a key named after its command, such as replyConnectDevice, so
    // replies to other commands may arrive in between without disturbing a check.
    QList<QJsonObject> of(const QString &key) const
    {
        QList<QJsonObject> out;
        for (const QJsonObject &o : all)
            if (o.contains(key))
                out << o;
        return out;
    }
    QList<int> results(const QString &key) const
    {
        QList<int> out;
        // A missing or non-numeric result becomes -99, which keeps it apart from a genuine 0, the
        // value several commands use for failure.
        for (const QJsonObject &o : of(key))
            out << o.value("result").toInt(-99);
        return out;
    }
};

SimIdentity identity(const QString &name)
{
    SimIdentity id;
    id.name = name;
    return id;
}

// Collects the Qt debug messages (the helper writes some through qDebug) while it lives.
class QtMessages
{
public:
    // The line store is static and outlives the object, so it is emptied before the handler goes
    // in. Otherwise a second collector would begin with the lines of the first.
    QtMessages()
    {
        QMutexLocker lock(&mutex());
        lines().clear();
        previous = qInstallMessageHandler(&QtMessages::handle);
    }
    // Puts back the handler that was active at construction, so collectors must end in the reverse
    // order of their creation.
    ~QtMessages() { qInstallMessageHandler(previous); }
    QStringList taken() const
    {
        // Returns a copy made under the lock, so the caller can search it while other threads keep
        // logging.
        QMutexLocker lock(&mutex());
        return lines();
    }

private:
    // Qt calls the handler as a plain function without an object, hence the static lock and list.
    // The lock is needed because messages can come from several threads at once.
    static QMutex &mutex()
    {
        static QMutex m;
        return m;
    }
    static QStringList &lines()
    {
        static QStringList l;
        return l;
    }
    // Stores the text without passing it to the previous handler, so Qt messages do not show in
    // the test output while a collector lives.
    static void handle(QtMsgType, const QMessageLogContext &, const QString &text)
    {
        QMutexLocker lock(&mutex());
        lines() << text;
    }
    QtMessageHandler previous = nullptr;
};

// The one line holding every needle, or an empty text.
QString lineWith(const QStringList &lines, const QStringList &needles)
{
    // The needles may stand in any order within a line, and the first matching line wins. With no
    // needles the first line would match.
    for (const QString &l : lines) {
        bool all = true;
        for (const QString &n : needles)
            all = all && l.contains(n);
        if (all)
            return l;
    }
    return QString();
}

// A receiver's reply in the log: escaped, cut to its first 512 bytes, with its size.
void verifyBounded(const QString &line, int size)
{
    QVERIFY2(!line.isEmpty(), "no log line of the reply");
    // The logged size must be that of the whole reply, not of the cut text: the 3031-byte port
    // table below has to show as (3031 bytes) although at most 512 of its bytes are printed.
    QVERIFY2(line.contains(QStringLiteral("(%1 bytes)").arg(size)), qPrintable(line.left(700)));
    // Looks for the four visible characters backslash, r, backslash, n. The next check makes sure
    // that the real control characters are gone, so a reply cannot start a log line of its own.
    QVERIFY(line.contains(QLatin1String("\\r\\n")));
    QVERIFY(!line.contains(QLatin1Char('\r')) && !line.contains(QLatin1Char('\n')));
    // The replies carry 3000 x in a row. A line cut at 512 bytes cannot hold 600 of them, while an
    // uncut one would.
    QVERIFY(!line.contains(QString(600, QLatin1Char('x'))));
}
} // namespace

// The tests share the process-wide controller and port table, so what one leaves behind can reach
// the next. init() resets the ports, and the casting tests bring their casts to an end themselves.
class tst_api_lan : public QObject
{
    Q_OBJECT
    TestHome home;
    // Must outlive the sessions, since the session factory hands its address to each one it
    // builds.
    FakeEnvironment env{QSize(320, 240)};

private slots:
    void initTestCase()
    {
        QVERIFY(home.install());
        ApiController *c = ApiController::instance();
        // The first argument turns off the manager's own discovery, which
        // deviceListFollowsDiscovery() switches on for a manager of its own. The tests using this
        // one address receivers by IP and need no device list.
        c->setDevices(new DevicesManager(false, 3600 * 1000, this));
        c->setSettingWriters({&writeVolumeSetting, &writeExtendScreenEnable, &writeVirtualAudioEnable});
        // Replaces how the controller makes a session: the desktop side comes from the fake
        // environment, while the network side talks to the simulated receiver.
        c->setSessionFactory([this](const QString &address, platform::WindowHandle, bool, bool) {
            auto *s = new desktop_rtsp(address.toLatin1(), FakeEnvironment::Desktop, true, false);
            s->setPipelineEnvironment(&env);
            s->setComponentFactory(SessionComponentFactory());
            return s;
        });
    }
    // Runs while the fixture still exists, so the controller is shut down before env, which its
    // sessions point to, is destroyed.
    void cleanupTestCase() { ApiController::instance()->shutdown(); }
    // The port table is a singleton. A moved port such as 51130, learnt in one test, would
    // otherwise be used against the next receiver, which listens on the usual one.
    void init() { socketPortTool::getInstance()->resetPorts(); }

    void deviceListFollowsDiscovery()
    {
        TESTLAN_CREATE_OR_SKIP(lan, 2);
        // Each simulator gets a network namespace of its own, so both can bind the same real port
        // numbers without a clash.
        HostedSim a(lan->receiver(0).netns), b(lan->receiver(1).netns);
        // Started first but expected last in the list: the names are chosen so that sorting by
        // name gives the opposite of the start order.
        QVERIFY(a.start(identity(QStringLiteral("Zebra room"))));
        QVERIFY(b.start(identity(QStringLiteral("Atrium"))));
        // On Linux a socket belongs to the namespace its thread is in when it is created. The
        // scope must therefore be entered before the DevicesManager below opens its sockets, or
        // discovery would not run on the test LAN.
        NetnsScope inPc(lan->pc().netns);
        QVERIFY2(inPc.ok(), qPrintable(inPc.error()));
        DevicesManager devices(true); // its own discovery, default probe and cleanup times
        auto list = [&] {
            int n = 0;
            QJsonArray arr;
            devices.toJson(&n, &arr);
            return arr;
        };
        QTRY_COMPARE_WITH_TIMEOUT(list().size(), 2, 15000);
        QCOMPARE(list().at(0).toObject().value("name").toString(), QString("Atrium"));
        QCOMPARE(list().at(0).toObject().value("ip").toString(), lan->receiver(1).address.toString());
        QCOMPARE(list().at(1).toObject().value("name").toString(), QString("Zebra room"));
        // A receiver that stops answering goes within two cleanup windows.
        b.sim->stop();
        QElapsedTimer t;
        t.start();
        // Checked from both sides: the entry must go within 30 s, but not before 5 s, because a
        // receiver that merely misses a report should stay listed.
        QTRY_COMPARE_WITH_TIMEOUT(list().size(), 1, 30000);
        QVERIFY2(t.elapsed() >= 5000, "dropped before a whole window without a report");
        QCOMPARE(list().at(0).toObject().value("name").toString(), QString("Zebra room"));
    }

    void port8121Jobs()
    {
        TESTLAN_CREATE_OR_SKIP(lan, 1);
        HostedSim r(lan->receiver(0).netns);
        SimIdentity id = identity(QStringLiteral("Locked room"));
        id.requirePassword = true;
        id.password = QStringLiteral("4321");
        id.extraInfo = QStringLiteral("floor 3");
        QVERIFY(r.start(id));
        NetnsScope inPc(lan->pc().netns);
        QVERIFY2(inPc.ok(), qPrintable(inPc.error()));
        ApiController *c = ApiController::instance();
        Replies replies(c);
        const QString ip = lan->receiver(0).address.toString();

        c->dispatch("connectDevice", {{"connectDevice", 1}, {"IP", ip}, {"pincode", "ABCDEFGH"}});
        QTRY_COMPARE_WITH_TIMEOUT(replies.of("replyConnectDevice").size(), 1, 10000);
        const QJsonObject connect = replies.of("replyConnectDevice").first();
        // Result 2 differs from the plain success 1 that dynamicPortsReachThePortTable() gets from
        // a receiver without a password.
        QCOMPARE(connect.value("result").toInt(), 2); // reached, demands a password
        QCOMPARE(connect.value("name").toString(), QString("Locked room"));
        QVERIFY(!connect.contains("IP"));

        c->dispatch("checkPassword", {{"checkPassword", 1}, {"IP", ip}, {"password", "0000"}});
        // A wrong password gives 0. The collector keeps that reply, so the right one afterwards is
        // expected as the list 0, 1.
        QTRY_COMPARE_WITH_TIMEOUT(replies.results("replyCheckPassword"), QList<int>{0}, 15000);
        c->dispatch("checkPassword", {{"checkPassword", 1}, {"IP", ip}, {"password", "4321"}});
        // The parentheses around the list keep the preprocessor from taking its comma as a
        // separator between macro arguments.
        QTRY_COMPARE_WITH_TIMEOUT(replies.results("replyCheckPassword"), (QList<int>{0, 1}), 15000);

        c->dispatch("getExtraInfo", {{"getExtraInfo", 1}, {"IP", ip}});
        QTRY_COMPARE_WITH_TIMEOUT(replies.of("replyGetExtraInfo").size(), 1, 10000);
        QCOMPARE(replies.of("replyGetExtraInfo").first().value("extraInfo").toString(), QString("floor 3"));
        QCOMPARE(replies.of("replyGetExtraInfo").first().value("result").toInt(), 1);

        // Nobody on the other address of the LAN: result 0 within the 2000 ms connect wait.
        QHostAddress none(lan->receiver(0).address.toIPv4Address() + 50);
        c->dispatch("connectDevice", {{"connectDevice", 1}, {"IP", none.toString()}});
        // The 2 is the answer of the locked receiver from the start of this test; the 0 is the new
        // one for the empty address.
        QTRY_COMPARE_WITH_TIMEOUT(replies.results("replyConnectDevice"), (QList<int>{2, 0}), 10000);
    }

    // A connect text that is neither a code nor an address is answered at once, also
    // while a job runs, and the running job keeps the port table it fills in.
    void refusedTextWhileAJobRuns()
    {
        QTcpServer server; // a receiver on this host that answers when the row says so
        QVERIFY2(server.listen(QHostAddress::LocalHost, Port8121Request::Port), qPrintable(server.errorString()));
        ConnectDeviceHelper helper;
        // The signal has two overloads. The one with three arguments reports a refused text
        // together with an address, the one with two reports the end of a job, so separate spies
        // can tell them apart.
        QSignalSpy refused(&helper, QOverload<int, QString, QString>::of(&ConnectDeviceHelper::connectResultSignal));
        QSignalSpy done(&helper, QOverload<int, QString>::of(&ConnectDeviceHelper::connectResultSignal));
        QVERIFY(helper.connectDevice(QStringLiteral("127.0.0.1")));
        QVERIFY(server.waitForNewConnection(5000));
        QTcpSocket *peer = server.nextPendingConnection();
        QVERIFY(peer);
        // Both ends live in this thread. The retry macro runs the event loop between tries, which
        // lets the helper send, while waitForReadyRead() serves the accepted socket.
        QTRY_VERIFY_WITH_TIMEOUT(peer->bytesAvailable() > 0 || peer->waitForReadyRead(50), 5000);
        QVERIFY(peer->readAll().startsWith("getServerInfo"));
        QVERIFY(helper.isBusy());

        QVERIFY(helper.connectDevice(QStringLiteral("no such room")));
        // Compared without waiting, so the signal must have been emitted during the call itself.
        QCOMPARE(refused.size(), 1);
        QCOMPARE(refused.first().value(0).toInt(), 0);
        QCOMPARE(refused.first().value(1).toString(), QStringLiteral("0.0.0.0"));
        QVERIFY(helper.isBusy());
        // A second job is still refused while the first runs.
        QVERIFY(!helper.connectDevice(QStringLiteral("127.0.0.2")));

        // The receiver moves its frame port (feature bit 28) and sends its table.
        peer->write(R"({"name":"Held room","feature":"10000000","extraInfo":""})");
        // The feature value is hexadecimal text: 10000000 is 1 << 28, the bit that makes the
        // helper ask for the port table next on the same connection.
        QVERIFY(peer->waitForBytesWritten(2000));
        QTRY_VERIFY_WITH_TIMEOUT(peer->bytesAvailable() > 0 || peer->waitForReadyRead(50), 5000);
        QVERIFY(peer->readAll().startsWith("getListenedPort"));
        // The table maps a usual port to the one now in use, here 51030 to 51130, and
        // getVideoPort() must return the second. Had the refused text reset the running job's
        // table, this value would be lost.
        peer->write(R"({"hasChanged":true,"ports":{"51030":51130}})");
        QVERIFY(peer->waitForBytesWritten(2000));
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 10000);
        QCOMPARE(done.first().value(0).toInt(), 1);
        QCOMPARE(done.first().value(1).toString(), QStringLiteral("Held room"));
        QCOMPARE(socketPortTool::getInstance()->getVideoPort(), 51130);
        // The result signal may come slightly before the helper is idle again, so the state is
        // polled instead of read once.
        QTRY_VERIFY_WITH_TIMEOUT(!helper.isBusy(), 5000);
    }

    // The port-table and server-information replies of a hostile receiver are
    // logged as the port-8121 client logs replies: escaped and bounded.
    void longRepliesLoggedBounded()
    {
        QTcpServer server;
        QVERIFY2(server.listen(QHostAddress::LocalHost, Port8121Request::Port), qPrintable(server.errorString()));
        const QByteArray padding(3000, 'x');
        // A null peer means a new job, so a connection is accepted first. With a peer already set
        // the next command is read from the same connection, as getListenedPort is after
        // getServerInfo.
        auto readRequest = [&server](QTcpSocket *&peer, const QByteArray &command) {
            if (!peer) {
                QVERIFY(server.waitForNewConnection(5000));
                peer = server.nextPendingConnection();
                QVERIFY(peer);
            }
            QTRY_VERIFY_WITH_TIMEOUT(peer->bytesAvailable() > 0 || peer->waitForReadyRead(50), 5000);
            QVERIFY(peer->readAll().startsWith(command));
        };

        LogCapture log;
        ConnectDeviceHelper helper;
        QSignalSpy done(&helper, QOverload<int, QString>::of(&ConnectDeviceHelper::connectResultSignal));
        QVERIFY(helper.connectDevice(QStringLiteral("127.0.0.1")));
        QTcpSocket *peer = nullptr;
        readRequest(peer, "getServerInfo");
        peer->write(R"({"name":"Room","feature":"10000000","extraInfo":""})");
        readRequest(peer, "getListenedPort");
        // A line break between two members is valid JSON white space, so the reply still parses
        // and the job completes, while the log has to escape it. The text around the 3000 padding
        // bytes adds 31, which makes 3031.
        const QByteArray table = "{\"hasChanged\":false,\r\n\"pad\":\"" + padding + "\"}";
        peer->write(table);
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 10000);
        verifyBounded(lineWith(log.lines(), {QStringLiteral("getDynamicPort"), QStringLiteral("rect content")}),
                      table.size());
        // The same helper takes the next job, and it refuses one while another is running.
        QTRY_VERIFY_WITH_TIMEOUT(!helper.isBusy(), 5000);

        // The server-information reply is written through qDebug, so it is looked for here and not
        // in the LogCapture used for the port table. Installing the collector this late keeps the
        // first job's messages out of it.
        QtMessages messages;
        QSignalSpy extra(&helper, &ConnectDeviceHelper::getExtraInfoSignal);
        QVERIFY(helper.getExtraInfo(QStringLiteral("127.0.0.1")));
        QTcpSocket *second = nullptr;
        readRequest(second, "getServerInfo");
        const QByteArray info = "{\"extraInfo\":\"floor 3\",\r\n\"pad\":\"" + padding + "\"}";
        second->write(info);
        QTRY_COMPARE_WITH_TIMEOUT(extra.size(), 1, 10000);
        QCOMPARE(extra.first().value(0).toString(), QStringLiteral("floor 3"));
        // The expected size is 3034 bytes: 3000 of padding and 34 of JSON around it.
        verifyBounded(lineWith(messages.taken(), {QStringLiteral("rect content")}), info.size());
    }

    void dynamicPortsReachThePortTable()
    {
        TESTLAN_CREATE_OR_SKIP(lan, 1);
        HostedSim r(lan->receiver(0).netns);
        SimIdentity id = identity(QStringLiteral("Moving ports"));
        id.dynamicPorts = true;
        // The callback gives the simulator its ports as part of the start. The comparison with
        // boundPorts() then proves that the moved port is really bound before the controller is
        // tested against it.
        QVERIFY(r.start(id, [](ReceiverSim *sim) {
            SimPorts ports;
            ports.frames = 51130; // moved: the port table must learn it
            sim->setPorts(ports);
        }));
        const SimPorts bound = r.sim->boundPorts();
        QCOMPARE(int(bound.frames), 51130);
        NetnsScope inPc(lan->pc().netns);
        QVERIFY2(inPc.ok(), qPrintable(inPc.error()));
        ApiController *c = ApiController::instance();
        Replies replies(c);
        c->dispatch("connectDevice", {{"connectDevice", 1}, {"IP", lan->receiver(0).address.toString()}});
        QTRY_COMPARE_WITH_TIMEOUT(replies.results("replyConnectDevice"), QList<int>{1}, 10000);
        QCOMPARE(socketPortTool::getInstance()->getVideoPort(), int(bound.frames));
    }

    // Replies under one key tell the whole course of a cast: 1 when the first frame is through,
    // then 3 if the receiver ended it or 2 if the stream was lost.
    void castingResults()
    {
        TESTLAN_CREATE_OR_SKIP(lan, 1);
        HostedSim r(lan->receiver(0).netns);
        QVERIFY(r.start(identity(QStringLiteral("Cast room"))));
        NetnsScope inPc(lan->pc().netns);
        QVERIFY2(inPc.ok(), qPrintable(inPc.error()));
        ApiController *c = ApiController::instance();
        Replies replies(c);
        const QString ip = lan->receiver(0).address.toString();

        // First frame → 1, once.
        c->dispatch("startShareScreen", {{"startShareScreen", 1}, {"IP", ip}});
        QTRY_COMPARE_WITH_TIMEOUT(replies.results("replyStartShareScreen"), QList<int>{1}, 20000);
        QVERIFY(r.sim->framePackets() > 0);
        QVERIFY(c->isCasting());

        // The receiver sends its stop notice and closes the stream → 3, no restart.
        r.sim->sendStopMirror();
        // The close has to follow the notice. The same fault without a notice is used further down
        // and must end in 2 instead of 3.
        r.sim->setFault(Channel::Frames, Fault::CloseMidStream, 1);
        QTRY_COMPARE_WITH_TIMEOUT(replies.results("replyStartShareScreen"), (QList<int>{1, 3}), 20000);
        // An unwanted restart or a second end reply would come late, so the test waits before it
        // checks that the list is still 1, 3 and no cast is running.
        QTest::qWait(2500);
        QVERIFY(!c->isCasting());
        QCOMPARE(replies.results("replyStartShareScreen"), (QList<int>{1, 3}));
        r.sim->clearFaults();

        // Again; this time the stream is lost without a notice and the receiver stays away.
        replies.all.clear();
        c->dispatch("startShareScreen", {{"startShareScreen", 1}, {"IP", ip}});
        QTRY_COMPARE_WITH_TIMEOUT(replies.results("replyStartShareScreen"), QList<int>{1}, 20000);
        // Taken while the second cast is running, so an equal count at the end shows that no
        // further session was set up after the loss.
        const int sessionsBefore = r.sim->recorder()->count(Channel::Session, "setup-video");
        // Sessions are refused before the frame stream is cut. In the other order a quick
        // reconnect could get through and the cast would go on.
        r.sim->setFault(Channel::Session, Fault::RefuseConnections);
        r.sim->setFault(Channel::Frames, Fault::CloseMidStream, 1);
        QTRY_COMPARE_WITH_TIMEOUT(replies.results("replyStartShareScreen"), (QList<int>{1, 2}), 60000);
        QVERIFY(!c->isCasting());
        QCOMPARE(r.sim->recorder()->count(Channel::Session, "setup-video"), sessionsBefore);
        r.sim->clearFaults();
        // The cast has already ended by itself, yet a stop request must still be answered with 1.
        c->dispatch("stopShareScreen", {{"stopShareScreen", 1}});
        QTRY_COMPARE_WITH_TIMEOUT(replies.results("replyStopShareScreen"), QList<int>{1}, 10000);
    }

    // After a stop the heartbeat stays, so the receiver can ask for the cast again;
    // after a disconnect nothing of the receiver's stays open or acts.
    void receiverStartAfterEnd_data()
    {
        // The two rows share one test body: disconnect selects the extra command after the stop,
        // castsAgain the expected reaction to the receiver's later request.
        QTest::addColumn<bool>("disconnect");
        QTest::addColumn<bool>("castsAgain");
        QTest::newRow("stopShareScreen") << false << true;
        QTest::newRow("disconnectDevice") << true << false;
    }
    void receiverStartAfterEnd()
    {
        QFETCH(bool, disconnect);
        QFETCH(bool, castsAgain);
        TESTLAN_CREATE_OR_SKIP(lan, 1);
        HostedSim r(lan->receiver(0).netns);
        QVERIFY(r.start(identity(QStringLiteral("Ask again room"))));
        NetnsScope inPc(lan->pc().netns);
        QVERIFY2(inPc.ok(), qPrintable(inPc.error()));
        ApiController *c = ApiController::instance();
        Replies replies(c);
        const QString ip = lan->receiver(0).address.toString();
        SimRecorder *rec = r.sim->recorder();

        c->dispatch("startShareScreen", {{"startShareScreen", 1}, {"IP", ip}});
        QTRY_COMPARE_WITH_TIMEOUT(replies.results("replyStartShareScreen"), QList<int>{1}, 20000);
        // The heartbeat must have been running before the stop. Otherwise silence after a
        // disconnect would prove nothing.
        QTRY_VERIFY_WITH_TIMEOUT(rec->count(Channel::Heartbeat, "options") > 0, 10000);
        c->dispatch("stopShareScreen", {{"stopShareScreen", 1}});
        QTRY_COMPARE_WITH_TIMEOUT(replies.results("replyStopShareScreen"), QList<int>{1}, 10000);
        if (disconnect) {
            c->dispatch("disconnectDevice", {{"disconnectDevice", 1}});
            QTRY_COMPARE_WITH_TIMEOUT(replies.results("replyDisconnectDevice"), QList<int>{1}, 10000);
        }
        QVERIFY(!c->isCasting());
        const int setups = rec->count(Channel::Session, "setup-video");
        QCOMPARE(setups, 1);
        // A request on its way when the heartbeat ended may still come in.
        QTest::qWait(2 * desktop_heartbeat::AnswerWaitMs);
        // The baseline is taken after the grace time, so a late request is already counted and any
        // further one shows a heartbeat that is still alive.
        const int requests = rec->count(Channel::Heartbeat, "options");
        // The receiver does not call the PC; its command waits for the next heartbeat request.
        // After a stop such a request comes and starts a cast, after a disconnect none should.
        r.sim->queueHeartbeatCommand(768);
        if (castsAgain) {
            QTRY_COMPARE_WITH_TIMEOUT(rec->count(Channel::Session, "setup-video"), setups + 1, 20000);
            QTRY_VERIFY_WITH_TIMEOUT(c->isCasting(), 10000);
        } else {
            // There is no event to wait for when nothing should happen. The time spans several
            // retry intervals, so a surviving heartbeat would have sent a request by then.
            QTest::qWait(4 * desktop_heartbeat::RetryIntervalMs + 2 * desktop_heartbeat::MinRequestSpacingMs);
            QCOMPARE(rec->count(Channel::Session, "setup-video"), setups);
            QVERIFY(!c->isCasting());
            QCOMPARE(rec->count(Channel::Heartbeat, "options"), requests);
            // A quiet connection would not raise the request count, so the open connections are
            // checked separately, channel by channel.
            for (Channel open : {Channel::Json, Channel::Heartbeat, Channel::MirrorState, Channel::Session,
                                 Channel::Frames})
                QVERIFY2(r.sim->connectionCount(open) == 0, qPrintable(channelName(open)));
        }
        // Both rows finish with a stop and a disconnect, because the controller is shared and a
        // cast or heartbeat left running would disturb the next test.
        c->dispatch("stopShareScreen", {{"stopShareScreen", 1}});
        c->dispatch("disconnectDevice", {{"disconnectDevice", 1}});
        QTRY_VERIFY_WITH_TIMEOUT(!replies.of("replyDisconnectDevice").isEmpty(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!c->isCasting(), 10000);
    }

    void controlChannel()
    {
        TESTLAN_CREATE_OR_SKIP(lan, 1);
        HostedSim r(lan->receiver(0).netns);
        // The simulator is told beforehand to answer a cast request with 1, and that answer has to
        // come back as the result of controlServerRequestCast.
        QVERIFY(r.start(identity(QStringLiteral("Channel room")), [](ReceiverSim *sim) { sim->setCastRequestAnswer(1); }));
        NetnsScope inPc(lan->pc().netns);
        QVERIFY2(inPc.ok(), qPrintable(inPc.error()));
        ApiController *c = ApiController::instance();
        Replies replies(c);
        c->dispatch("startControlServer", {{"startControlServer", 1}, {"IP", lan->receiver(0).address.toString()}});
        QTRY_COMPARE_WITH_TIMEOUT(replies.results("replyStartControlServer"), QList<int>{1}, 15000);
        // This message is not the reply to a command of its own: it follows the successful start
        // and reports the channel state, here 0.
        QTRY_COMPARE_WITH_TIMEOUT(replies.of("replyControlServerState").size(), 1, 5000);
        QCOMPARE(replies.of("replyControlServerState").first().value("state").toInt(), 0);
        c->dispatch("controlServerRequestCast", {{"controlServerRequestCast", 1}, {"type", 9}});
        QTRY_COMPARE_WITH_TIMEOUT(replies.results("replyControlServerRequestCast"), QList<int>{1}, 15000);
        c->dispatch("stopControlServer", {{"stopControlServer", 1}});
        QTRY_COMPARE_WITH_TIMEOUT(replies.results("replyStopControlServer"), QList<int>{1}, 5000);
    }
};

// Supplies main() with an application object, whose event loop the signals and timed waits need.
// The moc file is included below because the Q_OBJECT class is defined in this source file and not
// in a header.
QTEST_MAIN(tst_api_lan)
#include "tst_api_lan.moc"
