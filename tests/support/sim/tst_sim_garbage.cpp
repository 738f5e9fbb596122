// The simulator is also the client's first fuzz peer: whatever arrives on any
// of its ports, it must log, drop or close, and go on serving.

#include "simfixture.h"

#include <QRandomGenerator>
#include <QtEndian>
#include <QtTest>

using namespace receiversim;

class TstSimGarbage : public QObject {
    Q_OBJECT
private slots:
    void tcpGarbage_data();
    void tcpGarbage();
    void udpGarbage_data();
    void udpGarbage();
};

// Random bytes, sometimes behind a plausible start so the parsers get past
// their first checks.
static QByteArray garbage(QRandomGenerator &rng, const QByteArray &prefix)
{
    const int n = int(rng.bounded(1, 3000));
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i)
        b[i] = char(rng.bounded(256));
    if (rng.bounded(2) == 0)
        b.prepend(prefix);
    return b;
}

static QByteArray frameHeader(quint32 length, quint16 type)
{
    QByteArray h(128, '\0');
    qToLittleEndian(length, reinterpret_cast<uchar *>(h.data()));
    qToLittleEndian(type, reinterpret_cast<uchar *>(h.data()) + 4);
    return h;
}

void TstSimGarbage::tcpGarbage_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<QByteArray>("prefix");
    QTest::newRow("command") << int(Channel::Command) << QByteArray("CONTENT\r\n1\r\n");
    QTest::newRow("json") << int(Channel::Json) << QByteArray("{\"heartbeat\":");
    QTest::newRow("heartbeat") << int(Channel::Heartbeat) << QByteArray("OPTIONS rtsp://x RTSP/1.0\r\nCSeq: 1\r\n");
    QTest::newRow("session setup")
        << int(Channel::Session) << QByteArray("SETUP rtsp://x RTSP/1.0\r\nCSeq: 0\r\nContent-Length: 200\r\n\r\nbplist00");
    QTest::newRow("frames") << int(Channel::Frames) << frameHeader(2000, 257);
    QTest::newRow("frames config") << int(Channel::Frames) << frameHeader(300, 256);
    QTest::newRow("mirror state") << int(Channel::MirrorState) << QByteArray();
    QTest::newRow("remote input") << int(Channel::RemoteInput) << QByteArray();
}

static quint16 portOf(const SimPorts &p, Channel c)
{
    switch (c) {
    case Channel::Command: return p.command;
    case Channel::Json: return p.json;
    case Channel::Heartbeat: return p.heartbeat;
    case Channel::Session: return p.session;
    case Channel::Frames: return p.frames;
    case Channel::MirrorState: return p.mirrorState;
    case Channel::RemoteInput: return p.remoteInput;
    case Channel::Discovery: return p.discovery;
    case Channel::Audio: return p.audioData;
    case Channel::Cursor: return p.cursor;
    default: return 0;
    }
}

void TstSimGarbage::tcpGarbage()
{
    QFETCH(int, channel);
    QFETCH(QByteArray, prefix);
    const Channel ch = Channel(channel);
    SimFixture f;
    QVERIFY(f.start());
    const quint16 port = portOf(f.ports(), ch);
    QRandomGenerator rng(quint32(1000 + channel));
    for (int round = 0; round < 25; ++round) {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(s.waitForConnected(3000));
        s.write(garbage(rng, prefix));
        s.flush();
        s.waitForBytesWritten(1000);
        s.waitForReadyRead(20);
        s.abort();
    }
    // Still serving: a well-formed exchange on the port-8121 channel, and a
    // fresh connection on the fuzzed one.
    QTcpSocket ok;
    ok.connectToHost(QHostAddress::LocalHost, f.ports().command);
    QVERIFY(ok.waitForConnected(3000));
    QCOMPARE(exchange(ok, "CHECKPASSWORD\r\nx\r\n\r\n"), QByteArray("success"));
    QTcpSocket again;
    again.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(again.waitForConnected(3000));
    QVERIFY(f.sim->isRunning());
}

void TstSimGarbage::udpGarbage_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<QByteArray>("prefix");
    QTest::newRow("discovery") << int(Channel::Discovery) << QByteArray(50, '\0');
    QTest::newRow("audio") << int(Channel::Audio) << QByteArray("\x80\x60\x00\x01\x00\x00\x00\x00\x01\x00\x00\x00", 12);
    QTest::newRow("cursor") << int(Channel::Cursor)
                            << QByteArray("\x29\x29\x00\x00\x01\x00\x00\x00", 8) + QByteArray(24, '\0');
}

void TstSimGarbage::udpGarbage()
{
    QFETCH(int, channel);
    QFETCH(QByteArray, prefix);
    SimFixture f;
    QVERIFY(f.start());
    const quint16 port = portOf(f.ports(), Channel(channel));
    QRandomGenerator rng(quint32(2000 + channel));
    const auto handled = [&] {
        const SimRecorder *r = f.sim->recorder();
        return r->count(Channel(channel), "error") + r->count(Channel(channel), "packet")
               + r->count(Channel(channel), "cursor") + r->count(Channel(channel), "probe");
    };
    // Every datagram is either taken or refused with an error. UDP has no flow
    // control: the datagrams go out in batches, each once the simulator has handled
    // the last, so that a reader the machine does not schedule for a while loses
    // none to a full receive queue.
    constexpr int Batch = 20, Datagrams = 200;
    QUdpSocket u;
    for (int sent = 0; sent < Datagrams;) {
        for (int i = 0; i < Batch; ++i, ++sent)
            u.writeDatagram(garbage(rng, prefix).left(1400), QHostAddress::LocalHost, port);
        QVERIFY2(f.sim->recorder()->waitUntil([&] { return handled() >= sent; }),
                 qPrintable(QStringLiteral("%1 of %2 datagrams handled").arg(handled()).arg(sent)));
    }
    QCOMPARE(handled(), Datagrams);
    // Then the simulator still answers a probe.
    QByteArray probe(50, '\0');
    qToBigEndian(quint32(11), reinterpret_cast<uchar *>(probe.data()) + 12);
    probe.replace(20, 11, "FindLumbrix");
    QUdpSocket q;
    QVERIFY(q.bind(QHostAddress(QHostAddress::LocalHost), 0));
    q.writeDatagram(probe.left(50), QHostAddress::LocalHost, f.ports().discovery);
    QVERIFY(q.waitForReadyRead(3000));
}

QTEST_GUILESS_MAIN(TstSimGarbage)
#include "tst_sim_garbage.moc"
