/*
 * Checks the listener that turns a local UDP stop request into signalNotifyStatus. Two tests run
 * its thread with real datagrams over loopback: start, resend until the first signal, then stop
 * and wait for the thread. The others call processDatagram or isLocalSender directly without
 * starting the thread, so signals can be counted right after the call. A request has to pass two
 * checks, on its text and on its sender's address, and the tests vary one while the other is good.
 */
#include "lan/netnsthread.h"
#include "lan/testlan.h"
#include "shell/localcommunication/localconmunicationreceiver.h"
#include "support/logcapture.h"
#include "support/threadwakes.h"

#include <QSignalSpy>
#include <QUdpSocket>
#include <QtTest>

class TestStopListener : public QObject
{
    Q_OBJECT
private slots:
    void stopRequestOverLoopback()
    {
        LocalConmunicationReceiver receiver;
        QCOMPARE(receiver.port(), quint16(48700));
        QSignalSpy spy(&receiver, &LocalConmunicationReceiver::signalNotifyStatus);
        receiver.startReceive();
        QUdpSocket sender;
        // The listener binds inside its thread; resend until it answers.
        QElapsedTimer t;
        t.start();
        while (spy.isEmpty() && t.elapsed() < 20000) {
            // A datagram sent before the bind is lost without an error here. Once the listener is
            // bound, more than one may get through, so the test looks at the first signal and does
            // not count them.
            sender.writeDatagram(QByteArray("{\"stopRunning\":\"1\"}"), QHostAddress::LocalHost,
                                 48700);
            spy.wait(300);
        }
        QVERIFY(!spy.isEmpty());
        QCOMPARE(spy.first().first().toInt(), 38);
        receiver.stopReceive();
        // The thread has to be over before the receiver is destroyed at the end of the test.
        QVERIFY(!receiver.isRunning() || receiver.wait(5000));
    }

    // Between two requests the listener sleeps until a datagram comes: a few
    // wake-ups, not a 100 ms poll. A stop still ends it at once.
    void idleListenerWaitsForDatagrams()
    {
        // A port other than the default keeps the previous test's datagrams out of the wake-up
        // count.
        LocalConmunicationReceiver receiver(48701);
        QSignalSpy spy(&receiver, &LocalConmunicationReceiver::signalNotifyStatus);
        receiver.startReceive();
        QUdpSocket sender;
        const QByteArray stop("{\"stopRunning\":1}");
        QElapsedTimer t;
        t.start();
        while (spy.isEmpty() && t.elapsed() < 20000) { // it binds inside its thread
            sender.writeDatagram(stop, QHostAddress::LocalHost, 48701);
            spy.wait(300);
        }
        QVERIFY(!spy.isEmpty());
        spy.clear();
        // The count is taken after the first answer, so start-up and binding are not part of the
        // difference. A negative reading could not serve as a starting point.
        const qint64 atFirst = threadwakes::ofThread(QStringLiteral("LocalConmunicationReceiver"));
        QVERIFY(atFirst >= 0);
        // The timer fires inside the event loop that spy.wait runs below, so the listener has 1.5
        // s with nothing to read before this datagram.
        QTimer::singleShot(1500, &sender, [&] { sender.writeDatagram(stop, QHostAddress::LocalHost, 48701); });
        QVERIFY(spy.wait(10000));
        const qint64 wakes = threadwakes::ofThread(QStringLiteral("LocalConmunicationReceiver")) - atFirst;
        // 1.5 s at a 100 ms poll would be about 15 wake-ups.
        QVERIFY2(wakes <= 4, qPrintable(QStringLiteral("%1 wake-ups").arg(wakes)));
        // Nothing is sent after this call, so the sleeping listener has to be woken by the stop
        // itself.
        receiver.stopReceive();
        QVERIFY(receiver.wait(5000));
    }

