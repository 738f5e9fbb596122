/*
 * Runs desktop_heartbeat against a local TestPeer and checks its requests, their timing and its
 * reaction to answers. HeartbeatReceiver cuts the bytes of each connection into requests, stamps
 * their arrival and answers them if told to. The heartbeat turns commands found in an answer's
 * body into signals, which the tests collect in their own thread. Peer, timers and signals depend
 * on that thread's event loop, so things move only during the waiting macros or processEvents().
 * The client name and the port table are shared between tests, so a test that changes one puts it
 * back.
 */
#include "connect/desktop_heartbeat.h"
#include "shell/socketporttool.h"

#include "support/logcapture.h"
#include "testenv.h"
#include "testpeer.h"

#include <QSignalSpy>
#include <QElapsedTimer>
#include <QtTest>

namespace {
// Answers every complete OPTIONS request on the peer with the given body (or not at all).
class HeartbeatReceiver : public QObject
{
public:
    // Installs itself as the peer's data handler and keeps a reference to the peer, so the peer
    // has to be created first. Tests that need other behaviour wrap this handler.
    explicit HeartbeatReceiver(TestPeer &p) : peer(p)
    {
        peer.onData = [this](int index) {
            QByteArray &pending = buffers[index];
            // Rebuilt on each call from all the data of the connection minus what was already
            // parsed. A request that arrived only in part is therefore seen again, whole, once the
            // rest is there.
            pending = peer.data(index).mid(consumed.value(index));
            int end;
            // The blank line ends the request as well as its headers, because heartbeats have no
            // body. One read may hold several requests, hence the loop.
            while ((end = pending.indexOf("\r\n\r\n")) >= 0) {
                const QByteArray request = pending.left(end + 4);
                pending.remove(0, end + 4);
                consumed[index] += request.size();
                requests << request;
                // The time of reading, not of sending; requestSpacing() allows for the difference.
                arrivals << peer.clock.elapsed();
                if (answer)
                    peer.write("RTSP/1.0 200 OK\r\nCSeq: 1\r\nContent-Length: " + QByteArray::number(body.size())
                                   + "\r\n\r\n" + body,
                               index);
            }
        };
    }
    TestPeer &peer;
    // Read anew for each request, so a test can change it while the heartbeat is running.
    bool answer = true;
    QByteArray body = "{}";
    QList<QByteArray> requests;
    // Goes in step with requests: entry i is the arrival time of request i, over all connections.
    QList<qint64> arrivals;
    // Bytes of complete requests parsed so far, by connection index. The failure test divides this
    // by the size of one request to count them.
    QHash<int, int> consumed;
    QHash<int, QByteArray> buffers;
};

QByteArray expectedRequest(int cseq, const QByteArray &name, int status)
{
    return "OPTIONS rtsp://127.0.0.1 RTSP/1.0\r\nCSeq: " + QByteArray::number(cseq) + "\r\nName: " + name
           + "\r\nStatus: " + QByteArray::number(status) + "\r\nSystem: 1\r\nContent-Length: 0\r\n\r\n";
}
} // namespace

