/*
 * Exercises receiver discovery, from the bytes of a command datagram and the parsing of single
 * replies up to the desktop_mdns worker running against fake receivers on loopback. A
 * ProbeListener is set as the probe target, the worker probes it, and the reply goes back to the
 * port the probe came from. Result lists reach a ResultSink in the test's thread, so they are
 * counted only while the event loop runs. The target override holds for the whole process: it must
 * be set before the worker starts, and it is cleared after each test.
 */
#include "connect/desktop_mdns.h"
#include "connect/discoveryreply.h"
#include "connect/discoverytargets.h"
#include "connect/udpcommanddatagram.h"
#include "shell/logging/peerlograte.h"
#include "support/logcapture.h"
#include "support/threadwakes.h"

#include <QRandomGenerator>
#include <QUdpSocket>
#include <QtEndian>
#include <QtTest>

namespace {
// A fake receiver on one loopback address: counts probes and answers them.
class ProbeListener : public QObject
{
    Q_OBJECT
public:
    // Port 0 lets the system choose, and target() reports the choice. Probe and answers share one
    // socket, so the worker sees replies coming from the address it probed.
    explicit ProbeListener(const QString &address)
    {
        socket.bind(QHostAddress(address), 0);
        connect(&socket, &QUdpSocket::readyRead, this, [this] {
            // Reads until nothing is pending, because QUdpSocket does not signal again for
            // datagrams that were left unread.
            while (socket.hasPendingDatagrams()) {
                QByteArray d(int(socket.pendingDatagramSize()), '\0');
                QHostAddress from;
                quint16 port = 0;
                socket.readDatagram(d.data(), d.size(), &from, &port);
                probes << d;
                // The worker's port is chosen by the system too, and the probe is the only way to
                // learn it. send() and the tests that write to clientPort therefore work only
                // after a first probe has arrived.
                clientAddress = from;
                clientPort = port;
                for (const QByteArray &r : qAsConst(answers))
                    socket.writeDatagram(r, from, port);
            }
        });
    }
    // Valid as soon as the constructor has bound the socket; used to point the worker at this
    // listener alone.
    DiscoveryTarget target() const { return {socket.localAddress(), socket.localPort()}; }
    void send(const QByteArray &d) { socket.writeDatagram(d, clientAddress, clientPort); }

    QUdpSocket socket;
    QList<QByteArray> probes;
    QList<QByteArray> answers;
    QHostAddress clientAddress;
    quint16 clientPort = 0;
};

// Takes the result lists in this thread, as the main window does.
class ResultSink : public QObject
{
    Q_OBJECT
public:
    DiscoveredDeviceList devices;
    int lists = 0;
    QList<int> sizes;
public slots:
    void take(void *list)
    {
        // The list crosses the signal as a bare pointer, and takeDeviceList gives it back its
        // type. The records are copied into devices before owned goes out of scope.
        auto owned = takeDeviceList(list);
        ++lists;
        // The size of each list is kept separately, because the flood test checks every pass
        // against its bound and not just the sum.
        sizes << owned->size();
        devices += *owned;
    }
};

desktop_mdns::Config loopbackConfig(quint32 intervalMs)
{
    desktop_mdns::Config c;
    c.bindAddress = QHostAddress(QStringLiteral("127.0.0.1"));
    c.bindPort = 0;
    c.probeIntervalMs = intervalMs;
    return c;
}

// Takes the text up to its first zero byte; a payload with a zero inside has to be built with an
// explicit length instead.
QByteArray reply(const char *text)
{
    return QByteArray(text);
}
} // namespace

class TestDiscovery : public QObject
{
    Q_OBJECT
private slots:
    // QtTest calls this after each test function and each data row, also after a failed one, so no
    // later test probes the listeners of an earlier one.
    void cleanup() { DiscoveryTargets::clearOverride(); }

