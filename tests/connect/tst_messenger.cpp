/*
 * Checks the line-based JSON channel that Messenger runs over SocketOwner, from the queued bytes
 * up to the events a caller sees. Some cases point at a closed port and call dealStateMessage or
 * sendHeartbeat directly, so their results are there as soon as the call returns. The others let a
 * TestPeer on loopback play the receiver and poll with QTRY macros until lines or events arrive.
 * MessengerRecorder turns what Messenger emits into a list of strings, which is compared in order.
 * The client name written in initTestCase ends up in the expected introduction line, so a case
 * that changes it has to put it back.
 */
#include "connect/messenger.h"
#include "connect/socketowner.h"

#include "messengerrecorder.h"
#include "support/logcapture.h"
#include "testenv.h"
#include "testpeer.h"

#include <QSignalSpy>
#include <QElapsedTimer>
#include <QtTest>

namespace {
// Complete lines received by the peer on connection i.
QList<QByteArray> lines(const TestPeer &peer, int i = -1)
{
    // split returns at least one element even for empty data, so removeLast has something to
    // remove and a peer that received nothing gives an empty list. For example "a\nb" gives "a"
    // and "b", and the incomplete "b" is dropped.
    QList<QByteArray> out = peer.data(i).split('\n');
    out.removeLast(); // the unfinished rest
    return out;
}

int countLines(const TestPeer &peer, const QByteArray &needle, int i = -1)
{
    // A line counts once however often it contains the needle, and half-received lines are left
    // out because the count goes through lines().
    int n = 0;
    for (const QByteArray &l : lines(peer, i))
        n += l.contains(needle) ? 1 : 0;
    return n;
}

MessengerTiming fastTiming()
{
    // The intervals are short to keep the cases quick, while the connect timeout of 60 s keeps
    // ConnectFailed out of cases that never answer the introduction. A case that needs another
    // value changes its own copy.
    MessengerTiming t;
    t.connectTimeoutMs = 60000;
    t.heartbeatMs = 200;
    t.clientInfoResendMs = 300;
    t.reconnectIntervalMs = 400;
    return t;
}

// The exact introduction line without its line feed. The runs of four blanks are the indentation
// left once the line breaks of the indented JSON are gone, and the keys stand in sorted order. The
// name must match the one written in initTestCase.
const QByteArray kClientInfo = "{    \"clientName\": \"Desk PC\",    \"clientType\": 0,    \"reportClientInfo\": \"N\","
                               "    \"versionCode\": 470,    \"versionName\": \"7.6.415\"}";
} // namespace

