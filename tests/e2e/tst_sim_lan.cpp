// The test LAN: namespaces, broadcast and multicast between its hosts, and
// simulators running inside receiver hosts on the receivers' fixed ports.

#include "sim/simfixture.h"

#include "lan/hostedsim.h"
#include "lan/netnsthread.h"
#include "lan/testlan.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>
#include <QtTest>

#include <memory>

using namespace receiversim;
using testlan::HostedSim;
using testlan::NetnsScope;
using testlan::NetnsThread;
using testlan::TestLan;

// A simulator with this name in a receiver host of the LAN.
static SimIdentity named(const QString &name)
{
    SimIdentity id;
    id.name = name;
    return id;
}

static QByteArray probe()
{
    // The array starts as 50 zero bytes. The number fills bytes 12 to 15, high byte first, and the
    // text bytes 20 to 30. Replacing 11 bytes by 11 keeps the size at 50, which the sender
    // compares with the count written.
    QByteArray d(50, '\0');
    qToBigEndian(quint32(11), reinterpret_cast<uchar *>(d.data()) + 12);
    d.replace(20, 11, "FindLumbrix");
    return d.left(50);
}

// A socket belongs to the network namespace its thread is in when the socket is made, and the
// cases build on that: a NetnsScope moves the test's thread into the PC's namespace, and sockets
// opened after it are the PC's. Simulators run in the receivers' namespaces, through HostedSim or
// as the tool's own process. The last case needs no LAN and stays on loopback.
class TstSimLan : public QObject {
    Q_OBJECT
private slots:
    void hostsAndCleanup();
    void broadcastReachesEveryReceiver_data();
    void broadcastReachesEveryReceiver();
    void multicastAnnouncementReachesPc();
    void fixedPortExchangeAcrossTheLan();
    void toolRunsInsideAHost();
    void hostileToolAgainstAScriptedPc();
    void toolPrintsNoEncoderStatistics();
};

void TstSimLan::hostsAndCleanup()
{
    // A leftover of a crashed run (its process is gone) is removed by create().
    const QString stale = QStringLiteral("pcl999999x0pc");
    QByteArray out;
    // The leftover is planted only if no process 999999 is running and the namespace could be
    // added. Otherwise its removal is not checked.
    const bool staleMade = !QFileInfo::exists("/proc/999999") && TestLan::ip({"netns", "add", stale});
    // Declared outside the block so that the names outlive the LAN and can be looked up once it is
    // gone.
    QStringList names;
    {
        TESTLAN_CREATE_OR_SKIP(lan, 2);
        if (staleMade)
            QVERIFY(!QDir(QStringLiteral("/run/netns")).exists(stale));
        QCOMPARE(lan->runInHost(lan->receiver(0), "cat", {"/proc/sys/net/ipv4/conf/all/rp_filter"}, &out), 0);
        QCOMPARE(out.trimmed(), QByteArray("0"));
        QCOMPARE(lan->receivers().size(), 2);
        names << lan->pc().netns << lan->receiver(0).netns << lan->receiver(1).netns;
        QCOMPARE(lan->runInHost(lan->receiver(1), "ip", {"-o", "-4", "addr", "show", "dev", "eth0"}, &out), 0);
        QVERIFY2(out.contains(lan->receiver(1).address.toString().toLatin1() + "/24"), out.constData());
        // Nothing but loopback and the LAN inside a host: no way out. (The list
        // comes from the host's own sysfs: `ip link` also looks up the names of
        // the namespaces that links lead to, and prints an error line for each
        // one that another test is adding or removing at that moment.)
        QCOMPARE(lan->runInHost(lan->pc(), "ls", {"/sys/class/net"}, &out), 0);
        // simplified() joins the lines of ls with single spaces, and ls sorts by name, so the two
        // interfaces compare as one string.
        QCOMPARE(out.simplified(), QByteArray("eth0 lo"));
        // Without a default route the lookup of an outside address fails, so a nonzero exit is the
        // wanted result.
        QCOMPARE(lan->runInHost(lan->pc(), "ip", {"route", "get", "1.1.1.1"}, &out) != 0, true);
        for (const QString &n : names)
            QVERIFY(QDir(QStringLiteral("/run/netns")).exists(n));
    }
    // The LAN was destroyed at the end of the block above, and its namespaces must have gone with
    // it.
    for (const QString &n : names)
        QVERIFY2(!QDir(QStringLiteral("/run/netns")).exists(n), qPrintable(n));
}