    void commandDatagrams()
    {
        const QByteArray probe = UdpCommandDatagram::probe();
        // The layout checked here: a big-endian number at 0, eight zero bytes, the text length at
        // 12, four zero bytes, then the text from 20, filled up with zeros to 50 bytes.
        // "FindLumbrix" has 11 letters and so ends at 31, leaving 19 zeros.
        QCOMPARE(probe.size(), 50);
        QCOMPARE(qFromBigEndian<quint32>(probe.constData()), 0u);
        QCOMPARE(qFromBigEndian<quint32>(probe.constData() + 12), 11u);
        QCOMPARE(probe.mid(20, 11), QByteArray("FindLumbrix"));
        QCOMPARE(probe.mid(4, 8), QByteArray(8, '\0'));
        QCOMPARE(probe.mid(16, 4), QByteArray(4, '\0'));
        QCOMPARE(probe.mid(31), QByteArray(19, '\0'));

        const QByteArray screen = UdpCommandDatagram::screenRequest();
        QCOMPARE(screen.size(), 50);
        QCOMPARE(qFromBigEndian<quint32>(screen.constData()), 26u);
        QCOMPARE(qFromBigEndian<quint32>(screen.constData() + 12), 12u);
        QCOMPARE(UdpCommandDatagram::text(screen), QByteArray("getScreenCap"));

        // Only 30 bytes are left behind the 20-byte head, so a text of 40 is cut to 30 and the
        // datagram keeps its size of 50.
        QCOMPARE(UdpCommandDatagram::build(1, QByteArray(40, 'x')).size(), 50);
        QCOMPARE(UdpCommandDatagram::text(UdpCommandDatagram::build(1, QByteArray(40, 'x'))), QByteArray(30, 'x'));
    }