class TestMessenger : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs this once before the other slots. The temporary home has to be in place before
    // the client name is written, and a failed QVERIFY returns before that write.
    void initTestCase()
    {
        QVERIFY(useTemporaryHome(home));
        writeClientName("Desk PC");
    }

    // Pins the serialised form byte for byte: indented JSON with its line breaks taken out but the
    // indentation kept.
    void serialisedLayout()
    {
        QJsonObject hb;
        hb.insert("heartbeat", 5);
        const QByteArray bytes = Messenger::serialize(hb);
        QCOMPARE(bytes, QByteArray("{    \"heartbeat\": 5}"));
        // The text is 20 bytes: the brace and four blanks make 5, the quoted key 11, the colon and
        // blank 2, the digit and closing brace 2.
        QCOMPARE(bytes.size() + 1, 21); // with the line feed the socket adds
        QJsonObject two;
        // Inserted in the opposite order to the expected text: QJsonObject keeps its keys sorted,
        // and "repla" comes before "reply".
        two.insert("replyCastInvite", 2);
        two.insert("replayInviteCast", 1);
        QCOMPARE(Messenger::serialize(two),
                 QByteArray("{    \"replayInviteCast\": 1,    \"replyCastInvite\": 2}"));
        QJsonObject text;
        // Line breaks inside a value come out as the escapes \r and \n, so they survive
        // serialising while the real line breaks of the layout are removed. The message stays on
        // one line.
        text.insert("clientName", "a\r\nb\"c");
        QCOMPARE(Messenger::serialize(text), QByteArray("{    \"clientName\": \"a\\r\\nb\\\"c\"}"));
    }

    void writeFramesOneLine()
    {
        // The owner is never started, so what write() queues stays there and takeNext() can be
        // called from the test itself.
        SocketOwner owner("127.0.0.1", TestPeer::closedPort());
        owner.write("{\n  \"a\": 1\n}\n\n");
        owner.write("x");
        // The four line feeds of the input are gone and a single one is added at the end. The two
        // blanks of indentation stay, and a text without any line feed gets one as well.
        QCOMPARE(owner.takeNext(), QByteArray("{  \"a\": 1}\n"));
        QCOMPARE(owner.takeNext(), QByteArray("x\n"));
        // An empty queue yields an empty array rather than blocking.
        QCOMPARE(owner.takeNext(), QByteArray());
    }

    // Follows one SocketOwner over two connections: closed on request, loss noticed, connected
    // again. Connection 0 is the first one the peer accepted and connection 1 the one after the
    // loss.
    void closeRequestFromAnotherThread()
    {
        TestPeer peer;
        QVERIFY(peer.listen());
        SocketOwner owner("127.0.0.1", peer.port());
        owner.setRetryIntervalMs(100);
        owner.start();
        QTRY_VERIFY_WITH_TIMEOUT(peer.connected(), 5000);
        owner.disconnectServer(); // from the test thread: the worker closes it
        QTRY_VERIFY_WITH_TIMEOUT(!peer.connected(0), 5000);
        // The loss is noticed at the next message, which is dropped; then it reconnects.
        owner.write("lost");
        QTRY_VERIFY_WITH_TIMEOUT(peer.count() == 2 && peer.connected(1), 5000);
        owner.write("after");
        // The exact comparison also shows that "lost" was not kept and sent again ahead of "after"
        // on the new connection.
        QTRY_COMPARE_WITH_TIMEOUT(peer.data(1), QByteArray("after\n"), 5000);
        owner.stop();
        // Nothing ever reached the first connection, so the message that revealed the loss was
        // really dropped.
        QCOMPARE(peer.data(0), QByteArray());
    }

    // Each row holds the raw text from the receiver, possibly several lines, and the full ordered
    // list of events it must cause. An empty list means the input is swallowed without any event.
    void receiverMessages_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QStringList>("expected");
        auto row = [](const char *name, const char *input, QStringList expected) {
            QTest::newRow(name) << QByteArray(input) << expected;
        };
        row("castMode", "{\"castMode\":1}", {cmd(C::CastMode, 1)});
        // An unchanged castMode is reported once. The value -1 in the next row gives no event even
        // when it is the first one received.
        row("castMode twice", "{\"castMode\":1}\n{\"castMode\":1}", {cmd(C::CastMode, 1)});
        row("castMode -1 first", "{\"castMode\":-1}", {});
        row("castMode then replyCastRequest", "{\"replyCastRequest\":1,\"castMode\":1}",
            {cmd(C::CastMode, 1), cmd(C::ReplyCastRequest, 1)});
        // Unlike castMode, this key reports each time it arrives, even with the same value.
        row("replyCastRequest twice", "{\"replyCastRequest\":1}\n{\"replyCastRequest\":1}",
            {cmd(C::ReplyCastRequest, 1), cmd(C::ReplyCastRequest, 1)});
        row("mirrorControl", "{\"mirrorControl\":3}", {cmd(C::MirrorControl, 3)});
        row("mirrorMode", "{\"mirrorMode\":2}", {cmd(C::MirrorMode, 2)});
        row("hardCodeState", "{\"hardCodeState\":1}", {cmd(C::HardCodeState, 1)});
        row("isProVersion", "{\"isProVersion\":true}", {cmd(C::IsProVersion, 1)});
        // Numbers may arrive as text. The castState rows below show the rest of the conversion:
        // 2.6 is rounded to 3 and text that is no number becomes 0.
        row("multiScreen", "{\"multiScreen\":\"4\"}", {cmd(C::MultiScreen, 4)});
        row("castState rounded", "{\"castState\":2.6}", {cmd(C::CastState, 3)});
        row("castState odd text", "{\"castState\":\"x\"}", {cmd(C::CastState, 0)});
        row("disconnectClient", "{\"disconnectClient\":\"Y\"}", {cmd(C::DisconnectClient)});
        row("supportMirror 1", "{\"supportMirror\":1}", {cmd(C::SupportMirror, 1)});
        row("supportMirror 0", "{\"supportMirror\":0}", {cmd(C::SupportMirror, 0)});
        // Just 0 and 1 are reported for this key; another number gives no event, not a true value
        // as it does for safeMode.
        row("supportMirror 2", "{\"supportMirror\":2}", {});
        row("safeMode false", "{\"safeMode\":false}", {cmd(C::SafeMode, 0)});
        row("safeMode number", "{\"safeMode\":3}", {cmd(C::SafeMode, 1)});
        // Both ends of the range 0 to 360 are accepted, while 361 and -90 are dropped rather than
        // clamped.
        row("rotation 360", "{\"rotation\":360}", {cmd(C::Rotation, 360)});
        row("rotation 0", "{\"rotation\":0}", {cmd(C::Rotation, 0)});
        row("rotation 361", "{\"rotation\":361}", {});
        row("rotation -90", "{\"rotation\":-90}", {});
        // 65626 is 65536 + 90, so a value cut to 16 bits before the range check would pass as a
        // rotation of 90.
        row("rotation wraps no range", "{\"rotation\":65626}", {});
        row("replySafeModeCastRequest", "{\"replySafeModeCastRequest\":2}", {cmd(C::ReplySafeModeCastRequest, 2)});
        row("inviteCast", "{\"inviteCast\":\"Room A\"}", {cmd(C::InviteCast, "Room A")});
        row("inviteCast number", "{\"inviteCast\":12}", {cmd(C::InviteCast, "12")});
        row("cancelCastInvite", "{\"cancelCastInvite\":1}", {cmd(C::CancelCastInvite)});
        row("deviceName", "{\"deviceName\":\"Hall\"}", {cmd(C::DeviceName, "Hall")});
        // An unchanged name is not reported again, and an empty name as the first one counts as no
        // change.
        row("deviceName unchanged", "{\"deviceName\":\"Hall\"}\n{\"deviceName\":\"Hall\"}",
            {cmd(C::DeviceName, "Hall")});
        row("deviceName empty first", "{\"deviceName\":\"\"}", {});
        // The first answer to the introduction also sends heartbeat number 0 at once, without
        // waiting for the heartbeat interval. A second answer, in the next row, causes neither the
        // event nor another heartbeat.
        row("replyClientInfo first", "{\"replyClientInfo\":\"Y\"}",
            {cmd(C::ReplyClientInfo), "send:{    \"heartbeat\": 0}"});
        row("replyClientInfo second", "{\"replyClientInfo\":1}\n{\"replyClientInfo\":1}",
            {cmd(C::ReplyClientInfo), "send:{    \"heartbeat\": 0}"});
        row("replyExitFullscreen", "{\"replyExitFullscreen\":1}", {cmd(C::ReplyExitFullscreen)});
        // The value is a string that itself holds JSON. It is passed on as text with one level of
        // escaping removed, not parsed further.
        row("requestShareFile", "{\"requestShareFile\":\"{\\\"name\\\":\\\"a.pdf\\\"}\"}",
            {cmd(C::RequestShareFile, "{\"name\":\"a.pdf\"}")});
        // The answer to reportInfo goes out before the deviceName event, although deviceName
        // stands first in the input.
        row("reportInfo before later keys", "{\"deviceName\":\"D\",\"reportInfo\":\"x\"}",
            {"send:{    \"replyInfo\": \"N\"}", cmd(C::DeviceName, "D")});
        row("null acts as absent", "{\"castMode\":null,\"inviteCast\":null}", {});
        row("two objects, empty line", "{\"castMode\":4}\n\n{\"mirrorMode\":5}\n",
            {cmd(C::CastMode, 4), cmd(C::MirrorMode, 5)});
        // The first line lacks its closing brace. Lines are parsed one by one, so the fault costs
        // that line and not the one after it.
        row("broken line dropped, rest kept", "{\"castMode\":4\n{\"mirrorMode\":5}", {cmd(C::MirrorMode, 5)});
        row("array dropped", "[1,2]\n{\"castState\":1}", {cmd(C::CastState, 1)});
        row("repeated key keeps the last value", "{\"castMode\":{\"a\":1},\"castMode\":[1],\"castMode\":3}",
            {cmd(C::CastMode, 3)});
        row("unknown key", "{\"whatever\":1}", {});
        // The input order is requestShareFile, castMode, disconnectClient, rotation, inviteCast.
        // The events follow the fixed order in which Messenger looks at the keys, so callers can't
        // rely on the order within the received object.
        row("several keys in table order",
            "{\"requestShareFile\":\"f\",\"castMode\":1,\"disconnectClient\":1,\"rotation\":90,\"inviteCast\":\"i\"}",
            {cmd(C::CastMode, 1), cmd(C::DisconnectClient), cmd(C::Rotation, 90), cmd(C::InviteCast, "i"),
             cmd(C::RequestShareFile, "f")});
    }

    void receiverMessages()
    {
        QFETCH(QByteArray, input);
        QFETCH(QStringList, expected);
        // The closed port keeps the network out of it, so the recorded events come from the text
        // alone. A fresh Messenger for each row also means no remembered castMode or deviceName
        // from the row before.
        Messenger m("127.0.0.1", TestPeer::closedPort(), fastTiming());
        MessengerRecorder r(&m);
        // Sends are recorded into the same list as the commands, which lets a row check their
        // order relative to each other. This has to be switched on before the message is fed in.
        r.recordSends(&m);
        m.dealStateMessage(QString::fromUtf8(input));
        QCOMPARE(r.events(), expected);
    }

    // Once a mirrorControl value has been seen, the call suppresses the next two. Here 1 is
    // reported, 2 and 3 are skipped, and 4 is reported again.
    void mirrorControlSkip()
    {
        Messenger m("127.0.0.1", TestPeer::closedPort(), fastTiming());
        MessengerRecorder r(&m);
        m.disableMirrorControlSecends(); // nothing known yet: no effect
        m.dealStateMessage("{\"mirrorControl\":1}");
        m.disableMirrorControlSecends();
        m.dealStateMessage("{\"mirrorControl\":2}");
        m.dealStateMessage("{\"mirrorControl\":3}");
        m.dealStateMessage("{\"mirrorControl\":4}");
        QCOMPARE(r.events(), QStringList({cmd(C::MirrorControl, 1), cmd(C::MirrorControl, 4)}));
    }

    // Drives the count of unanswered heartbeats by hand. A report comes when the heartbeats
    // already sent without an answer exceed the limit: with a limit of 10, the twelfth call finds
    // 11 outstanding and reports, and so does each later call until an answer comes or the limit
    // is raised.
    void missedHeartbeatAnswers()
    {
        Messenger m("127.0.0.1", TestPeer::closedPort(), fastTiming());
        MessengerRecorder r(&m);
        for (int i = 0; i < 11; ++i)
            m.sendHeartbeat();
        QCOMPARE(r.count(cmd(C::HeartbeatMissed)), 0);
        m.sendHeartbeat(); // the twelfth without an answer
        QCOMPARE(r.count(cmd(C::HeartbeatMissed)), 1);
        m.sendHeartbeat();
        QCOMPARE(r.count(cmd(C::HeartbeatMissed)), 2);
        // Five more heartbeats of grace.
        m.addTimeOutCount();
        QCOMPARE(m.missLimit(), 15);
        // Thirteen misses so far: silent until the count passes 15.
        for (int i = 0; i < 3; ++i)
            m.sendHeartbeat();
        QCOMPARE(r.count(cmd(C::HeartbeatMissed)), 2);
        // This is the seventeenth heartbeat without an answer: 16 were outstanding before it,
        // which is the first count above 15.
        m.sendHeartbeat();
        QCOMPARE(r.count(cmd(C::HeartbeatMissed)), 3);
        // An answer starts the count again and restores the limit.
        m.dealStateMessage("{\"replyHeartbeat\":1}");
        QCOMPARE(m.missLimit(), 10);
        r.clear();
        // Eleven calls stay silent again, which shows that the answer reset the count and not just
        // the limit.
        for (int i = 0; i < 11; ++i)
            m.sendHeartbeat();
        QCOMPARE(r.count(cmd(C::HeartbeatMissed)), 0);
        // Paused: nothing is sent and nothing counted.
        m.pause();
        QSignalSpy sends(&m, &Messenger::send);
        m.sendHeartbeat();
        QCOMPARE(sends.count(), 0);
        m.resume();
        // Eleven were outstanding before the pause, so this twelfth one reports. Pausing keeps the
        // count as it was instead of clearing it.
        m.sendHeartbeat();
        QCOMPARE(sends.count(), 1);
        QCOMPARE(r.count(cmd(C::HeartbeatMissed)), 1);
    }

    // Goes through the normal start on a real connection: introduction, the receiver's answer,
    // then numbered heartbeats.
    void handshakeAndHeartbeat()
    {
        TestPeer peer;
        QVERIFY(peer.listen());
        Messenger m("127.0.0.1", peer.port(), fastTiming());
        MessengerRecorder r(&m);
        QTRY_VERIFY_WITH_TIMEOUT(!lines(peer).isEmpty(), 5000);
        // The client introduces itself first.
        QCOMPARE(lines(peer).first(), kClientInfo);
        // Being connected is not reported by itself; the first event comes with the receiver's
        // answer.
        QCOMPARE(r.events(), QStringList());
        peer.write("{\"replyClientInfo\":\"Y\"}\n");
        QTRY_COMPARE_WITH_TIMEOUT(r.events(), QStringList({cmd(C::ReplyClientInfo)}), 5000);
        // Heartbeats follow, numbered from 0, one per interval.
        QTRY_VERIFY_WITH_TIMEOUT(countLines(peer, "heartbeat") >= 6, 10000);
        QElapsedTimer t;
        t.start();
        // The count may be taken just before a heartbeat is due, so the first of the five can
        // follow almost at once. That is why the lower bound below subtracts a whole interval
        // after the 20 percent slack: 1000 * 0.8 - 200 = 600 ms.
        const int before = countLines(peer, "heartbeat");
        QTRY_VERIFY_WITH_TIMEOUT(countLines(peer, "heartbeat") >= before + 5, 10000);
        // Five intervals of 200 ms: never faster than the timer allows.
        QVERIFY2(t.elapsed() >= 5 * 200 * 0.8 - 200, qPrintable(QString::number(t.elapsed())));
        // Other lines are passed over, and each heartbeat must carry the next number, so a gap, a
        // repeat or a restart of the numbering fails here.
        int expected = 0;
        for (const QByteArray &l : lines(peer)) {
            if (l.contains("heartbeat"))
                QCOMPARE(l, "{    \"heartbeat\": " + QByteArray::number(expected++) + "}");
        }
        // Answered: no more client-info repeats (one sent only).
        QCOMPARE(countLines(peer, "clientName"), 1);
        QCOMPARE(r.count(cmd(C::ReplyClientInfo)), 1);
    }

    // An unanswered introduction goes out three times in all. The wait of 900 ms covers three
    // resend intervals of 300 ms, long enough for a fourth to show up.
    void clientInfoRepeatedWhileUnanswered()
    {
        TestPeer peer;
        QVERIFY(peer.listen());
        Messenger m("127.0.0.1", peer.port(), fastTiming());
        QTRY_VERIFY_WITH_TIMEOUT(countLines(peer, "clientName") == 3, 10000);
        // Repeated twice only, and no heartbeat before the answer.
        QTest::qWait(900);
        QCOMPARE(countLines(peer, "clientName"), 3);
        QCOMPARE(countLines(peer, "heartbeat"), 0);
    }

    // ConnectFailed depends on the missing answer to the introduction, not on the TCP connection,
    // which is accepted here.
    void connectTimeoutCode()
    {
        TestPeer peer; // accepts but never answers
        QVERIFY(peer.listen());
        MessengerTiming t = fastTiming();
        // Shorter than the 5 s the check below waits, and later than the first resend at 300 ms.
        t.connectTimeoutMs = 700;
        Messenger m("127.0.0.1", peer.port(), t);
        MessengerRecorder r(&m);
        QTRY_COMPARE_WITH_TIMEOUT(r.events(), QStringList({cmd(C::ConnectFailed)}), 5000);
        // The channel keeps trying; a late answer still brings it up.
        QTRY_VERIFY_WITH_TIMEOUT(!lines(peer).isEmpty(), 5000);
        peer.write("{\"replyClientInfo\":\"Y\"}\n");
        QTRY_COMPARE_WITH_TIMEOUT(r.events(), QStringList({cmd(C::ConnectFailed), cmd(C::ReplyClientInfo)}), 5000);
    }

    void silentReceiverGivesCode10()
    {
        TestPeer peer;
        QVERIFY(peer.listen());
        MessengerTiming t = fastTiming();
        // Twelve heartbeats at 50 ms take a little over half a second, well within the 10 s
        // allowed below.
        t.heartbeatMs = 50;
        Messenger m("127.0.0.1", peer.port(), t);
        MessengerRecorder r(&m);
        QTRY_VERIFY_WITH_TIMEOUT(!lines(peer).isEmpty(), 5000);
        peer.write("{\"replyClientInfo\":\"Y\"}\n");
        // The check after this expects the report at index 1, straight after ReplyClientInfo at
        // index 0, with no other event in between.
        QTRY_VERIFY_WITH_TIMEOUT(r.count(cmd(C::HeartbeatMissed)) >= 1, 10000);
        // The miss report came with the twelfth unanswered heartbeat (0 .. 11).
        QVERIFY(r.events().indexOf(cmd(C::HeartbeatMissed)) == 1);
    }

    // Cuts one message in two at each byte position and expects the same two events each time.
    void lineSplitAtEveryPosition()
    {
        TestPeer peer;
        QVERIFY(peer.listen());
        Messenger m("127.0.0.1", peer.port(), fastTiming());
        MessengerRecorder r(&m);
        QTRY_VERIFY_WITH_TIMEOUT(peer.connected(), 5000);
        // The two non-ASCII characters take two and three bytes in UTF-8, so some cuts fall inside
        // a character. Text decoded before the line is complete would come out damaged.
        const QByteArray line = QString("{\"rotation\":90,\"inviteCast\":\"Zoë ✓\"}\n").toUtf8();
        // Runs from 1 to size - 1 so that both parts hold at least one byte. The last cut leaves
        // just the line feed for the second write.
        for (int cut = 1; cut < line.size(); ++cut) {
            r.clear();
            peer.write(line.left(cut));
            QTest::qWait(15); // lets the first part arrive on its own
            peer.write(line.mid(cut));
            QTRY_COMPARE_WITH_TIMEOUT(r.events(), QStringList({cmd(C::Rotation, 90), cmd(C::InviteCast, "Zoë ✓")}),
                                      5000);
        }
        QVERIFY(peer.connected());
        // All the rounds ran over the first connection; a reconnect in between would have hidden a
        // lost part.
        QCOMPARE(peer.count(), 1);
    }

    void overLongLineClosesConnection()
    {
        LogCapture log;
        TestPeer peer;
        QVERIFY(peer.listen());
        Messenger m("127.0.0.1", peer.port(), fastTiming());
        MessengerRecorder r(&m);
        QTRY_VERIFY_WITH_TIMEOUT(peer.connected(), 5000);
        // The second message has no line feed, so the limit must act on the unfinished line while
        // it grows. Waiting for its end would let the buffer grow without bound.
        peer.write("{\"castMode\":1}\n{\"inviteCast\":\"" + QByteArray(SocketOwner::MaxLineBytes + 10, 'a'));
        QTRY_VERIFY_WITH_TIMEOUT(!peer.connected(0), 5000);
        QVERIFY(log.contains("exceeds"));
        // The line before it was handled; the channel comes back on a new connection.
        QTRY_VERIFY_WITH_TIMEOUT(peer.count() >= 2, 5000);
        // A castMode other than the first one, because an unchanged value would not be reported.
        peer.write("{\"castMode\":2}\n");
        QTRY_COMPARE_WITH_TIMEOUT(r.events(), QStringList({cmd(C::CastMode, 1), cmd(C::CastMode, 2)}), 5000);
    }

    // The refused rows' port stays refused while the program runs, whatever else binds or
    // dials beside: no server can take it, and a connection to it is turned away.
    void closedPortStaysClosed()
    {
        const int port = TestPeer::closedPort();
        QVERIFY(port > 0);
        QCOMPARE(TestPeer::closedPort(), port);
        QTcpServer other;
        // Binding must fail here, since a server that got the port would make the cases relying on
        // a refused connection connect instead.
        QVERIFY2(!other.listen(QHostAddress::LocalHost, quint16(port)), qPrintable(QString::number(port)));
        QTcpSocket dial;
        dial.connectToHost(QHostAddress::LocalHost, quint16(port));
        QVERIFY(!dial.waitForConnected(5000));
        // Checks the reason as well: a timeout would also make waitForConnected return false, but
        // the callers need a refusal.
        QCOMPARE(dial.error(), QAbstractSocket::ConnectionRefusedError);
    }

    // Covers both ways a connection attempt can end quickly, since either could turn the reconnect
    // loop into a busy one.
    void reconnectionIsPaced_data()
    {
        QTest::addColumn<bool>("refuse");
        QTest::newRow("refused at once") << true;
        QTest::newRow("accepted then closed") << false;
    }

    void reconnectionIsPaced()
    {
        QFETCH(bool, refuse);
        LogCapture log;
        TestPeer peer;
        peer.closeAtOnce = true;
        int port = TestPeer::closedPort();
        if (!refuse) {
            QVERIFY(peer.listen());
            port = peer.port();
        }
        MessengerTiming t = fastTiming();
        t.reconnectIntervalMs = 500;
        // A refused attempt never reaches the peer, so it is counted by its log line. Accepted
        // ones are counted by the peer itself.
        const auto attempts = [&] { return refuse ? log.count("Connect 57395 failed!") : peer.count(); };
        // Three attempts, however long a loaded machine takes to make them; then no
        // more than one an interval since the first (a spinning loop makes thousands).
        QElapsedTimer clock;
        int made = 0;
        qint64 elapsed = 0;
        {
            // Started before the Messenger exists, so the first attempt falls inside the measured
            // time.
            clock.start();
            Messenger m("127.0.0.1", port, t);
            QTRY_VERIFY_WITH_TIMEOUT(attempts() >= 3, 30000);
            elapsed = clock.elapsed();
            // The scope ends right after this and destroys the Messenger, so no further attempts
            // are started while the numbers are checked.
            made = attempts();
        }
        // The + 1 stands for the first attempt, which needs no interval before it. Three attempts
        // therefore need at least 1000 ms: 1000 / 500 + 1 = 3.
        QVERIFY2(made <= elapsed / t.reconnectIntervalMs + 1,
                 qPrintable(QStringLiteral("%1 attempts in %2 ms").arg(made).arg(elapsed)));
        if (!refuse) {
            // Stamped where this thread accepts, so one accept taken late may shorten
            // the spans that start at it: any k accepts after a given one span at
            // least k intervals less that slack.
            constexpr qint64 AcceptSlack = 450;
            const QList<qint64> &at = peer.acceptedAt;
            // Checks each pair and not just neighbours, because the slack is subtracted once per
            // span. Neighbours need 50 ms, but three accepts must span 2 * 500 - 450 = 550 ms, so
            // a steady run of short gaps still fails.
            for (int i = 0; i < at.size(); ++i)
                for (int j = i + 1; j < at.size(); ++j)
                    QVERIFY2(at[j] - at[i] >= (j - i) * t.reconnectIntervalMs - AcceptSlack,
                             qPrintable(QStringLiteral("accepts %1 to %2: %3 ms").arg(i).arg(j).arg(at[j] - at[i])));
        }
    }

    // Sends each request once and compares everything the peer received, in order. As the
    // introduction is not answered, no heartbeat gets in between.
    void requestsAndDisconnect()
    {
        TestPeer peer;
        QVERIFY(peer.listen());
        // The receiver never answers the introduction, so it is sent again after the
        // resend time: far off here, or a loaded machine that takes longer than that
        // from the first line to the last request puts the resend among them.
        MessengerTiming t = fastTiming();
        t.clientInfoResendMs = 60000;
        Messenger m("127.0.0.1", peer.port(), t);
        // Waiting for the introduction first fixes its place at the head of the list.
        QTRY_VERIFY_WITH_TIMEOUT(!lines(peer).isEmpty(), 5000);
        m.sendRequestCast();
        m.sendRequestFullScreenMsg();
        m.sendRequestTVMirrorMsg();
        m.sendStopCast();
        m.senCancelRequestMsg();
        m.sendCancelFullScreenMsg();
        m.sendInviteCastAllowMsg();
        m.sendInviteCastDenyMsg();
        m.sendInviteCastTimeoutMsg();
        m.sendReplyShareFile(3);
        m.sendShareFileState(-1);
        m.sendReplyInfor();
        m.sendDisconnect();
        m.dealDisconnect(); // what is queued still goes out before the worker ends
        // The three invite replies differ in replyCastInvite alone: 1 for allow, 0 for deny and 2
        // for timeout.
        const QList<QByteArray> expected{
            kClientInfo,
            "{    \"requestCast\": 7}",
            "{    \"requestCast\": 8}",
            "{    \"requestCast\": 9}",
            "{    \"cancelCast\": true}",
            "{    \"cancelCastRequest\": \"N\"}",
            "{    \"exitFullscreen\": \"N\"}",
            "{    \"replayInviteCast\": 1,    \"replyCastInvite\": 1}",
            "{    \"replayInviteCast\": 1,    \"replyCastInvite\": 0}",
            "{    \"replayInviteCast\": 1,    \"replyCastInvite\": 2}",
            "{    \"replyShareFile\": 3}",
            "{    \"shareFileStatus\": -1}",
            "{    \"replyInfo\": \"N\"}",
            "{    \"disconnect\": \"N\"}",
        };
        QTRY_COMPARE_WITH_TIMEOUT(lines(peer), expected, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!peer.connected(), 5000);
    }

    void freshClientNameOnDemand()
    {
        TestPeer peer;
        QVERIFY(peer.listen());
        Messenger m("127.0.0.1", peer.port(), fastTiming());
        QTRY_VERIFY_WITH_TIMEOUT(!lines(peer).isEmpty(), 5000);
        // The name is changed after the Messenger was built and has introduced itself, so
        // senClientInfor has to read it again rather than repeat the earlier line.
        writeClientName("Renamed");
        m.senClientInfor();
        QTRY_VERIFY_WITH_TIMEOUT(countLines(peer, "\"clientName\": \"Renamed\"") == 1, 5000);
        // Later cases share the same home, and those comparing with kClientInfo need the original
        // name.
        writeClientName("Desk PC");
    }

private:
    // A member, so that it lives as long as the test object and covers all the cases.
    TestHome home;
};

// Runs with a QCoreApplication and needs no display. The moc file is included below because the
// Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestMessenger)
#include "tst_messenger.moc"
