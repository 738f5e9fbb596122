// The session channels against the receiver simulator, over loopback.
#include "connect/desktop_connect_manager_old.h"
#include "connect/desktop_eventhelper.h"
#include "connect/desktop_heartbeat.h"
#include "connect/messenger.h"
#include "connect/mirrorstatemanager.h"

#include "messengerrecorder.h"
#include "sim/simfixture.h"
#include "support/logcapture.h"
#include "testenv.h"

#include <QtTest>

using namespace receiversim;

namespace {
// Short waits let heartbeats, resends and reconnects happen several times within the tests' limits
// of a few seconds: in 3 s there is room for about 30 heartbeats or 10 reconnects.
MessengerTiming fastTiming()
{
    MessengerTiming t;
    t.connectTimeoutMs = 1500;
    t.heartbeatMs = 100;
    t.clientInfoResendMs = 300;
    t.reconnectIntervalMs = 300;
    return t;
}

QJsonObject obj(const char *key, const QJsonValue &v)
{
    QJsonObject o;
    o.insert(key, v);
    return o;
}
} // namespace

// Each test builds its own SimFixture and points one client class at its loopback port, so only
// the temporary home and the client name carry over from test to test.
class TestChannelsSim : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The temporary home has to be in place before the name is written, or the name would land
        // in the user's own settings. Several tests expect this name back from the simulator.
        QVERIFY(useTemporaryHome(home));
        writeClientName("Desk PC");
    }

    void controlChannel()
    {
        SimFixture f;
        // The greeting and the cast answer are set before the start, so they are ready when the
        // messenger connects.
        f.sim->setJsonGreeting({obj("castMode", 1), obj("deviceName", "Sim Room"), obj("rotation", 90)});
        f.sim->setCastRequestAnswer(1);
        QVERIFY(f.start());
        MessengerTiming t = fastTiming();
        // At one heartbeat every 200 ms, 18 messages take about 3.6 s at most, well inside the 15
        // s limit of the wait below.
        t.heartbeatMs = 200;
        Messenger m("127.0.0.1", f.ports().json, t);
        MessengerRecorder r(&m);
        // The whole list is compared, so order counts: the reply to the client information comes
        // first, then the greeting's three entries as they were set. An extra or repeated
        // notification would fail the test.
        QTRY_COMPARE_WITH_TIMEOUT(r.events(),
                                  QStringList({cmd(C::ReplyClientInfo), cmd(C::CastMode, 1),
                                               cmd(C::DeviceName, "Sim Room"), cmd(C::Rotation, 90)}),
                                  5000);
        const QList<QJsonObject> got = f.sim->jsonReceived();
        QVERIFY(!got.isEmpty());
        QCOMPARE(got.first().value("clientName").toString(), QString("Desk PC"));
        QCOMPARE(got.first().value("versionCode").toInt(), 470);
        // A cast request gets its answer.
        m.sendRequestCast();
        QTRY_VERIFY_WITH_TIMEOUT(r.events().contains(cmd(C::ReplyCastRequest, 1)), 5000);
        // Answered heartbeats never run out: well past twelve intervals, no miss report.
        QVERIFY(f.sim->recorder()->waitFor(Channel::Json, "json", 18, 15000));
        QCOMPARE(r.count(cmd(C::HeartbeatMissed)), 0);
        QCOMPARE(r.count(cmd(C::ConnectFailed)), 0);
        m.sendDisconnect();
        m.dealDisconnect();
        QVERIFY(f.sim->recorder()->waitUntil(
            [&] {
                // The message arrives some time after the calls return, so this is polled. The
                // check for an empty list has to come first, because last() needs an element.
                const QList<QJsonObject> all = f.sim->jsonReceived();
                return !all.isEmpty() && all.last().contains("disconnect");
            },
            5000));
    }

    // A long line on the control channel is still applied; the log gets its escaped start.
    void controlChannelLogsLongLinesShort()
    {
        SimFixture f;
        QVERIFY(f.start());
        // Created before the messenger and so destroyed after it, which keeps the capture in place
        // for the messenger's whole life.
        LogCapture log;
        Messenger m("127.0.0.1", f.ports().json, fastTiming());
        MessengerRecorder r(&m);
        // The reply shows that the connection is up, so the pushed line has a client to go to.
        QTRY_VERIFY_WITH_TIMEOUT(r.events().contains(cmd(C::ReplyClientInfo)), 5000);
        const QByteArray name(20000, 'n');
        const QByteArray line = "{\"deviceName\":\"" + name + "\"}";
        f.sim->pushJsonLine(line + "\n");
        QTRY_VERIFY_WITH_TIMEOUT(r.events().contains(cmd(C::DeviceName, QString::fromLatin1(name))), 5000);
        // The loop keeps the last match; if no line matches, item stays empty and the check after
        // the loop fails.
        QString item;
        for (const QString &l : log.lines())
            if (l.contains(QLatin1String("dealStateMessage item: ")) && l.contains(QLatin1String("deviceName")))
                item = l;
        QVERIFY(!item.isEmpty());
        // The limit is far below the 20000 letters sent, and a failure prints just the first 200
        // characters.
        QVERIFY2(item.size() < 1500, qPrintable(item.left(200)));
        // The count is that of the whole line without its newline: 15 + 20000 + 2 = 20017, so the
        // entry has to end in "... (20017 bytes)".
        QVERIFY2(item.trimmed().endsWith(QStringLiteral("... (%1 bytes)").arg(line.size())), qPrintable(item.right(100)));
    }

    void controlChannelWithSplitReplies()
    {
        SimFixture f;
        // The greeting arrives in parts, so the messenger has to put a line together before it can
        // apply it.
        f.sim->setFault(Channel::Json, Fault::SplitReplies, 60);
        f.sim->setJsonGreeting({obj("mirrorMode", 2)});
        QVERIFY(f.start());
        Messenger m("127.0.0.1", f.ports().json, fastTiming());
        MessengerRecorder r(&m);
        // Only the first two notifications are compared, so later ones cannot upset the test.
        QTRY_VERIFY_WITH_TIMEOUT(r.events().mid(0, 2) == QStringList({cmd(C::ReplyClientInfo), cmd(C::MirrorMode, 2)}),
                                 5000);
    }

    void controlChannelRefusedThenUp()
    {
        SimFixture f;
        // Set before the start, so that the messenger's first attempt is already refused.
        f.sim->setFault(Channel::Json, Fault::RefuseConnections);
        QVERIFY(f.start());
        Messenger m("127.0.0.1", f.ports().json, fastTiming());
        MessengerRecorder r(&m);
        QTRY_COMPARE_WITH_TIMEOUT(r.events(), QStringList({cmd(C::ConnectFailed)}), 5000);
        f.sim->clearFaults();
        // A later attempt, 300 ms after the one before, gets through. The exact list also shows
        // that repeated refusals were reported only once.
        QTRY_COMPARE_WITH_TIMEOUT(r.events(), QStringList({cmd(C::ConnectFailed), cmd(C::ReplyClientInfo)}), 5000);
    }

    void heartbeat()
    {
        SimFixture f;
        QVERIFY(f.start());
        desktop_heartbeat hb("127.0.0.1", f.ports().heartbeat);
        QList<int> codes;
        connect(&hb, &desktop_heartbeat::signalCmdFromAirplay, this, [&codes](int c) { codes << c; });
        hb.start();
        // Waiting for one request makes sure that a request with status 0 is on record before
        // setStatus(true) below; the check of the first request's fields relies on it.
        QVERIFY(f.sim->recorder()->waitFor(Channel::Heartbeat, "options", 1, 5000));
        f.sim->queueHeartbeatCommand(768);
        // The receiver's command 768 reaches the application as code 34.
        QTRY_COMPARE_WITH_TIMEOUT(codes, QList<int>({34}), 3000);
        hb.setStatus(true);
        f.sim->queueHeartbeatCommand(770);
        f.sim->queueHeartbeatCommand(769);
        // 770 yields no code and 769 yields 35. As 770 was queued first, the list also shows that
        // an unreported command does not block the one behind it.
        QTRY_COMPARE_WITH_TIMEOUT(codes, QList<int>({34, 35}), 5000);
        hb.stop();
        // Read after stop(), when the worker sends no more requests, so that the last one is final
        // and must carry the status set above.
        const QVector<SimEvent> options = f.sim->recorder()->events(Channel::Heartbeat, "options");
        QCOMPARE(options.first().fields.value("CSeq").toString(), QString("0"));
        QCOMPARE(options.first().fields.value("Name").toString(), QString("Desk PC"));
        QCOMPARE(options.first().fields.value("Status").toString(), QString("0"));
        QCOMPARE(options.last().fields.value("Status").toString(), QString("1"));
    }

    void heartbeatWithSplitReplies()
    {
        SimFixture f;
        f.sim->setFault(Channel::Heartbeat, Fault::SplitReplies, 150);
        QVERIFY(f.start());
        desktop_heartbeat hb("127.0.0.1", f.ports().heartbeat);
        QList<int> codes;
        connect(&hb, &desktop_heartbeat::signalCmdFromAirplay, this, [&codes](int c) { codes << c; });
        // Queued before the worker starts, so the command is already waiting when the first
        // request comes in.
        f.sim->queueHeartbeatCommand(769);
        hb.start();
        // The second half of the answer comes 150 ms later, within the answer wait.
        QTRY_COMPARE_WITH_TIMEOUT(codes, QList<int>({35}), 5000);
        hb.stop();
    }

    // A reply that never reaches its header end: the socket holds no more than its
    // bound, the parse gives up and the connection is closed with its log line.
    void heartbeatEndlessReplyIsCut()
    {
        SimFixture f;
        f.sim->setFault(Channel::Heartbeat, Fault::EndlessReplies, 512);
        QVERIFY(f.start());
        LogCapture log;
        desktop_heartbeat hb("127.0.0.1", f.ports().heartbeat);
        QTcpSocket socket;
        qint64 mostHeld = 0;
        // The lambda runs inside each readyRead, so it samples the amount held while sendOptions
        // is still at work; a queued call would come too late to see it.
        connect(&socket, &QTcpSocket::readyRead, this,
                [&] { mostHeld = qMax(mostHeld, socket.bytesAvailable()); }, Qt::DirectConnection);
        socket.connectToHost(QHostAddress::LocalHost, f.ports().heartbeat);
        QVERIFY(socket.waitForConnected(3000));
        // The worker is not started here: the test calls sendOptions itself, on its own socket, so
        // that it can see both the result and the socket's state.
        QCOMPARE(hb.sendOptions(&socket), desktop_heartbeat::ReplyAborted);
        QCOMPARE(socket.state(), QAbstractSocket::UnconnectedState);
        // If nothing had arrived, the upper bound below would hold for zero bytes and prove
        // nothing.
        QVERIFY(mostHeld > 0);
        QVERIFY2(mostHeld <= desktop_heartbeat::ReadBufferBytes, QByteArray::number(mostHeld).constData());
        QVERIFY(log.contains("closing the connection"));
    }

    // The worker drops such a connection at once and connects anew; a good reply
    // on the new connection is acted on.
    void heartbeatReconnectsAfterEndlessReply()
    {
        SimFixture f;
        f.sim->setFault(Channel::Heartbeat, Fault::EndlessReplies, 512);
        QVERIFY(f.start());
        LogCapture log;
        desktop_heartbeat hb("127.0.0.1", f.ports().heartbeat);
        QList<int> codes;
        connect(&hb, &desktop_heartbeat::signalCmdFromAirplay, this, [&codes](int c) { codes << c; });
        hb.start();
        QVERIFY(f.sim->recorder()->waitUntil([&] { return log.contains("closing the connection"); }, 10000));
        // Cleared only after the log line was seen, so at least one connection has met the endless
        // reply before good ones are possible.
        f.sim->clearFaults();
        f.sim->queueHeartbeatCommand(768);
        QTRY_COMPARE_WITH_TIMEOUT(codes, QList<int>({34}), 10000);
        hb.stop();
        // The client closed the endless stream: the simulator never reached its own end of it.
        for (const SimEvent &e : f.sim->recorder()->events(Channel::Heartbeat, "closed"))
            QVERIFY2(!e.fields.value("reason").toString().contains("endless"), qPrintable(e.fields.value("reason").toString()));
        // One connection for the stream that was cut, and at least one more for the good reply.
        QVERIFY(f.sim->recorder()->count(Channel::Heartbeat, "connected") >= 2);
    }

    void legacyKeepAlive()
    {
        SimFixture f;
        QVERIFY(f.start());
        desktop_connect_manager_old keepAlive("127.0.0.1", f.ports().command);
        QList<int> codes;
        connect(&keepAlive, &desktop_connect_manager_old::report_status_signal, this, [&codes](int c) { codes << c; });
        keepAlive.start();
        QTRY_COMPARE_WITH_TIMEOUT(codes, QList<int>({0, 1}), 5000);
        // Three checks mean that the exchange was repeated, not just done once at the start.
        QVERIFY(f.sim->recorder()->waitUntil([&] { return f.sim->commands("CHECKPASSWORD").size() >= 3; }, 6000));
        keepAlive.stop();
        // The list is still 0, 1 after these checks: a success that follows a success reports
        // nothing new.
        QCOMPARE(codes, QList<int>({0, 1}));
        QCOMPARE(f.sim->commands("CHECKPASSWORD").first().args.value(0), QString("Desk PC"));
    }

    void legacyKeepAliveSilentReceiver()
    {
        SimFixture f;
        f.sim->setFault(Channel::Command, Fault::Silence);
        QVERIFY(f.start());
        desktop_connect_manager_old keepAlive("127.0.0.1", f.ports().command);
        QList<int> codes;
        connect(&keepAlive, &desktop_connect_manager_old::report_status_signal, this, [&codes](int c) { codes << c; });
        keepAlive.start();
        QTRY_COMPARE_WITH_TIMEOUT(codes, QList<int>({0}), 5000);
        // Code 0 came although the receiver stays silent, and 2 takes the place of the 1 seen with
        // an answering one. The longer limit leaves time for the client's own waits to run out.
        QTRY_COMPARE_WITH_TIMEOUT(codes, QList<int>({0, 2}), 15000);
        keepAlive.stop();
    }

    void mirrorState_data()
    {
        QTest::addColumn<bool>("split");
        QTest::newRow("whole") << false;
        QTest::newRow("split") << true;
    }

    void mirrorState()
    {
        QFETCH(bool, split);
        SimFixture f;
        if (split)
            f.sim->setFault(Channel::MirrorState, Fault::SplitReplies, 100);
        QVERIFY(f.start());
        MirrorStateManager listener("127.0.0.1", f.ports().mirrorState);
        // The notice may be sent only once the simulator has counted the connection; before that
        // there would be no client to receive it.
        QVERIFY(f.sim->recorder()->waitUntil([&] { return f.sim->connectionCount(Channel::MirrorState) == 1; }, 5000));
        QCOMPARE(listener.mirroring(), 1);
        f.sim->sendStopMirror();
        QTRY_COMPARE_WITH_TIMEOUT(listener.mirroring(), 0, 5000);
    }

    void eventSender()
    {
        SimFixture f;
        QVERIFY(f.start());
        desktop_eventhelper s("127.0.0.1", f.ports().command);
        s.start();
        s.sendStartTvMirror();
        s.keySendEvent(66);
        s.sendKeyEvent(3);
        // The expected 5 counts characters, not bytes: é takes two bytes in UTF-8, so the text is
        // 6 bytes long.
        s.sendInputContentEvent(QString::fromUtf8("héllo"));
        // The colour is sent as a signed number: 0xFF00FF00 is 4278255360, and less 2^32 that
        // gives the -16711936 expected below.
        s.sendPenStyle(int(0xFF00FF00u), 4);
        s.sendDrawMode(true);
        s.clearDraw();
        s.sendStopTvMirror();
        s.stop();
        // The wait comes after stop(), so the test relies on the sender delivering all eight
        // commands although it was stopped right after the last call.
        QVERIFY(f.sim->recorder()->waitUntil([&] { return f.sim->commands().size() >= 8; }, 5000));
        QStringList got;
        for (const SimCommand &c : f.sim->commands())
            got << c.name + "|" + c.args.join("|");
        // The order must match that of the calls. Both keySendEvent and sendKeyEvent arrive as
        // KEYEVENT.
        QCOMPARE(got, QStringList({"TVMirrorStart|0", "KEYEVENT|66", "KEYEVENT|3", QString::fromUtf8("CONTENT|1|5 héllo"),
                                   "PEN_STYLE|-16711936|4", "DRAW|1", "CLEAR|true", "TVMirrorStop|0"}));
        QVERIFY(f.sim->recorder()->events(Channel::Command, "error").isEmpty());
    }

private:
    // A member, so that the home lasts as long as the test object and its tests.
    TestHome home;
};

QTEST_GUILESS_MAIN(TestChannelsSim)
#include "tst_channels_sim.moc"