    void datagrams_data()
    {
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<int>("stops");
        QTest::addColumn<QString>("logged");
        QTest::newRow("true") << QByteArray("{\"stopRunning\":true}") << 1 << QString();
        // The value need not be true: 0 stops as well, while null counts as no request.
        QTest::newRow("number") << QByteArray("{\"stopRunning\":0}") << 1 << QString();
        QTest::newRow("null") << QByteArray("{\"stopRunning\":null}") << 0 << QString();
        QTest::newRow("other key") << QByteArray("{\"stop\":\"1\"}") << 0 << QString();
        // Each line is parsed by itself, so two requests in one datagram give two signals. The
        // newline at the end adds none.
        QTest::newRow("two lines") << QByteArray("{\"stopRunning\":\"1\"}\n{\"stopRunning\":1}\n")
                                   << 2 << QString();
        // A line that cannot be parsed is logged and skipped, and the request after it still
        // counts.
        QTest::newRow("bad line then good")
            << QByteArray("not json\n\n{\"stopRunning\":\"1\"}") << 1
            << QStringLiteral("JsonParseError::");
        QTest::newRow("array") << QByteArray("[1,2]") << 0 << QStringLiteral("Json is Null");
        // The length is given because the text would otherwise end at the zero byte: 7 + 1 + 17 =
        // 25. The request behind the zero byte is not acted on.
        QTest::newRow("after zero byte")
            << QByteArray("{\"a\":1}\0{\"stopRunning\":1}", 25) << 0 << QString();
        QTest::newRow("empty") << QByteArray() << 0 << QString();
        QTest::newRow("garbage bytes") << QByteArray("\xff\xfe\x01{") << 0
                                       << QStringLiteral("JsonParseError::");
    }
    void datagrams()
    {
        QFETCH(QByteArray, datagram);
        QFETCH(int, stops);
        QFETCH(QString, logged);
        LogCapture log;
        LocalConmunicationReceiver receiver;
        QSignalSpy spy(&receiver, &LocalConmunicationReceiver::signalNotifyStatus);
        receiver.processDatagram(datagram, QHostAddress::LocalHost);
        QCOMPARE(spy.size(), stops);
        // Rows with no expected log text leave the log unchecked.
        if (!logged.isEmpty())
            QVERIFY2(log.joined().contains(logged), qPrintable(log.joined()));
    }

    void senders_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("local");
        QTest::newRow("loopback") << "127.0.0.1" << true;
        QTest::newRow("loopback net") << "127.1.2.3" << true;
        QTest::newRow("ipv6 loopback") << "::1" << true;
        // An IPv4 address mapped into IPv6 is judged by the IPv4 address it holds, here and in the
        // foreign row below.
        QTest::newRow("mapped loopback") << "::ffff:127.0.0.1" << true;
        QTest::newRow("documentation host") << "192.0.2.44" << false;
        QTest::newRow("mapped foreign") << "::ffff:198.51.100.7" << false;
        QTest::newRow("null") << "" << false;
    }
    void senders()
    {
        QFETCH(QString, address);
        QFETCH(bool, local);
        QCOMPARE(LocalConmunicationReceiver::isLocalSender(QHostAddress(address)), local);
    }

    // A datagram from one of this PC's own LAN addresses counts as local;
    // another host's address on the same LAN does not.
    void ownLanAddressIsLocal()
    {
        TESTLAN_CREATE_OR_SKIP(lan, 1);
        // The PC's address belongs to this network namespace, so the scope must be open before the
        // addresses are judged.
        testlan::NetnsScope inPc(lan->pc().netns);
        QVERIFY2(inPc.ok(), qPrintable(inPc.error()));
        QVERIFY(LocalConmunicationReceiver::isLocalSender(lan->pc().address));
        QVERIFY(LocalConmunicationReceiver::isLocalSender(QHostAddress(QStringLiteral("::ffff:") + lan->pc().address.toString())));
        QVERIFY(!LocalConmunicationReceiver::isLocalSender(lan->receiver(0).address));

        LocalConmunicationReceiver receiver;
        QSignalSpy spy(&receiver, &LocalConmunicationReceiver::signalNotifyStatus);
        receiver.processDatagram("{\"stopRunning\":\"1\"}", lan->pc().address);
        QCOMPARE(spy.size(), 1);
        receiver.processDatagram("{\"stopRunning\":\"1\"}", lan->receiver(0).address);
        // The spy still holds the signal from the PC's own datagram, so a count that stays at 1
        // means the other host's was ignored.
        QCOMPARE(spy.size(), 1);
    }

    void foreignSenderIgnored()
    {
        LocalConmunicationReceiver receiver;
        QSignalSpy spy(&receiver, &LocalConmunicationReceiver::signalNotifyStatus);
        // The same text gives a signal when it comes from loopback, so the sender alone decides
        // here.
        receiver.processDatagram("{\"stopRunning\":\"1\"}", QHostAddress("192.0.2.44"));
        QCOMPARE(spy.size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestStopListener)
#include "tst_stoplistener.moc"