void TstSimLan::broadcastReachesEveryReceiver_data()
{
    QTest::addColumn<bool>("limited");
    QTest::newRow("subnet broadcast") << false;
    QTest::newRow("255.255.255.255") << true;
}

void TstSimLan::broadcastReachesEveryReceiver()
{
    QFETCH(bool, limited);
    TESTLAN_CREATE_OR_SKIP(lan, 2);
    HostedSim a(lan->receiver(0).netns), b(lan->receiver(1).netns);
    // The simulator may not exist if its thread could not enter the namespace, so its own error is
    // added only when there is one.
    QVERIFY2(a.start(named("Room A")), qPrintable(a.thread.error() + (a.sim ? a.sim->lastError() : QString())));
    QVERIFY2(b.start(named("Room B")), qPrintable(b.thread.error() + (b.sim ? b.sim->lastError() : QString())));

    NetnsScope inPc(lan->pc().netns);
    QVERIFY2(inPc.ok(), qPrintable(inPc.error()));
    QUdpSocket u;
    // Bound to the discovery port and not to a free one: the receivers see this as the probe's
    // source port, and the last check expects it.
    QVERIFY(u.bind(QHostAddress(QHostAddress::AnyIPv4), 48689, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint));
    const QHostAddress target = limited ? QHostAddress(QHostAddress::Broadcast) : lan->broadcastAddress();
    QCOMPARE(u.writeDatagram(probe(), target, 48689), qint64(50));

    // Keyed by sender, so two replies from one receiver count once and the loop goes on waiting
    // for the other.
    QMap<QString, QString> replies; // sender address -> name
    QElapsedTimer t;
    t.start();
    // A missing reply ends the loop after about 5 s and then fails the comparisons below as an
    // empty value.
    while (replies.size() < 2 && t.elapsed() < 5000) {
        if (!u.hasPendingDatagrams() && !u.waitForReadyRead(200))
            continue;
        const QNetworkDatagram dg = u.receiveDatagram();
        const QString text = QString::fromUtf8(dg.data());
        if (text.contains("Lumbrix"))
            replies.insert(QHostAddress(dg.senderAddress().toIPv4Address()).toString(),
                           text.section(':', 0, 0) + '@' + text.section(':', 6, 6));
    }
    // Each reply comes from its receiver and names the receiver's own address.
    QCOMPARE(replies.value(lan->receiver(0).address.toString()), "Room A@" + lan->receiver(0).address.toString());
    QCOMPARE(replies.value(lan->receiver(1).address.toString()), "Room B@" + lan->receiver(1).address.toString());
    // Exactly one: the broadcast must reach each receiver, and must not arrive twice.
    QCOMPARE(a.sim->recorder()->count(Channel::Discovery, "probe"), 1);
    QCOMPARE(b.sim->recorder()->count(Channel::Discovery, "probe"), 1);
    QCOMPARE(a.sim->recorder()->last(Channel::Discovery, "probe").peer,
             lan->pc().address.toString() + ":48689");
}

void TstSimLan::multicastAnnouncementReachesPc()
{
    TESTLAN_CREATE_OR_SKIP(lan, 1);
    HostedSim a(lan->receiver(0).netns);
    QVERIFY(a.start(named("Room M")));

    NetnsScope inPc(lan->pc().netns);
    QVERIFY(inPc.ok());
    QUdpSocket u;
    QVERIFY(u.bind(QHostAddress(QHostAddress::AnyIPv4), 5353, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint));
    // Looked up after entering the PC's namespace, since the name eth0 means a different interface
    // in each host.
    const QNetworkInterface eth0 = QNetworkInterface::interfaceFromName("eth0");
    QVERIFY(eth0.isValid());
    // The group is joined before the announcement is sent, as the kernel drops multicast for
    // groups nobody has joined. The interface is named because a host here has no default route to
    // choose one by.
    QVERIFY(u.joinMulticastGroup(QHostAddress("224.0.0.251"), eth0));

    a.sim->sendMdnsAnnouncement(QHostAddress("224.0.0.251"), 5353);
    QVERIFY(u.waitForReadyRead(5000));
    const QNetworkDatagram dg = u.receiveDatagram();
    QCOMPARE(QHostAddress(dg.senderAddress().toIPv4Address()), lan->receiver(0).address);
    QVERIFY(dg.data().contains("Room M"));
    QVERIFY(dg.data().contains(RECEIVER_SIM_MDNS_MARKER));
}

