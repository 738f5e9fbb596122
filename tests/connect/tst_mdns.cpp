/*
 * Checks how receiver names are read from mDNS datagrams by qMDNS and how desktop_mdns_cross
 * gathers names and publishes them as lists. Listener tests send built datagrams over loopback
 * sockets and record what hostNameFound reports; the parsing tests call the static readers
 * directly, without a socket. Worker tests skip the network too and call the worker's
 * hostNameFound slot themselves, so that timing is the thing under test. Found collects the
 * results of both classes.
 */
#include "connect/desktop_mdns_cross.h"
#include "connect/discovereddevice.h"
#include "connect/qmdns.h"
#include "mdnspacket.h"
#include "shell/logging/peerlograte.h"
#include "support/logcapture.h"
#include "support/threadwakes.h"

#include <QRandomGenerator>
#include <QUdpSocket>
#include <QtTest>

namespace {
// Goes into both the listener's config and the test announcements; a datagram without it is
// dropped as foreign.
const QByteArray Marker = "3f9a0c7e51d24b8896e0a1c5f7b2d3e4a6c8e0f1b3d5a7c9e1f3b5d7a9c1e3f5";

// Port 0 lets the system pick a free port, so tests ask portV4() or portV6() where to send.
// Binding to loopback keeps the traffic on this machine.
qMDNS::Config loopbackConfig()
{
    qMDNS::Config c;
    c.port = 0;
    c.bindV4 = QHostAddress(QStringLiteral("127.0.0.1"));
    c.bindV6 = QHostAddress(QStringLiteral("::1"));
    c.familyMarker = Marker;
    return c;
}

// Records signals for later checks: pairs keeps address and name in order of arrival, published
// joins the entries of all lists received, and lists counts how many lists came.
class Found : public QObject
{
    Q_OBJECT
public:
    QList<QPair<QString, QString>> pairs;
    DiscoveredDeviceList published;
    int lists = 0;
public slots:
    void host(QString ip, QString name) { pairs << qMakePair(ip, name); }
    void take(void *list)
    {
        // The signal carries the list as an untyped pointer; takeDeviceList gives it its type
        // back, and the entries are copied out before owned goes out of scope.
        auto owned = takeDeviceList(list);
        ++lists;
        published += *owned;
    }
};

// A publisher on a loopback listener of its own, and what it publishes.
struct CrossWorker
{
    CrossWorker(quint32 startDelayMs, quint32 publishIntervalMs)
        : listener(loopbackConfig()), worker(&listener, config(startDelayMs, publishIntervalMs))
    {
        QObject::connect(&worker, &desktop_mdns_cross::notifyCrossResults, &found, &Found::take);
    }
    // Static, because the constructor calls it in the initializer list, before worker exists.
    static desktop_mdns_cross::Config config(quint32 startDelayMs, quint32 publishIntervalMs)
    {
        desktop_mdns_cross::Config cfg;
        cfg.startDelayMs = startDelayMs;
        cfg.publishIntervalMs = publishIntervalMs;
        return cfg;
    }
    // Members are built in this order and destroyed in reverse, so listener and found exist before
    // the worker and outlast it. Moving worker up would leave it with a pointer to a listener that
    // is not built yet.
    qMDNS listener;
    Found found;
    desktop_mdns_cross worker; // stopped first
};
} // namespace

class TestMdns : public QObject
{
    Q_OBJECT
private slots:
    void nameText()
    {
        const QByteArray d = raopAnnouncement("0011AABB@Room", Marker);
        // The bytes 05 and 04 are the DNS length prefixes of the labels after them, left in the
        // text as characters. The first label's own length byte is not included.
        QCOMPARE(qMDNS::nameText(d), QString::fromLatin1("0011AABB@Room\x05_raop\x04_tcp.local"));
        QCOMPARE(qMDNS::receiverName(qMDNS::nameText(d)), QStringLiteral("Room"));
    }