    void replyParsing_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QString>("sender");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("sn");
        // With five fields between colons the key and value stand in the fourth, and sn takes the
        // part after the equals sign. The address comes from the sender, with its IPv6-mapped
        // prefix removed.
        QTest::newRow("5 fields, mapped sender") << reply("Room 1:Lumbrix:x:feature=0x100140:y") << "::ffff:10.0.0.7"
                                                 << true << "Room 1" << "10.0.0.7" << "0x100140";
        // With six fields the fifth is used, so a=zz in the fourth must not be taken for the
        // feature word.
        QTest::newRow("6 fields take field 5") << reply("R:Lumbrix:x:a=zz:f=0x40:z") << "192.168.1.4" << true << "R"
                                               << "192.168.1.4" << "0x40";
        // Only the text between the first and the second equals sign counts: "f=1=2" gives "1".
        QTest::newRow("text after first =") << reply("R:Lumbrix:x:y:f=1=2:z") << "10.0.0.1" << true << "R"
                                            << "10.0.0.1" << "1";
        // A key without a value is accepted and leaves sn empty, unlike a field with no equals
        // sign at all, which rejects the reply.
        QTest::newRow("ends in =") << reply("R:Lumbrix:x:f=:z") << "10.0.0.1" << true << "R" << "10.0.0.1" << "";
        // Splits into "", "", "Lumbrix", "f=7" and "". Dropping empty parts would leave two fields
        // and reject the reply.
        QTest::newRow("empty fields count") << reply("::Lumbrix:f=7:") << "10.0.0.1" << true << "" << "10.0.0.1"
                                            << "7";
        QTest::newRow("4 fields") << reply("R:Lumbrix:x:f=1") << "10.0.0.1" << false << "" << "" << "";
        QTest::newRow("no =") << reply("R:Lumbrix:x:feature:z") << "10.0.0.1" << false << "" << "" << "";
        QTest::newRow("no Lumbrix") << reply("R:lumbrix:x:f=1:z") << "10.0.0.1" << false << "" << "" << "";
        // The 18 bytes are 10 before the zero, the zero itself and 7 after it. Five fields and an
        // equals sign are present, so the rejection shows that the search for the word ends at the
        // zero byte.
        QTest::newRow("zero byte before Lumbrix") << QByteArray("R:x:y:f=1:\0Lumbrix", 18) << "10.0.0.1" << false << ""
                                                  << "" << "";
        // The worker may hear its own probe; that must not turn up as a receiver.
        QTest::newRow("own probe") << UdpCommandDatagram::probe() << "10.0.0.1" << false << "" << "" << "";
        // Only the control characters go. The printable rest of the escape sequence, "[2J", stays
        // in the name as plain text.
        QTest::newRow("CR LF ESC stripped") << reply("Ro\rom\n\x1b[2J 1\x7f:Lumbrix:x:f=1:z") << "10.0.0.9" << true
                                            << "Room[2J 1" << "10.0.0.9" << "1";
        // The literal is split before the B because a hex escape takes in every hex digit that
        // follows, and B is one. The bytes removed are U+0085 and U+009B.
        QTest::newRow("C1 control stripped") << reply("A\xc2\x85\xc2\x9b" "B:Lumbrix:x:f=1:z") << "10.0.0.9" << true
                                             << "AB" << "10.0.0.9" << "1";
        // U+202E, U+202A, U+202C, U+2066 and U+2069 are removed; left in a name they could change
        // the order in which the text around it is shown.
        QTest::newRow("bidi overrides stripped")
            << reply("\xe2\x80\xae" "A\xe2\x80\xaa" "B\xe2\x80\xac" "C\xe2\x81\xa6" "D\xe2\x81\xa9:Lumbrix:x:f=1:z")
            << "10.0.0.9" << true << "ABCD" << "10.0.0.9" << "1";
        QTest::newRow("utf8 name") << reply("Salle \xc3\xa9t\xc3\xa9:Lumbrix:x:f=1:z") << "10.0.0.9" << true
                                   << QString::fromUtf8("Salle \xc3\xa9t\xc3\xa9") << "10.0.0.9" << "1";
    }
    void replyParsing()
    {
        QFETCH(QByteArray, payload);
        QFETCH(QString, sender);
        QFETCH(bool, ok);
        QFETCH(QString, name);
        QFETCH(QString, ip);
        QFETCH(QString, sn);
        DiscoveredDevice d;
        QCOMPARE(DiscoveryReply::parse(payload, sender, &d), ok);
        if (ok) {
            QCOMPARE(d.name, name);
            QCOMPARE(d.ip, ip);
            QCOMPARE(d.sn, sn);
            QCOMPARE(d.reserved1 + d.reserved2 + d.reserved3, 0);
        }
    }

    void senderAddress_data()
    {
        QTest::addColumn<QString>("sender");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<QString>("dotted");
        QTest::newRow("IPv4") << "192.168.1.4" << true << "192.168.1.4";
        QTest::newRow("IPv4-mapped") << "::ffff:10.0.0.7" << true << "10.0.0.7";
        QTest::newRow("IPv6 loopback") << "::1" << false << "";
        QTest::newRow("IPv6 link-local") << "fe80::1" << false << "";
        QTest::newRow("IPv6 ending in a dotted quad") << "2001:db8::10.0.0.7" << false << "";
    }
    void senderAddress()
    {
        QFETCH(QString, sender);
        QFETCH(bool, kept);
        QFETCH(QString, dotted);
        QString out;
        QCOMPARE(DiscoveryReply::senderIPv4(QHostAddress(sender), &out), kept);
        if (kept)
            QCOMPARE(out, dotted);
    }

    void randomPayloads()
    {
        // A fixed seed gives the same 3000 payloads on every run, so a failure can be repeated.
        QRandomGenerator rng(4868948);
        for (int i = 0; i < 3000; ++i) {
            QByteArray d(int(rng.bounded(0, 120)), '\0');
            for (char &c : d)
                c = char(rng.bounded(32, 127));
            // Random text would hardly ever contain the word, so every second payload gets it
            // inserted and reaches the later steps of the parser. qMax keeps the bound at 1 for an
            // empty payload, where position 0 is the only one.
            if (i % 2)
                d.replace(int(rng.bounded(qMax(1, d.size()))), 0, ":Lumbrix:");
            DiscoveredDevice dev;
            // Whether a payload is accepted does not matter here. If it is, the address must be
            // the sender's, whatever the payload says.
            if (DiscoveryReply::parse(d, QStringLiteral("::ffff:10.0.0.1"), &dev))
                QCOMPARE(dev.ip, QStringLiteral("10.0.0.1"));
        }
    }

    // Any host may answer the probe without end: its malformed answers write a few
    // lines a second, not one each.
    void malformedFloodLogsAFew()
    {
        QsLogging::peerLogRate().clear(); // what earlier rows spent of the rate
        LogCapture log;
        ProbeListener a(QStringLiteral("127.0.0.4"));
        // Fewer than a socket's buffer holds; the good answer last, read after the rest.
        for (int i = 0; i < 100; ++i)
            a.answers << QByteArray("\x01garbage\xff", 9);
        // Its arrival in the sink marks the point where the worker has got through the malformed
        // answers ahead of it, so the log can be counted.
        a.answers << reply("Room A:Lumbrix:1:x:feature=0x100140:y");
        DiscoveryTargets::setOverride({a.target()});
        ResultSink sink;
        desktop_mdns worker(loopbackConfig(4000));
        connect(&worker, &desktop_mdns::notifyResults, &sink, &ResultSink::take);
        worker.start();
        QTRY_VERIFY_WITH_TIMEOUT(sink.devices.size() >= 1, 10000);
        worker.stop();
        const int logged = log.count(QStringLiteral("discovery datagram dropped from \"127.0.0.4\""));
        // At least one line proves that drops are logged; at most 15 for a hundred or more drops
        // proves that the rate holds.
        QVERIFY2(logged >= 1 && logged <= 15, qPrintable(QString::number(logged)));
    }

    // Two receivers on their own addresses answer; a malformed reply is dropped with a log line.
    void workerListsRepliesAndDropsMalformed()
    {
        LogCapture log;
        ProbeListener a(QStringLiteral("127.0.0.2"));
        ProbeListener b(QStringLiteral("127.0.0.3"));
        // The first answer has six fields with the feature word in the fifth. The second has five
        // and no equals sign in the fourth, so it fails on its format; the garbage from the other
        // receiver lacks the word altogether and is logged differently.
        a.answers << reply("Room A:Lumbrix:1:x:feature=0x100140:y") << reply("Room A:Lumbrix:x:nokeyvalue:y");
        b.answers << reply("Room B:Lumbrix:x:f=0x300:z") << QByteArray("\x01garbage\xff", 9);
        DiscoveryTargets::setOverride({a.target(), b.target()});
        ResultSink sink;
        desktop_mdns worker(loopbackConfig(4000));
        connect(&worker, &desktop_mdns::notifyResults, &sink, &ResultSink::take);
        worker.start();
        QTRY_COMPARE_WITH_TIMEOUT(sink.devices.size(), 2, 10000);
        // The malformed answers are sent after the good ones, so their log lines may come later
        // than the two devices and have to be waited for.
        QTRY_VERIFY(log.contains(QStringLiteral("the mdns format is error !")));
        QTRY_VERIFY2(log.contains(QStringLiteral("discovery datagram dropped from \"127.0.0.3\"")), qPrintable(log.joined()));
        worker.stop();

        // With 4000 ms between probes, the test is expected to end before a second one goes out.
        QVERIFY2(a.probes.size() == 1, qPrintable(log.joined()));
        QCOMPARE(a.probes.first(), UdpCommandDatagram::probe());
        QCOMPARE(b.probes.first(), UdpCommandDatagram::probe());
        // Nothing fixes which of the two receivers is heard first, so the records are put in order
        // by name before they are compared.
        std::sort(sink.devices.begin(), sink.devices.end(),
                  [](const DiscoveredDevice &x, const DiscoveredDevice &y) { return x.name < y.name; });
        QCOMPARE(sink.devices.at(0).name, QStringLiteral("Room A"));
        QCOMPARE(sink.devices.at(0).ip, QStringLiteral("127.0.0.2"));
        QCOMPARE(sink.devices.at(0).sn, QStringLiteral("0x100140"));
        QCOMPARE(sink.devices.at(1).name, QStringLiteral("Room B"));
        QCOMPARE(sink.devices.at(1).ip, QStringLiteral("127.0.0.3"));
        QCOMPARE(sink.devices.at(1).sn, QStringLiteral("0x300"));
    }

    // The dual-stack socket hears IPv4 senders as IPv4-mapped: they are listed by
    // their dotted address; a true IPv6 sender is dropped with a log line.
    void ipv6SendersAreDropped()
    {
        LogCapture log;
        ProbeListener a(QStringLiteral("127.0.0.5"));
        DiscoveryTargets::setOverride({a.target()});
        desktop_mdns::Config cfg = loopbackConfig(4000);
        cfg.bindAddress = QHostAddress::Any; // dual-stack, as in the client
        ResultSink sink;
        desktop_mdns worker(cfg);
        connect(&worker, &desktop_mdns::notifyResults, &sink, &ResultSink::take);
        worker.start();
        // The probe reveals the port of the worker's socket, which both senders below need.
        QTRY_COMPARE_WITH_TIMEOUT(a.probes.size(), 1, 10000);
        QUdpSocket six;
        if (!six.bind(QHostAddress(QHostAddress::LocalHostIPv6), 0))
            QSKIP("no IPv6 loopback here");
        // Sent before the IPv4 reply, and well formed: only its sender's address can be the reason
        // for dropping it.
        six.writeDatagram(reply("Six:Lumbrix:x:f=1:z"), QHostAddress::LocalHostIPv6, a.clientPort);
        a.send(reply("Four:Lumbrix:x:f=2:z"));
        QTRY_COMPARE_WITH_TIMEOUT(sink.devices.size(), 1, 10000);
        QTRY_VERIFY2(log.contains(QStringLiteral("discovery datagram dropped from \"::1\" : not an IPv4 sender")),
                     qPrintable(log.joined()));
        worker.stop();
        QCOMPARE(sink.devices.size(), 1);
        QCOMPARE(sink.devices.first().name, QStringLiteral("Four"));
        QCOMPARE(sink.devices.first().ip, QStringLiteral("127.0.0.5"));
    }

    // 3000 replies from as many loopback addresses arrive while the worker is
    // paused; the socket keeps what its buffer holds. Each pass then reads at
    // most its bound and leaves the rest for the next passes.
    void floodIsReadInBoundedPasses()
    {
        ProbeListener a(QStringLiteral("127.0.0.6"));
        DiscoveryTargets::setOverride({a.target()});
        ResultSink sink;
        // With a minute between probes nothing but the flood reaches the worker. The listener has
        // no answers scripted, so the first list in the sink already belongs to the flood.
        desktop_mdns::Config cfg = loopbackConfig(60000);
        cfg.maxRepliesPerPass = 32;
        desktop_mdns worker(cfg);
        connect(&worker, &desktop_mdns::notifyResults, &sink, &ResultSink::take);
        worker.start();
        QTRY_VERIFY_WITH_TIMEOUT(a.probes.size() >= 1, 10000);
        worker.setPause(true);
        QTest::qWait(300); // a pass under way ends
        for (int i = 0; i < 3000; ++i) {
            QUdpSocket s;
            QVERIFY(s.bind(QHostAddress(QStringLiteral("127.1.%1.%2").arg(i / 250).arg(i % 250 + 1)), 0));
            s.writeDatagram(QStringLiteral("Spoof %1:Lumbrix:x:f=1:z").arg(i).toUtf8(), QHostAddress::LocalHost,
                            a.clientPort);
        }
        worker.setPause(false);
        QTRY_VERIFY_WITH_TIMEOUT(sink.lists >= 3, 10000);
        int total = -1;
        // Starts at -1 so that the loop waits at least once; it ends when a whole 500 ms brings no
        // further record.
        while (total != sink.devices.size()) { // until a quiet spell: the queue is drained
            total = sink.devices.size();
            QTest::qWait(500);
        }
        worker.stop();
        // The replies were waiting before the worker resumed, so its first pass must be full. A
        // shorter first list would mean that it stopped early.
        QVERIFY2(sink.sizes.first() == cfg.maxRepliesPerPass, qPrintable(QString::number(sink.sizes.first())));
        for (int n : qAsConst(sink.sizes))
            QVERIFY2(n <= cfg.maxRepliesPerPass, qPrintable(QString::number(n)));
        // More than 64 records at no more than 32 per list means that at least three passes were
        // needed.
        QVERIFY(total > 2 * cfg.maxRepliesPerPass);
        // Nothing queued was lost on the way: distinct senders, one record each.
        QSet<QString> ips;
        for (const DiscoveredDevice &d : qAsConst(sink.devices))
            ips.insert(d.ip);
        QCOMPARE(ips.size(), total);
    }

    // Between two probes an idle worker waits for its socket and its next probe: it
    // wakes a few times, not at a polling pace. A reply is still read as it comes.
    void idleWorkerWaitsBetweenProbes()
    {
        ProbeListener a(QStringLiteral("127.0.0.7"));
        DiscoveryTargets::setOverride({a.target()});
        ResultSink sink;
        desktop_mdns worker(loopbackConfig(1500));
        connect(&worker, &desktop_mdns::notifyResults, &sink, &ResultSink::take);
        worker.start();
        QTRY_VERIFY_WITH_TIMEOUT(a.probes.size() >= 1, 10000);
        const qint64 atFirst = threadwakes::ofThread(QStringLiteral("desktop_mdns"));
        // A negative count is no usable reading, and the difference taken below would mean
        // nothing.
        QVERIFY(atFirst >= 0);
        // From the first to the third probe two full intervals pass, about 3 s, with no reply to
        // read in between.
        QTRY_VERIFY_WITH_TIMEOUT(a.probes.size() >= 3, 15000);
        const qint64 wakes = threadwakes::ofThread(QStringLiteral("desktop_mdns")) - atFirst;
        // Two probe intervals of 1.5 s: a 100 ms poll would have woken about 30 times.
        QVERIFY2(wakes <= 8, qPrintable(QStringLiteral("%1 wake-ups").arg(wakes)));
        // Few wake-ups alone could also mean a worker that no longer listens; this reply shows
        // that its socket still wakes it.
        a.send(reply("Quiet:Lumbrix:x:f=1:z"));
        QTRY_COMPARE_WITH_TIMEOUT(sink.devices.size(), 1, 10000);
        worker.stop();
        QCOMPARE(sink.devices.first().name, QStringLiteral("Quiet"));
    }

    // While paused nothing is probed or read; afterwards every waiting reply is read.
    void pauseHoldsProbesAndReplies()
    {
        ProbeListener a(QStringLiteral("127.0.0.4"));
        DiscoveryTargets::setOverride({a.target()});
        ResultSink sink;
        desktop_mdns worker(loopbackConfig(200));
        connect(&worker, &desktop_mdns::notifyResults, &sink, &ResultSink::take);
        worker.start();
        QTRY_VERIFY_WITH_TIMEOUT(a.probes.size() >= 2, 10000);

        worker.setPause(true);
        QTest::qWait(400); // a pass already running may still finish
        // Taken only after the settling wait, so a probe from a pass that was already under way is
        // not held against the pause.
        const int probesAtPause = a.probes.size();
        a.send(reply("One:Lumbrix:x:f=1:z"));
        a.send(reply("Two:Lumbrix:x:f=2:z"));
        a.send(reply("Three:Lumbrix:x:f=3:z"));
        // Six probe intervals of 200 ms: a worker that ignored the pause would have probed again
        // and listed the three replies.
        QTest::qWait(1200);
        QCOMPARE(a.probes.size(), probesAtPause);
        QCOMPARE(sink.devices.size(), 0);

        worker.setPause(false);
        QTRY_COMPARE_WITH_TIMEOUT(sink.devices.size(), 3, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(a.probes.size() > probesAtPause, 10000);
        worker.stop();
        QStringList names;
        for (const DiscoveredDevice &d : qAsConst(sink.devices))
            names << d.name;
        // The replies waited in the socket and are listed in the order they were sent, none lost
        // and none repeated.
        QCOMPARE(names, (QStringList{"One", "Two", "Three"}));
    }
};

QTEST_GUILESS_MAIN(TestDiscovery)
#include "tst_discovery.moc"