void TstSimLan::fixedPortExchangeAcrossTheLan()
{
    TESTLAN_CREATE_OR_SKIP(lan, 1);
    HostedSim a(lan->receiver(0).netns);
    QVERIFY(a.start(named("Room P")));
    NetnsScope inPc(lan->pc().netns);
    QVERIFY(inPc.ok());
    QTcpSocket s;
    s.connectToHost(lan->receiver(0).address, 8121);
    QVERIFY(s.waitForConnected(3000));
    const QByteArray r = exchange(s, "getServerInfo\r\n1\r\n\r\n");
    QVERIFY2(r.contains("\"name\":\"Room P\""), r.constData());
    // The identity asks for no dynamic ports, so the fixed numbers must be the ones bound. Every
    // namespace has its own port space, so they cannot collide with a simulator in another host.
    QCOMPARE(a.sim->boundPorts().command, quint16(8121));
    QCOMPARE(a.sim->boundPorts().json, quint16(57395));
}

void TstSimLan::toolRunsInsideAHost()
{
    TESTLAN_CREATE_OR_SKIP(lan, 1);
    QProcess *tool = lan->startInHost(lan->receiver(0), RECEIVER_SIM_TOOL,
                                      {"--headless", "--name", "Room T", "--password", "42", "--events"});
    QVERIFY(tool->waitForStarted(5000));
    QByteArray out;
    QElapsedTimer t;
    t.start();
    // Also ends when the tool exits, so a failed start is reported at once with its error output
    // and not after 20 s.
    while (!out.contains("discovery 48689") && t.elapsed() < 20000 && tool->state() == QProcess::Running) {
        tool->waitForReadyRead(200);
        out += tool->readAllStandardOutput();
    }
    QVERIFY2(out.contains("discovery 48689"), (out + tool->readAllStandardError()).constData());

    NetnsScope inPc(lan->pc().netns);
    QVERIFY(inPc.ok());
    QTcpSocket s;
    s.connectToHost(lan->receiver(0).address, 8121);
    QVERIFY(s.waitForConnected(3000));
    QCOMPARE(exchange(s, "GETPASSWORDCONFIG\r\nvornix\r\n\r\n").contains("password"), true);
    // The same 42 that the tool was given as its password.
    QCOMPARE(exchange(s, "CHECKPASSWORD\r\n42\r\n\r\n"), QByteArray("success"));
    // The events and the once-a-second status line.
    t.restart();
    // The socket s has to stay open through this loop, as the status line is expected to count it.
    // Both texts are searched in all the output so far, so their order does not matter.
    while (!(out.contains("\"name\":\"CHECKPASSWORD\"") && out.contains("connections 1 open"))
           && t.elapsed() < 20000) {
        tool->waitForReadyRead(500);
        out += tool->readAllStandardOutput();
    }
    QVERIFY2(out.contains("\"name\":\"CHECKPASSWORD\""), out.constData());
    QVERIFY2(out.contains("connections 1 open"), out.constData());
    tool->terminate();
    QVERIFY(tool->waitForFinished(5000));
    // The tool must treat the termination request as a normal end; being killed by the signal
    // would not count as one.
    QCOMPARE(tool->exitCode(), 0);
}