    // A name needs a non-empty id before the @ and some text after it; otherwise the result is
    // empty.
    void receiverName_data()
    {
        QTest::addColumn<QByteArray>("instance");
        QTest::addColumn<QString>("name");
        QTest::newRow("usual") << QByteArray("5C:11@Room 1") << "Room 1";
        QTest::newRow("utf8") << QByteArray("id@Salle \xc3\xa9") << QString::fromUtf8("Salle \xc3\xa9");
        QTest::newRow("begins with @") << QByteArray("@Room") << "";
        QTest::newRow("no @") << QByteArray("Room") << "";
        QTest::newRow("empty name") << QByteArray("id@") << "";
        // Names are cleaned as the broadcast replies' are (DiscoveryReply::displayName).
        QTest::newRow("CR LF ESC DEL stripped") << QByteArray("id@Ro\rom\n\x1b[2J 1\x7f") << "Room[2J 1";
        // The bytes are U+0085 and U+009B in UTF-8. The literal is split before B, which would
        // otherwise be read as another hex digit.
        QTest::newRow("C1 controls stripped") << QByteArray("id@A\xc2\x85\xc2\x9b" "B") << "AB";
        QTest::newRow("bidi overrides stripped")
            << QByteArray("id@\xe2\x80\xae" "A\xe2\x80\xaa" "B\xe2\x80\xac" "C\xe2\x81\xa6" "D\xe2\x81\xa9") << "ABCD";
        // Cleaning leaves nothing here, which counts as having no name.
        QTest::newRow("controls only: no name") << QByteArray("id@\r\n\xe2\x80\xae") << "";
    }
    void receiverName()
    {
        QFETCH(QByteArray, instance);
        QFETCH(QString, name);
        const QByteArray d = raopAnnouncement(instance, Marker);
        QCOMPARE(qMDNS::receiverName(qMDNS::nameText(d)), name);
    }

    void noRaopAfterAt()
    {
        // Has an @ and the marker, but the service label is not _raop, so no name may come out.
        const QByteArray d = mdnsResponse({"id@Room", "_airplay", "_tcp", "local"}, Marker);
        QCOMPARE(qMDNS::receiverName(qMDNS::nameText(d)), QString());
    }

    // Every announcement waiting at one notification counts; foreign and
    // malformed packets are dropped with a debug line.
    void listenerReportsMarkedAnnouncements()
    {
        LogCapture log;
        qMDNS listener(loopbackConfig());
        QVERIFY(listener.isBoundV4());
        Found found;
        connect(&listener, &qMDNS::hostNameFound, &found, &Found::host);
        // Two senders on different loopback addresses show that the reported address is the one
        // the datagram came from.
        QUdpSocket a, b;
        QVERIFY(a.bind(QHostAddress(QStringLiteral("127.0.0.5")), 0));
        QVERIFY(b.bind(QHostAddress(QStringLiteral("127.0.0.6")), 0));
        const QHostAddress to(QStringLiteral("127.0.0.1"));
        const quint16 port = listener.portV4();
        // Six datagrams follow: two good ones, then one each without the marker, too short, with
        // wrong flags and with no id before the @. That makes two names and four log lines.
        a.writeDatagram(raopAnnouncement("id1@Room A", Marker), to, port);
        b.writeDatagram(raopAnnouncement("id2@Room B", Marker), to, port);
        a.writeDatagram(raopAnnouncement("id3@Other", "no-marker-here"), to, port);
        a.writeDatagram(QByteArray(13, '\x80'), to, port);
        a.writeDatagram(mdnsResponse({"id@Q"}, Marker, 0x0001), to, port);
        b.writeDatagram(raopAnnouncement("@Nameless", Marker), to, port);
        QTRY_VERIFY_WITH_TIMEOUT(log.lines().size() >= 4 && found.pairs.size() >= 2, 5000);
        // Leaves time for a wrongly accepted packet to show up as a third pair.
        QTest::qWait(100);
        QCOMPARE(found.pairs.size(), 2);
        QCOMPARE(found.pairs.at(0), qMakePair(QStringLiteral("127.0.0.5"), QStringLiteral("Room A")));
        QCOMPARE(found.pairs.at(1), qMakePair(QStringLiteral("127.0.0.6"), QStringLiteral("Room B")));
        QVERIFY2(log.contains(QStringLiteral("not a receiver of the family")), qPrintable(log.joined()));
        QVERIFY2(log.contains(QStringLiteral("too short")), qPrintable(log.joined()));
        QVERIFY2(log.contains(QStringLiteral("flags 1")), qPrintable(log.joined()));
        QVERIFY2(log.contains(QStringLiteral("no receiver name")), qPrintable(log.joined()));
    }