class TestHeartbeat : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The home has to be switched before the name is written, so that the name goes into the
        // temporary one.
        QVERIFY(useTemporaryHome(home));
        writeClientName("Desk PC");
    }

    void requestText_data()
    {
        QTest::addColumn<QString>("ip");
        QTest::addColumn<int>("cseq");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("expected");
        // Without its line break the name stays on one header line, so "X-Evil: 1" cannot become a
        // header of its own. 65535 is the largest sequence number a quint16 holds.
        QTest::newRow("line breaks taken out")
            << "192.168.1.9" << 65535 << "Ann\r\nX-Evil: 1" << 1
            << QByteArray("OPTIONS rtsp://192.168.1.9 RTSP/1.0\r\nCSeq: 65535\r\nName: AnnX-Evil: 1\r\n"
                          "Status: 1\r\nSystem: 1\r\nContent-Length: 0\r\n\r\n");
        QTest::newRow("utf-8") << "10.0.0.1" << 0 << QString::fromUtf8("Zo\xc3\xab") << 0
                               << QByteArray("OPTIONS rtsp://10.0.0.1 RTSP/1.0\r\nCSeq: 0\r\nName: Zo\xc3\xab\r\n"
                                             "Status: 0\r\nSystem: 1\r\nContent-Length: 0\r\n\r\n");
        // Guards against filling a template one argument at a time, where a "%4" inside the name
        // would be replaced by a later value.
        QTest::newRow("placeholders in the name go out as written")
            << "10.0.0.2" << 7 << "Room %4 / %5 %1" << 1
            << QByteArray("OPTIONS rtsp://10.0.0.2 RTSP/1.0\r\nCSeq: 7\r\nName: Room %4 / %5 %1\r\n"
                          "Status: 1\r\nSystem: 1\r\nContent-Length: 0\r\n\r\n");
    }
    void requestText()
    {
        QFETCH(QString, ip);
        QFETCH(int, cseq);
        QFETCH(QString, name);
        QFETCH(int, status);
        QFETCH(QByteArray, expected);
        QCOMPARE(desktop_heartbeat::buildRequest(ip, quint16(cseq), name, status), expected);
    }

    void requestsCarryNameSequenceAndStatus()
    {
        TestPeer peer;
        QVERIFY(peer.listen());
        HeartbeatReceiver receiver(peer);
        desktop_heartbeat hb("127.0.0.1", peer.port());
        hb.start();
        QTRY_VERIFY_WITH_TIMEOUT(receiver.requests.size() >= 2, 5000);
        // Sequence numbers start at 0 and go up by one with each request.
        QCOMPARE(receiver.requests[0], expectedRequest(0, "Desk PC", 0));
        QCOMPARE(receiver.requests[1], expectedRequest(1, "Desk PC", 0));
        hb.setStatus(true);
        writeClientName("Renamed");
        // Taken after both changes. The first request beyond this count may have been built before
        // them, so the test waits for two.
        const int seen = receiver.requests.size();
        QTRY_VERIFY_WITH_TIMEOUT(receiver.requests.size() >= seen + 2, 5000);
        // The request after the change carries it (the one in flight may not).
        QCOMPARE(receiver.requests.last(), expectedRequest(receiver.requests.size() - 1, "Renamed", 1));
        hb.stop();
        // Later tests work out request sizes from this name, so it has to be put back.
        writeClientName("Desk PC");
    }

    void receiverCommands_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QList<int>>("codes");
        // 768 is reported as code 34 and 769 as 35. Other numbers, 770 among them, give no signal.
        QTest::newRow("start") << QByteArray("{\"command\":768}") << QList<int>{34};
        QTest::newRow("stop") << QByteArray("{\"command\":769}") << QList<int>{35};
        QTest::newRow("pause") << QByteArray("{\"command\":770}") << QList<int>{};
        QTest::newRow("start as text") << QByteArray("{\"command\":\"768\"}") << QList<int>{34};
        QTest::newRow("other command") << QByteArray("{\"command\":1}") << QList<int>{};
        QTest::newRow("no command") << QByteArray("{\"status\":768}") << QList<int>{};
        // The first value is an object and not usable as a command, so this also shows that a
        // nested value does not upset the reading of the later one.
        QTest::newRow("repeated key, last wins") << QByteArray("{\"command\":{\"a\":[1]},\"command\":769}") << QList<int>{35};
        QTest::newRow("not json") << QByteArray("command 768") << QList<int>{};
        QTest::newRow("array") << QByteArray("[768]") << QList<int>{};
    }

    void receiverCommands()
    {
        QFETCH(QByteArray, body);
        QFETCH(QList<int>, codes);
        TestPeer peer;
        QVERIFY(peer.listen());
        HeartbeatReceiver receiver(peer);
        receiver.body = body;
        desktop_heartbeat hb("127.0.0.1", peer.port());
        QList<int> got;
        // With this object as context the lambda runs in the test thread, so got needs no lock.
        connect(&hb, &desktop_heartbeat::signalCmdFromAirplay, this, [&got](int c) { got << c; });
        hb.start();
        if (!codes.isEmpty()) {
            // The first request leaves at once and the answer comes back at once.
            QTRY_VERIFY_WITH_TIMEOUT(!got.isEmpty(), 3000);
            QCOMPARE(got.first(), codes.first());
        } else {
            // Nothing can be waited for when no signal is expected. By the third request the
            // heartbeat is past its first two exchanges, so a wrong signal would have had its
            // chance.
            QTRY_VERIFY_WITH_TIMEOUT(receiver.requests.size() >= 3, 5000);
            QCoreApplication::processEvents();
            QCOMPARE(got, QList<int>());
        }
        hb.stop();
        // The same body answers each request, so a code may come several times, but never a
        // different one. When no code is expected got is empty, and codes.first() is not reached.
        for (int c : qAsConst(got))
            QCOMPARE(c, codes.first());
    }

    void requestSpacing()
    {
        TestPeer peer;
        QVERIFY(peer.listen());
        HeartbeatReceiver receiver(peer);
        desktop_heartbeat hb("127.0.0.1", peer.port());
        hb.start();
        QTRY_VERIFY_WITH_TIMEOUT(receiver.requests.size() >= 9, 15000);
        hb.stop();
        const QList<qint64> &t = receiver.arrivals;
        // At least 500 ms apart when sent (500 to 600 with the 100 ms naps). The stamps
        // are taken when this thread reads a request, so one that is read late (a
        // loaded machine) shortens the spans that start at it by that delay: any k
        // requests after a given one span at least k spacings less that slack.
        constexpr qint64 Spacing = 500, ReadSlack = 450;
        // Checks each pair, not just neighbours, because the slack applies once per span.
        // Neighbours need only be 50 ms apart, while the first and ninth must be 8 * 500 - 450 =
        // 3550 ms apart.
        for (int i = 0; i < t.size(); ++i)
            for (int j = i + 1; j < t.size(); ++j)
                QVERIFY2(t[j] - t[i] >= (j - i) * Spacing - ReadSlack,
                         qPrintable(QString("requests %1 to %2: %3 ms").arg(i).arg(j).arg(t[j] - t[i])));
        // Nine arrivals have eight gaps, hence the size minus one. The upper bound catches a
        // heartbeat that is too slow, which the pair check cannot see.
        const double mean = double(t.last() - t.first()) / (t.size() - 1);
        QVERIFY2(mean >= 480 && mean < 800, qPrintable(QString::number(mean)));
    }

    void silentReceiverIsDroppedAfterSixFailures()
    {
        TestPeer peer;
        QVERIFY(peer.listen());
        HeartbeatReceiver receiver(peer);
        receiver.answer = false;
        desktop_heartbeat hb("127.0.0.1", peer.port());
        hb.start();
        // A second connection is the sign that the first was given up. Six unanswered waits of a
        // second each take most of the time allowed.
        QTRY_VERIFY_WITH_TIMEOUT(peer.count() >= 2, 15000);
        hb.stop();
        // Exactly six unanswered exchanges on the first connection, then a new one.
        const int size = expectedRequest(0, "Desk PC", 0).size(); // CSeq 0 to 5: one digit each
        // A remainder would mean the requests were not all of the expected length, and the
        // division below would then count wrongly.
        QCOMPARE(receiver.consumed.value(0) % size, 0);
        QCOMPARE(receiver.consumed.value(0) / size, 6);
        QVERIFY(!peer.connected(0));
    }

    void fiveFailuresThenAnAnswerKeepTheConnection()
    {
        TestPeer peer;
        QVERIFY(peer.listen());
        HeartbeatReceiver receiver(peer);
        receiver.answer = false;
        // Keeps the receiver's own handler, so the wrapper only decides whether to answer and
        // leaves the parsing to it.
        auto parse = peer.onData;
        // Silent for the first five requests, answering from the sixth on.
        peer.onData = [&receiver, parse](int i) {
            // Evaluated before parsing, so it sees the number of earlier requests: with five
            // already in, the one arriving now is the sixth and gets its answer.
            receiver.answer = receiver.requests.size() >= 5;
            parse(i);
        };
        desktop_heartbeat hb("127.0.0.1", peer.port());
        hb.start();
        QTRY_VERIFY_WITH_TIMEOUT(receiver.requests.size() >= 9, 20000);
        hb.stop();
        // Still one connection after nine requests, so five failures in a row are not enough to
        // drop it.
        QCOMPARE(peer.count(), 1);
    }

    // The answer wait is one 1000 ms window from the request on: an answer whose
    // first bytes come late and whose rest comes after the window is not waited for.
    void answerWaitIsOneSecondInAll()
    {
        TestPeer peer;
        QVERIFY(peer.listen());
        HeartbeatReceiver receiver(peer);
        const QByteArray body = "{\"command\":768}";
        const QByteArray late = "RTSP/1.0 200 OK\r\nCSeq: 0\r\nContent-Length: " + QByteArray::number(body.size())
                                + "\r\n\r\n" + body;
        auto parse = peer.onData;
        peer.onData = [&, parse](int i) {
            const int before = receiver.requests.size();
            receiver.answer = before > 0; // every request but the first is answered at once
            parse(i);
            // True only for the call that completed the first request, so the late answer is
            // scheduled once.
            if (before == 0 && !receiver.requests.isEmpty()) {
                // The first 20 bytes end inside the CSeq header, so the heartbeat has the start of
                // an answer but not a complete one. The rest comes 400 ms after the window has
                // closed.
                QTimer::singleShot(700, &peer, [&peer, late] { peer.write(late.left(20), 0); });
                QTimer::singleShot(1400, &peer, [&peer, late] { peer.write(late.mid(20), 0); });
            }
        };
        desktop_heartbeat hb("127.0.0.1", peer.port());
        QList<int> got;
        connect(&hb, &desktop_heartbeat::signalCmdFromAirplay, this, [&got](int c) { got << c; });
        hb.start();
        QTRY_VERIFY_WITH_TIMEOUT(receiver.requests.size() >= 3, 10000);
        hb.stop();
        QCoreApplication::processEvents();
        // About 1000 ms if the window runs from the request. If the early bytes at 700 ms started
        // a new wait, the next request would not leave before the rest arrived at 1400 ms.
        const qint64 gap = receiver.arrivals[1] - receiver.arrivals[0];
        QVERIFY2(gap >= 900 && gap < 1300, qPrintable(QString::number(gap)));
        // The late part held the only command, as the other answers carry "{}". It must not be
        // picked up as the answer to a later request.
        QCOMPARE(got, QList<int>());
    }

    void portFromPortTable()
    {
        TestPeer peer;
        QVERIFY(peer.listen());
        HeartbeatReceiver receiver(peer);
        // Maps the default heartbeat port 51060 to the peer's port, as a receiver does when it
        // reports changed ports.
        socketPortTool::getInstance()->pausePortJson(
            "{\"hasChanged\":true,\"ports\":{\"51060\":" + QByteArray::number(peer.port()) + "}}");
        QCOMPARE(socketPortTool::getInstance()->getHeartbeatPort(), peer.port());
        // Without a port argument the heartbeat takes its port from the table, so the table has to
        // be filled first.
        desktop_heartbeat hb("127.0.0.1");
        hb.start();
        QTRY_VERIFY_WITH_TIMEOUT(!receiver.requests.isEmpty(), 5000);
        hb.stop();
        // The table is a single instance for the whole process, so the mapping would otherwise
        // last into later tests.
        socketPortTool::getInstance()->resetPorts();
        QCOMPARE(socketPortTool::getInstance()->getHeartbeatPort(), 51060);
    }

    void refusedConnectionIsRetriedAtAPace()
    {
        LogCapture log;
        // Nothing listens on this port, so each attempt is refused at once and only the
        // heartbeat's own pause slows the loop.
        desktop_heartbeat hb("127.0.0.1", TestPeer::closedPort());
        const auto attempts = [&] { return log.count("desktop_heartbeat: no connection to"); };
        // Three attempts, however long a loaded machine takes to make them; then no
        // more than one a second since the first: a loop that spins on the at-once
        // refusal makes thousands.
        QElapsedTimer clock;
        clock.start();
        hb.start();
        QTRY_VERIFY_WITH_TIMEOUT(attempts() >= 3, 30000);
        const qint64 elapsed = clock.elapsed();
        const int made = attempts();
        hb.stop();
        // The extra one is the first attempt, made at time zero: attempts at 0, 1000 and 2000 ms
        // give 2000 / 1000 + 1 = 3.
        QVERIFY2(made <= elapsed / desktop_heartbeat::RetryIntervalMs + 1,
                 qPrintable(QStringLiteral("%1 attempts in %2 ms").arg(made).arg(elapsed)));
    }

private:
    // A member, so that the temporary home lasts as long as the test object and serves all its
    // tests.
    TestHome home;
};

QTEST_GUILESS_MAIN(TestHeartbeat)
#include "tst_heartbeat.moc"