// The tool's hostile role from a receiver host against a PC that answers
// every request with 403 and closes after a TEARDOWN: what it sent, and the
// one line per attempt it prints.
void TstSimLan::hostileToolAgainstAScriptedPc()
{
    TESTLAN_CREATE_OR_SKIP(lan, 1);
    QTcpServer pc;
    {
        NetnsScope inPc(lan->pc().netns);
        QVERIFY(inPc.ok());
        // The listening socket is made here, inside the scope, so it stays in the PC's namespace
        // after the thread has left it.
        QVERIFY(pc.listen(QHostAddress::AnyIPv4, 51040));
    }
    QByteArray received;
    connect(&pc, &QTcpServer::newConnection, this, [&] {
        QTcpSocket *c = pc.nextPendingConnection();
        // One buffer per connection, kept alive by the lambda that holds it. TCP may deliver a
        // request in pieces, so bytes wait here until it is complete.
        auto pending = std::make_shared<QByteArray>();
        connect(c, &QTcpSocket::readyRead, c, [&, c, pending] {
            *pending += c->readAll();
            // One whole request (headers and the body they announce) at a time.
            const int end = pending->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QByteArray head = pending->left(end);
            const int lengthAt = head.indexOf("Content-Length: ");
            // The header name with its colon and space is 16 characters long. If it is the last
            // header, head has no line end after it, indexOf gives -1, and the negative count
            // makes mid() take the rest.
            const int length = lengthAt < 0 ? 0 : head.mid(lengthAt + 16, head.indexOf("\r\n", lengthAt) - lengthAt - 16).toInt();
            // With end at 120 and a body of 85 bytes, the request is complete at 120 + 4 + 85 =
            // 209 bytes.
            if (pending->size() < end + 4 + length)
                return;
            received += pending->left(end + 4 + length);
            pending->remove(0, end + 4 + length);
            const int at = head.indexOf("CSeq: ");
            const QByteArray cseq = at < 0 ? QByteArray("0") : head.mid(at + 6, head.indexOf("\r\n", at) - at - 6);
            c->write("RTSP/1.0 403 Forbidden\r\nCSeq: " + cseq + "\r\n\r\n");
            // disconnectFromHost() sends the pending answer before closing, so the tool sees the
            // 403 first and then the close it prints as "(closed)".
            if (head.startsWith("TEARDOWN"))
                c->disconnectFromHost();
        });
    });
    QProcess *tool = lan->startInHost(lan->receiver(0), RECEIVER_SIM_TOOL,
                                      {"--headless", "--hostile", lan->pc().address.toString(), "--hostile-attacks",
                                       "setup110,teardown119", "--hostile-rounds", "1"});
    QVERIFY(tool->waitForStarted(5000));
    QByteArray out;
    // The comma expression collects output on each try and then tests the state. QTRY keeps the
    // event loop running, which the scripted PC above needs to answer; a blocking
    // waitForFinished() would starve it.
    QTRY_VERIFY_WITH_TIMEOUT((out += tool->readAllStandardOutput(), tool->state() == QProcess::NotRunning), 20000);
    out += tool->readAllStandardOutput();
    QCOMPARE(tool->exitCode(), 0);
    QVERIFY2(out.contains("hostile: setup110 round 1: status 403 Forbidden\n"), out.constData());
    QVERIFY2(out.contains("hostile: teardown119 round 1: status 403 Forbidden (closed)\n"), out.constData());
    // Binary property lists naming the stream types.
    QVERIFY(received.contains("SETUP rtsp://"));
    QVERIFY(received.contains("TEARDOWN rtsp://"));
    // One from each of the two requests, as there are two attacks and one round.
    QCOMPARE(received.count("bplist00"), 2);
}

// The tool's console says what it does and nothing of its encoder: a push encodes
// its clip first (x264 prints its statistics when it closes) and then finds no PC
// service on the port.
void TstSimLan::toolPrintsNoEncoderStatistics()
{
    // Listening briefly lets the system pick a free port; once closed, nothing answers there and
    // the connection is refused.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const QString port = QString::number(closed.serverPort());
    closed.close();
    QProcess tool;
    // x264 logs to standard error, so the channels are merged for the search below to cover it.
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(RECEIVER_SIM_TOOL, {"--headless", "--push-to", "127.0.0.1", "--push-ports", port + "," + port,
                                   "--push-size", "64x64@5", "--push-seconds", "1"});
    QVERIFY(tool.waitForFinished(30000));
    const QByteArray out = tool.readAll();
    QCOMPARE(tool.exitCode(), 1);
    // Shows that the tool got as far as connecting, after the encoding, so the absence of x264's
    // lines means something.
    QVERIFY2(out.contains("receiver-sim: cannot reach 127.0.0.1:" + port.toLatin1()), out.constData());
    QVERIFY2(!out.contains("x264"), out.constData());
}

QTEST_GUILESS_MAIN(TstSimLan)
#include "tst_sim_lan.moc"