    // Any host of the LAN may send packets without end: the dropped ones write a few
    // lines a second, not one each.
    void droppedFloodLogsAFew()
    {
        QsLogging::peerLogRate().clear(); // what earlier rows spent of the rate
        LogCapture log;
        qMDNS listener(loopbackConfig());
        QVERIFY(listener.isBoundV4());
        Found found;
        connect(&listener, &qMDNS::hostNameFound, &found, &Found::host);
        QUdpSocket a;
        QVERIFY(a.bind(QHostAddress(QStringLiteral("127.0.0.7")), 0));
        const QHostAddress to(QStringLiteral("127.0.0.1"));
        // Fewer than a socket's buffer holds: none is lost before the listener reads.
        for (int i = 0; i < 100; ++i)
            QCOMPARE(a.writeDatagram(QByteArray(13, '\x80'), to, listener.portV4()), qint64(13));
        // Read after every packet before it.
        a.writeDatagram(raopAnnouncement("id1@Room A", Marker), to, listener.portV4());
        QTRY_COMPARE_WITH_TIMEOUT(found.pairs.size(), 1, 5000);
        const int logged = log.count(QStringLiteral("too short"));
        // At least one line shows that drops are logged at all; the upper bound is far below the
        // 100 packets sent.
        QVERIFY2(logged >= 1 && logged <= 15, qPrintable(QString::number(logged)));
    }

    void ipv6Sender()
    {
        qMDNS listener(loopbackConfig());
        // A machine without IPv6 loopback cannot run this test, so it is skipped, not failed.
        if (!listener.isBoundV6())
            QSKIP("no IPv6 loopback here");
        Found found;
        connect(&listener, &qMDNS::hostNameFound, &found, &Found::host);
        QUdpSocket s;
        QVERIFY(s.bind(QHostAddress(QStringLiteral("::1")), 0));
        s.writeDatagram(raopAnnouncement("x@Six", Marker), QHostAddress(QStringLiteral("::1")), listener.portV6());
        QTRY_COMPARE(found.pairs.size(), 1);
        QCOMPARE(found.pairs.first(), qMakePair(QStringLiteral("::1"), QStringLiteral("Six")));
    }

    // Random bytes never crash the readers; names never come from outside the datagram.
    void randomDatagrams()
    {
        // The fixed seed gives the same datagrams on each run, so a failure can be repeated.
        QRandomGenerator rng(20261215);
        for (int i = 0; i < 3000; ++i) {
            // Sizes run from 0 to 199, so empty and shorter-than-header input is covered too.
            QByteArray d(int(rng.bounded(0, 200)), '\0');
            for (char &c : d)
                c = char(rng.bounded(256));
            // Plain random bytes seldom hold an @ followed by a service-like label, so every third
            // datagram that is long enough gets one. Four bytes replace four, and the size stays
            // the same.
            if (i % 3 == 0 && d.size() > 20)
                d.replace(14, 4, "@x_r");
            const QString text = qMDNS::nameText(d);
            // The text can start no earlier than after the 12-byte DNS header and the first
            // label's length byte: a 50-byte datagram gives at most 37 characters, one of 5 bytes
            // none.
            QVERIFY(text.size() <= qMax(0, d.size() - 13));
            const QString name = qMDNS::receiverName(text);
            QVERIFY(name.size() <= text.size());
        }
    }

    // The worker publishes after its start delay, first name per address, nothing while paused.
    void crossWorkerPublishes()
    {
        CrossWorker c(300, 100);
        desktop_mdns_cross &worker = c.worker;
        Found &found = c.found;
        // Collected before the start: kept for the first publish.
        worker.hostNameFound(QStringLiteral("10.1.0.9"), QStringLiteral("First"));
        worker.hostNameFound(QStringLiteral("10.1.0.9"), QStringLiteral("Second"));
        worker.hostNameFound(QStringLiteral("10.1.0.2"), QStringLiteral("Other"));
        worker.start();
        QTRY_COMPARE_WITH_TIMEOUT(found.lists, 1, 5000);
        QCOMPARE(found.published.size(), 2);
        QCOMPARE(found.published.at(0).ip, QStringLiteral("10.1.0.2"));
        QCOMPARE(found.published.at(1).ip, QStringLiteral("10.1.0.9"));
        QCOMPARE(found.published.at(1).name, QStringLiteral("First"));
        // Entries made from mDNS names carry no sn.
        QVERIFY(found.published.at(1).sn.isEmpty());

        worker.setPause(true);
        // Gives a publish already under way time to finish before the count is taken as the
        // baseline.
        QTest::qWait(300);
        const int lists = found.lists;
        worker.hostNameFound(QStringLiteral("10.1.0.3"), QStringLiteral("Later"));
        // Six publish intervals pass with a name waiting, so a worker ignoring the pause would
        // have published. The name is kept and comes out after the resume.
        QTest::qWait(600);
        QCOMPARE(found.lists, lists);
        worker.setPause(false);
        QTRY_COMPARE_WITH_TIMEOUT(found.published.size(), 3, 5000);
        QCOMPARE(found.published.last().name, QStringLiteral("Later"));
        // Nothing collected: nothing published.
        QTest::qWait(400);
        QCOMPARE(found.published.size(), 3);
        worker.stop();
    }

    // With nothing heard the worker waits for a name instead of polling; a name heard
    // later is still published, no sooner than the publish interval after the last.
    void crossWorkerWaitsForNames()
    {
        // No start delay, so the first list comes at once, and a 900 ms interval before the next
        // may follow.
        CrossWorker c(0, 900);
        desktop_mdns_cross &worker = c.worker;
        Found &found = c.found;
        worker.hostNameFound(QStringLiteral("10.1.0.9"), QStringLiteral("First"));
        worker.start();
        QTRY_COMPARE_WITH_TIMEOUT(found.lists, 1, 5000);
        // Baseline for the wake-up count below, taken after the first publish so that starting up
        // is not counted. A negative value would make the difference meaningless.
        const qint64 atFirst = threadwakes::ofThread(QStringLiteral("desktop_mdns_cross"));
        QVERIFY(atFirst >= 0);
        // A name comes in a while later, as a receiver's next announcement does.
        QTimer::singleShot(1500, &worker, [&] { worker.hostNameFound(QStringLiteral("10.1.0.4"), QStringLiteral("Next")); });
        QTRY_COMPARE_WITH_TIMEOUT(found.lists, 2, 10000);
        const qint64 wakes = threadwakes::ofThread(QStringLiteral("desktop_mdns_cross")) - atFirst;
        // 1.5 s at a 100 ms poll would be about 15 wake-ups.
        QVERIFY2(wakes <= 5, qPrintable(QStringLiteral("%1 wake-ups").arg(wakes)));
        QCOMPARE(found.published.last().name, QStringLiteral("Next"));
        worker.stop();
    }

    void nothingBeforeTheStartDelay()
    {
        CrossWorker c(1500, 100);
        desktop_mdns_cross &worker = c.worker;
        Found &found = c.found;
        worker.hostNameFound(QStringLiteral("10.1.0.9"), QStringLiteral("R"));
        worker.start();
        // At 500 ms a name is waiting and five intervals have passed, yet the 1500 ms start delay
        // must still hold the list back.
        QTest::qWait(500);
        QCOMPARE(found.lists, 0);
        QTRY_COMPARE_WITH_TIMEOUT(found.lists, 1, 10000);
        worker.stop();
    }
};

// Runs the tests on a QCoreApplication: sockets, timers and queued signals get their event loop
// without needing a display.
QTEST_GUILESS_MAIN(TestMdns)
#include "tst_mdns.moc"
