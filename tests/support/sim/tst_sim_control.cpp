// The simulator's text and control channels, driven by hand-written bytes:
// port 8121, the JSON channel, the heartbeat, the mirroring-state port,
// discovery on loopback, mDNS announcements and the faults.

#include "simfixture.h"

#include "receiver_sim/commandserver.h"
#include "receiver_sim/simrecorder.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkDatagram>
#include <QThread>
#include <QTimer>
#include <QtEndian>
#include <QtTest>

using namespace receiversim;

// Qt Test calls a slot ending in _data first and then runs its partner once per row. Apart from
// recorderCountsAndWaits, which uses a bare SimRecorder, the tests start a SimFixture of their
// own, so faults, identity and recorded events do not carry over from one row to the next.
class TstSimControl : public QObject {
    Q_OBJECT
private slots:
    void serverQueries_data();
    void serverQueries();
    void eventCommandsParse_data();
    void eventCommandsParse();
    void badCommandClosesConnection_data();
    void badCommandClosesConnection();
    void faults_data();
    void faults();
    void refusedThenAccepted();
    void slowReadingStillReadsAll();
    void jsonExchange();
    void jsonBadLineCloses_data();
    void jsonBadLineCloses();
    void heartbeat();
    void mirrorStopNotice();
    void discoveryProbe();
    void discoveryBadDatagram_data();
    void discoveryBadDatagram();
    void mdnsAnnouncement();
    void recorderCountsAndWaits();
};

// Builds a 50-byte discovery datagram: the code big-endian at offset 0, the text length big-endian
// at 12, the text from 20, zeros elsewhere. "FindLumbrix" has 11 letters, so bytes 12 to 15 are 00
// 00 00 0b. Up to 30 bytes of text fit; a longer one is cut, while the length field keeps its full
// size.
static QByteArray probe(quint32 code, const QByteArray &text)
{
    QByteArray d(50, '\0');
    qToBigEndian(code, reinterpret_cast<uchar *>(d.data()));
    qToBigEndian(quint32(text.size()), reinterpret_cast<uchar *>(d.data()) + 12);
    d.replace(20, text.size(), text);
    return d.left(50);
}

// An empty expectation means that it is not checked. The rows with an empty expectContains thus
// prove something through expectMissing: the answer must exist but lack the given word.
void TstSimControl::serverQueries_data()
{
    QTest::addColumn<bool>("password");
    QTest::addColumn<bool>("dynamic");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QString>("expectContains");
    QTest::addColumn<QString>("expectMissing");

    QTest::newRow("no password") << false << false << QByteArray("GETPASSWORDCONFIG\r\nvornix\r\n\r\n")
                                 << "" << "password";
    QTest::newRow("password demanded") << true << false << QByteArray("GETPASSWORDCONFIG\r\nvornix\r\n\r\n")
                                       << "password" << "";
    QTest::newRow("right password") << true << false << QByteArray("CHECKPASSWORD\r\n1234\r\n\r\n")
                                    << "success" << "";
    QTest::newRow("wrong password") << true << false << QByteArray("CHECKPASSWORD\r\n9999\r\n\r\n")
                                    << "" << "success";
    // This form ends after one line, without the blank line that closes the other requests. It
    // must be answered all the same, here with "fail" because "My PC" is not the password 1234.
    QTest::newRow("keep-alive form answered") << true << false << QByteArray("CHECKPASSWORD\r\nMy PC\r\n")
                                              << "fail" << "";
    QTest::newRow("server info") << false << false << QByteArray("getServerInfo\r\n1\r\n\r\n")
                                 << "\"name\":\"Room 1\"" << "";
    QTest::newRow("static ports") << false << false << QByteArray("getListenedPort\r\n1\r\n\r\n")
                                  << "\"hasChanged\":false" << "";
    QTest::newRow("dynamic ports") << false << true << QByteArray("getListenedPort\r\n1\r\n\r\n")
                                   << "\"hasChanged\":true" << "";
}

void TstSimControl::serverQueries()
{
    QFETCH(bool, password);
    QFETCH(bool, dynamic);
    QFETCH(QByteArray, request);
    QFETCH(QString, expectContains);
    QFETCH(QString, expectMissing);

    SimFixture f;
    SimIdentity id;
    id.name = QStringLiteral("Room 1");
    id.requirePassword = password;
    id.password = QStringLiteral("1234");
    id.dynamicPorts = dynamic;
    // The identity is set before the simulator starts, so the first request already meets it.
    f.sim->setIdentity(id);
    QVERIFY(f.start());

    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, f.ports().command);
    QVERIFY(s.waitForConnected(3000));
    const QString reply = QString::fromUtf8(exchange(s, request));
    QVERIFY2(!reply.isEmpty(), "no reply");
    if (!expectContains.isEmpty())
        QVERIFY2(reply.contains(expectContains), qPrintable(reply));
    if (!expectMissing.isEmpty())
        QVERIFY2(!reply.contains(expectMissing), qPrintable(reply));

    // The feature field is hexadecimal text. Bit 20 must be set in any case, while bits 6 and 28
    // must equal the row's password and dynamic flags: with a password alone, 0x40 is set and
    // 0x10000000 is not.
    if (request.startsWith("getServerInfo")) {
        const QJsonObject o = QJsonDocument::fromJson(reply.toUtf8()).object();
        bool ok = false;
        const quint32 feature = o.value(QStringLiteral("feature")).toString().toUInt(&ok, 16);
        QVERIFY(ok);
        QVERIFY(feature & (1u << 20));
        QCOMPARE(bool(feature & (1u << 6)), password);
        QCOMPARE(bool(feature & (1u << 28)), dynamic);
    }
    if (request.startsWith("getListenedPort") && dynamic) {
        // The keys are the fixed port numbers a client knows, the values the ports this run really
        // bound, so a client can translate one into the other.
        const QJsonObject ports = QJsonDocument::fromJson(reply.toUtf8()).object().value("ports").toObject();
        QCOMPARE(ports.value("51030").toInt(), int(f.ports().frames));
        QCOMPARE(ports.value("51040").toInt(), int(f.ports().session));
        QCOMPARE(ports.value("57395").toInt(), int(f.ports().json));
        QCOMPARE(ports.size(), 6);
    }
    QCOMPARE(f.sim->commands().size(), 1);
}

// The same stream is sent whole and in pieces of 7 bytes, because the parser must not depend on
// where a read ends. The first piece stops after "MIRRORT", and a later one separates the CR from
// the LF behind the CONTENT text.
void TstSimControl::eventCommandsParse_data()
{
    QTest::addColumn<int>("chunk"); // bytes per write; 0: everything at once
    QTest::newRow("one write") << 0;
    QTest::newRow("7-byte writes") << 7;
}

void TstSimControl::eventCommandsParse()
{
    QFETCH(int, chunk);
    SimFixture f;
    QVERIFY(f.start());

    // Mixes the endings a command can have: some stop after their last argument line, others add a
    // blank line, and KEYEVENT comes both ways in a row. The CONTENT length counts characters, not
    // bytes: the accented word has 5 characters but 6 bytes in UTF-8. The last entry is JSON with
    // no line end at all.
    const QByteArray stream = QByteArray("MIRRORTOUCHEVENT\r\n0\r\n{640,360}\r\n")
                              + "PEN_STYLE\r\n-65536\r\n8\r\n\r\n"
                              + "CONTENT\r\n1\r\n5 h\xc3\xa9llo\r\n\r\n"
                              + "KEYEVENT\r\n4\r\n"
                              + "KEYEVENT\r\n66\r\n\r\n"
                              + "SWICHEVENT\r\n1\r\n\r\nTOUCHLOGNPRESS\r\n{10,20}\r\n"
                              + "PAINT_MSG\r\n2 100 200\r\n\r\n"
                              + "DRAW\r\n1\r\n\r\n"
                              + "CLEAR\r\ntrue\r\n\r\n"
                              + "TVMirrorStart\r\n0\r\n"
                              + "TVMirrorStop\r\n0\r\n"
                              + "Openfile\r\nOpen /C%3A%2FDocs%2Fa%20b.pdf application/pdf \r\n"
                              + "auth\r\ntest 8080 Vornix \r\n\r\n"
                              + "sayByebye\r\nMy PC\r\n2\r\n\r\n"
                              + "{\"stopRunning\":\"N\"}";
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, f.ports().command);
    QVERIFY(s.waitForConnected(3000));
    if (chunk == 0) {
        s.write(stream);
        s.flush();
    } else {
        for (int i = 0; i < stream.size(); i += chunk) {
            s.write(stream.mid(i, chunk));
            s.flush();
            s.waitForBytesWritten(1000);
        }
    }
    // The simulator parses in its own thread, so the test has to wait for the sixteenth command
    // before it looks at the list.
    QVERIFY(f.sim->recorder()->waitFor(Channel::Command, "command", 16));

    const QList<SimCommand> cmds = f.sim->commands();
    QCOMPARE(cmds.size(), 16);
    const QStringList names{"MIRRORTOUCHEVENT", "PEN_STYLE", "CONTENT", "KEYEVENT", "KEYEVENT", "SWICHEVENT",
                            "TOUCHLOGNPRESS", "PAINT_MSG", "DRAW", "CLEAR", "TVMirrorStart", "TVMirrorStop",
                            "Openfile", "auth", "sayByebye", "stopRunning"};
    for (int i = 0; i < names.size(); ++i)
        QCOMPARE(cmds.at(i).name, names.at(i));
    // The arguments come without their line ends, and the blank line closing a command must not
    // show up as an extra empty argument.
    QCOMPARE(cmds.at(0).args, QStringList({"0", "{640,360}"}));
    QCOMPARE(cmds.at(1).args, QStringList({"-65536", "8"}));
    QCOMPARE(cmds.at(2).args, QStringList({"1", QString::fromUtf8("5 h\xc3\xa9llo")}));
    QCOMPARE(cmds.at(6).args, QStringList({"{10,20}"}));
    QCOMPARE(cmds.at(14).args, QStringList({"My PC", "2"}));
    QCOMPARE(cmds.at(15).args, QStringList({"N"}));
    // The raw log must equal the sent bytes exactly, however they were cut into reads.
    QCOMPARE(f.sim->recorder()->raw(Channel::Command), stream);
    QCOMPARE(f.sim->recorder()->count(Channel::Command, "error"), 0);
    // None of these commands is answered.
    QVERIFY(!s.waitForReadyRead(300));
}

void TstSimControl::badCommandClosesConnection_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("unknown command") << QByteArray("BOGUS\r\nx\r\n\r\n");
    // The size is given because the data starts with a zero byte; built from the literal alone,
    // the array would be empty.
    QTest::newRow("binary garbage") << QByteArray("\x00\x01\x02\xff\r\n", 6);
    // 71680 bytes without a line end: the simulator must give up on the line instead of buffering
    // it for ever.
    QTest::newRow("endless line") << QByteArray(70 * 1024, 'A');
    // The length says 2 but three characters follow, so the text does not end where the command
    // claims.
    QTest::newRow("CONTENT length past the text") << QByteArray("CONTENT\r\n1\r\n2 abc\r\n\r\n");
    QTest::newRow("bad stop request") << QByteArray("{\"stopRunning\" \"N\"}");
}

void TstSimControl::badCommandClosesConnection()
{
    QFETCH(QByteArray, bytes);
    SimFixture f;
    QVERIFY(f.start());
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, f.ports().command);
    QVERIFY(s.waitForConnected(3000));
    s.write(bytes);
    s.flush();
    QVERIFY(waitClosed(s));
    QVERIFY(f.sim->recorder()->waitFor(Channel::Command, "error"));

    // The simulator itself goes on serving.
    QTcpSocket s2;
    s2.connectToHost(QHostAddress::LocalHost, f.ports().command);
    QVERIFY(s2.waitForConnected(3000));
    // The fixture's identity is left at its defaults here, under which the password "x" must be
    // accepted.
    QCOMPARE(exchange(s2, "CHECKPASSWORD\r\nx\r\n\r\n"), QByteArray("success"));
}

void TstSimControl::faults_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<int>("param");
    QTest::newRow("silence") << int(Fault::Silence) << 0;
    QTest::newRow("malformed") << int(Fault::MalformedReplies) << 0;
    // The second half of the reply follows 1500 ms after the first, far enough apart for the
    // client to see two reads.
    QTest::newRow("split") << int(Fault::SplitReplies) << 1500;
    QTest::newRow("close instead of reply") << int(Fault::CloseMidStream) << 0;
    QTest::newRow("close after 10 bytes") << int(Fault::CloseMidStream) << 10;
}

void TstSimControl::faults()
{
    QFETCH(int, fault);
    QFETCH(int, param);
    SimFixture f;
    SimIdentity id;
    id.name = QStringLiteral("Room 1");
    f.sim->setIdentity(id);
    QVERIFY(f.start());
    // Set while the simulator is already running, as a test would do in the middle of a session.
    f.sim->setFault(Channel::Command, Fault(fault), param);

    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, f.ports().command);
    QVERIFY(s.waitForConnected(3000));
    // This request is 20 bytes long. In the row with parameter 10 the connection therefore closes
    // while the request is being read, in the row with parameter 0 only when the reply is due;
    // both end in the CloseMidStream case below.
    s.write("getServerInfo\r\n1\r\n\r\n");
    s.flush();
    switch (Fault(fault)) {
    // Silence must look like a slow receiver, not a broken one: nothing arrives, the connection
    // stays open, and the request is still recorded.
    case Fault::Silence:
        QVERIFY(!s.waitForReadyRead(500));
        QCOMPARE(s.state(), QAbstractSocket::ConnectedState);
        QVERIFY(f.sim->recorder()->waitFor(Channel::Command, "command"));
        break;
    case Fault::MalformedReplies: {
        const QByteArray r = readSome(s);
        QVERIFY(!r.isEmpty());
        QJsonParseError pe;
        QJsonDocument::fromJson(r, &pe);
        QVERIFY(pe.error != QJsonParseError::NoError);
        break;
    }
    case Fault::SplitReplies: {
        QVERIFY(s.waitForReadyRead(3000));
        const QByteArray first = s.readAll();
        // Waits up to 5 s for the second half, well over the 1500 ms delay. The first part being
        // shorter than the whole shows the split, and the joined parts must parse, so no byte was
        // lost or repeated.
        const QByteArray all = first + readSome(s, 5000, 300);
        QVERIFY(first.size() < all.size());
        QVERIFY(QJsonDocument::fromJson(all).isObject());
        break;
    }
    case Fault::CloseMidStream:
        QVERIFY(waitClosed(s));
        break;
    default:
        QFAIL("unexpected row");
    }
}

void TstSimControl::refusedThenAccepted()
{
    SimFixture f;
    QVERIFY(f.start());
    f.sim->setFault(Channel::Command, Fault::RefuseConnections);
    // The attempt is repeated with a new socket until it is refused, because the simulator lives
    // in another thread and may need a moment to close its port. A time-out alone does not count;
    // the error must be a refusal.
    QVERIFY(f.sim->recorder()->waitUntil([&] {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, f.ports().command);
        return !s.waitForConnected(1000) && s.error() == QAbstractSocket::ConnectionRefusedError;
    }));
    f.sim->clearFaults();
    // The port asked for is the same as before the refusal, so this also shows that the simulator
    // came back on its old address.
    QVERIFY(f.sim->recorder()->waitUntil([&] {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, f.ports().command);
        return s.waitForConnected(1000);
    }));
}

void TstSimControl::slowReadingStillReadsAll()
{
    SimFixture f;
    QVERIFY(f.start());
    // Limits the reads to 100 bytes per tick. As 100 is 9 commands of 11 bytes and one byte more,
    // a full first read ends inside the tenth command, and the buffer has to carry the rest over
    // to the next tick.
    f.sim->setFault(Channel::Command, Fault::SlowReading, 100);
    QByteArray stream;
    for (int i = 0; i < 40; ++i)
        stream += "DRAW\r\n1\r\n\r\n"; // 11 bytes each
    QElapsedTimer t;
    t.start();
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, f.ports().command);
    QVERIFY(s.waitForConnected(3000));
    s.write(stream);
    s.flush();
    // 440 bytes need at least five reads: four of 100 and one of 40. The generous 15 s allow for a
    // loaded machine.
    QVERIFY(f.sim->recorder()->waitFor(Channel::Command, "command", 40, 15000));
    // 440 bytes at 100 bytes per 50 ms cannot be read in less than 200 ms.
    QVERIFY(t.elapsed() >= 200);
    QCOMPARE(f.sim->recorder()->raw(Channel::Command), stream);
}

void TstSimControl::jsonExchange()
{
    SimFixture f;
    // The greeting is queued before the client connects; it is expected behind the answer to the
    // client's first message, not at connection time.
    f.sim->setJsonGreeting({QJsonObject{{"deviceName", "Room 1"}, {"castMode", 1}}});
    f.sim->setCastRequestAnswer(1);
    QVERIFY(f.start());

    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, f.ports().json);
    QVERIFY(s.waitForConnected(3000));
    // Indented layout with the line feeds taken out, as the client writes it.
    const QByteArray info = "{    \"clientName\": \"My PC\",    \"clientType\": 0,    \"reportClientInfo\": \"N\","
                            "    \"versionCode\": 470,    \"versionName\": \"7.6.415\"}\n";
    QByteArray r = exchange(s, info);
    QList<QByteArray> lines = r.split('\n');
    // Two answers that each end in a line feed split into three parts, the last one empty.
    QVERIFY2(lines.size() >= 3, r.constData());
    QCOMPARE(QJsonDocument::fromJson(lines.at(0)).object().value("replyClientInfo").toString(), QString("N"));
    QCOMPARE(QJsonDocument::fromJson(lines.at(1)).object().value("deviceName").toString(), QString("Room 1"));

    const QByteArray hb = "{    \"heartbeat\": 5}\n";
    QCOMPARE(hb.size(), 21);
    r = exchange(s, hb);
    QCOMPARE(QJsonDocument::fromJson(r.trimmed()).object().value("replyHeartbeat").toInt(), 5);

    r = exchange(s, "{    \"requestCast\": 7}\n");
    // The answer carries the 1 given to setCastRequestAnswer, not the 7 of the request.
    QCOMPARE(QJsonDocument::fromJson(r.trimmed()).object().value("replyCastRequest").toInt(), 1);

    // A push without any request before it, which must still reach the client as one complete
    // line.
    f.sim->pushJson({{"inviteCast", "Teacher"}});
    r = readSome(s);
    QCOMPARE(QJsonDocument::fromJson(r.trimmed()).object().value("inviteCast").toString(), QString("Teacher"));
    QVERIFY(r.endsWith('\n'));

    // Two objects and an empty line in one write.
    s.write("{    \"disconnect\": \"N\"}\n\n{    \"replyInfo\": \"N\"}\n");
    s.flush();
    // Five objects in all: the client info, the heartbeat, the cast request and the two just sent.
    // The empty line between them must count neither as an object nor as an error.
    QVERIFY(f.sim->recorder()->waitFor(Channel::Json, "json", 5));
    const QList<QJsonObject> got = f.sim->jsonReceived();
    QCOMPARE(got.size(), 5);
    QCOMPARE(got.at(0).value("clientName").toString(), QString("My PC"));
    QCOMPARE(got.at(0).value("versionCode").toInt(), 470);
    QVERIFY(got.at(3).contains("disconnect"));
    QVERIFY(got.at(4).contains("replyInfo"));
}

void TstSimControl::jsonBadLineCloses_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("not JSON") << QByteArray("hello\n");
    // Valid JSON, but the channel takes objects only, so an array has to be refused like plain
    // text.
    QTest::newRow("array") << QByteArray("[1,2]\n");
    QTest::newRow("cut object") << QByteArray("{\"heartbeat\": \n");
}

void TstSimControl::jsonBadLineCloses()
{
    QFETCH(QByteArray, line);
    SimFixture f;
    QVERIFY(f.start());
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, f.ports().json);
    QVERIFY(s.waitForConnected(3000));
    s.write(line);
    s.flush();
    QVERIFY(waitClosed(s));
    // No wait is needed: the error is recorded before the connection is dropped, so it is in the
    // log once the client sees the close. Exactly one is expected for one bad line.
    QCOMPARE(f.sim->recorder()->count(Channel::Json, "error"), 1);
}

void TstSimControl::heartbeat()
{
    SimFixture f;
    QVERIFY(f.start());
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, f.ports().heartbeat);
    QVERIFY(s.waitForConnected(3000));
    // Makes one RTSP OPTIONS request; only the sequence number and the status differ between
    // calls, and the simulator must echo the first and record both.
    auto request = [](int cseq, int status) {
        return QStringLiteral("OPTIONS rtsp://127.0.0.1 RTSP/1.0\r\nCSeq: %1\r\nName: My PC\r\nStatus: %2\r\n"
                              "System: 1\r\nContent-Length: 0\r\n\r\n")
            .arg(cseq)
            .arg(status)
            .toUtf8();
    };
    // With nothing queued the body is an empty object, hence the length of 2.
    QCOMPARE(exchange(s, request(0, 0)), QByteArray("RTSP/1.0 200 OK\r\nCSeq: 0\r\nContent-Length: 2\r\n\r\n{}"));
    // A queued command is handed out once: the next request receives it in 15 bytes of body, and
    // the one after that gets "{}" again.
    f.sim->queueHeartbeatCommand(768);
    QByteArray r = exchange(s, request(1, 1));
    QVERIFY2(r.endsWith("\r\n\r\n{\"command\":768}"), r.constData());
    QVERIFY(r.contains("Content-Length: 15\r\n"));
    r = exchange(s, request(2, 1));
    QVERIFY(r.endsWith("{}"));
    // Queues the body as literal text, so a number in quotes can be sent too; the two quotes make
    // it 17 bytes instead of 15.
    f.sim->queueHeartbeatBody("{\"command\":\"769\"}");
    r = exchange(s, request(3, 1));
    QVERIFY2(r.endsWith("\r\nContent-Length: 17\r\n\r\n{\"command\":\"769\"}"), r.constData());

    const QVector<SimEvent> ev = f.sim->recorder()->events(Channel::Heartbeat, "options");
    QCOMPARE(ev.size(), 4);
    QCOMPARE(ev.at(0).fields.value("Name").toString(), QString("My PC"));
    QCOMPARE(ev.at(0).fields.value("Status").toString(), QString("0"));
    QCOMPARE(ev.at(1).fields.value("Status").toString(), QString("1"));
    QCOMPARE(ev.at(2).fields.value("CSeq").toString(), QString("2"));
}

void TstSimControl::mirrorStopNotice()
{
    SimFixture f;
    QVERIFY(f.start());
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, f.ports().mirrorState);
    QVERIFY(s.waitForConnected(3000));
    // waitForConnected can succeed before the simulator has accepted the socket. Without this wait
    // the notice could be sent while there is still no connection to carry it.
    QVERIFY(f.sim->recorder()->waitFor(Channel::MirrorState, "connected"));
    f.sim->sendStopMirror();
    QCOMPARE(readSome(s), QByteArray("STOP_MIRROR"));
    // A notice split over two writes, for the listener's edge case.
    f.sim->sendMirrorStateText("STOP_");
    // The first part is read before the second is sent; otherwise TCP could deliver both together
    // and the split would be lost.
    QCOMPARE(readSome(s), QByteArray("STOP_"));
    f.sim->sendMirrorStateText("MIRROR");
    QCOMPARE(readSome(s), QByteArray("MIRROR"));
    QCOMPARE(f.sim->recorder()->count(Channel::MirrorState, "sent"), 3);
}

void TstSimControl::discoveryProbe()
{
    SimFixture f;
    SimIdentity id;
    id.name = QStringLiteral("Room 1");
    f.sim->setIdentity(id);
    QVERIFY(f.start());

    QUdpSocket u;
    QVERIFY(u.bind(QHostAddress(QHostAddress::LocalHost), 0));
    const QByteArray p = probe(0, "FindLumbrix");
    QCOMPARE(p.size(), 50);
    // Size 4 is spelled out because the literal begins with zero bytes.
    QCOMPARE(p.mid(12, 4), QByteArray("\x00\x00\x00\x0b", 4));
    u.writeDatagram(p, QHostAddress::LocalHost, f.ports().discovery);
    QVERIFY(u.waitForReadyRead(3000));
    const QNetworkDatagram dg = u.receiveDatagram();
    const QString text = QString::fromUtf8(dg.data());
    QVERIFY(text.contains("Lumbrix"));
    // The answer is colon-separated: the name comes first, and the fifth field is a key=value pair
    // whose value must be the identity's feature word in hexadecimal.
    const QStringList fields = text.split(':');
    QVERIFY(fields.size() >= 6);
    QCOMPARE(fields.at(0), QString("Room 1"));
    const QStringList kv = fields.at(4).split('=');
    QCOMPARE(kv.size(), 2);
    QCOMPARE(kv.at(1).toUInt(nullptr, 16), id.effectiveFeature());

    // The older preview's screen request is recorded, not answered.
    u.writeDatagram(probe(26, "getScreenCap"), QHostAddress::LocalHost, f.ports().discovery);
    // Waiting for the record first makes the following silence meaningful: the request has been
    // handled by then, so a missing answer is not just a late one.
    QVERIFY(f.sim->recorder()->waitFor(Channel::Discovery, "screen-request"));
    QVERIFY(!u.waitForReadyRead(300));
}

// The first three rows differ from a good probe in one respect each: one byte short, a non-zero
// byte between the code and the length, or a length of 31 when only 30 bytes remain after offset
// 20. The last is well formed but carries a command the simulator does not know.
void TstSimControl::discoveryBadDatagram_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::newRow("short") << probe(0, "FindLumbrix").left(49);
    QByteArray junk = probe(0, "FindLumbrix");
    junk[5] = 1;
    QTest::newRow("reserved byte") << junk;
    QByteArray longText = probe(0, "FindLumbrix");
    qToBigEndian(quint32(31), reinterpret_cast<uchar *>(longText.data()) + 12);
    QTest::newRow("text length 31") << longText;
    QTest::newRow("unknown command") << probe(3, "Hello");
}

void TstSimControl::discoveryBadDatagram()
{
    QFETCH(QByteArray, datagram);
    SimFixture f;
    QVERIFY(f.start());
    QUdpSocket u;
    QVERIFY(u.bind(QHostAddress(QHostAddress::LocalHost), 0));
    u.writeDatagram(datagram, QHostAddress::LocalHost, f.ports().discovery);
    // A bad datagram must leave an error in the log and bring no answer. UDP has no connection to
    // close, so these are the signs to look for.
    QVERIFY(f.sim->recorder()->waitFor(Channel::Discovery, "error"));
    QVERIFY(!u.waitForReadyRead(200));
    // Still answers a good probe afterwards.
    u.writeDatagram(probe(0, "FindLumbrix"), QHostAddress::LocalHost, f.ports().discovery);
    QVERIFY(u.waitForReadyRead(3000));
}

// The receiver name as a listener derives it: the name bytes from offset 13,
// rebuilt back to front with "." for a byte equal to the length so far, then
// the text between "@" and the separator before "_raop".
static QString nameFromAnnouncement(const QByteArray &d)
{
    QByteArray raw = d.mid(13);
    raw = raw.left(raw.indexOf('\0') < 0 ? raw.size() : raw.indexOf('\0'));
    QByteArray text;
    for (int i = raw.size() - 1; i >= 0; --i) {
        // Going backwards through 02 'a' 'b', the text is "ab" when the byte 2 is reached; it
        // equals the size so far and becomes the dot of ".ab". The cast matters because bytes of
        // 128 and more would be negative as plain char.
        if (uchar(raw.at(i)) == text.size())
            text.prepend('.');
        else
            text.prepend(raw.at(i));
    }
    const QString s = QString::fromUtf8(text);
    const int a = s.indexOf('@');
    const int r = s.indexOf("_raop");
    // In "x@Room 7._raop" the "@" is at 1 and "_raop" at 9, so 9 - 1 - 2 = 6 characters are taken,
    // "Room 7", leaving out the dot. Without both marks in this order the result is empty and the
    // caller's comparison fails.
    if (a > 0 && a + 1 < r)
        return s.mid(a + 1, r - a - 2);
    return QString();
}

void TstSimControl::mdnsAnnouncement()
{
    SimFixture f;
    SimIdentity id;
    id.name = QStringLiteral("Room 7");
    f.sim->setIdentity(id);
    f.sim->setMdnsMarker("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
    QVERIFY(f.start());
    QUdpSocket u;
    QVERIFY(u.bind(QHostAddress(QHostAddress::LocalHost), 0));
    // Sent straight to this socket's loopback port, so the test needs neither a multicast group
    // nor the mDNS port.
    f.sim->sendMdnsAnnouncement(QHostAddress::LocalHost, u.localPort());
    QVERIFY(u.waitForReadyRead(3000));
    const QByteArray d = u.receiveDatagram().data();
    QVERIFY(d.size() > 13);
    // Bytes 2 and 3 of a DNS message are its flags, read big-endian: 0x8400 marks a response with
    // an authoritative answer.
    QCOMPARE(qFromBigEndian<quint16>(reinterpret_cast<const uchar *>(d.constData()) + 2), quint16(0x8400));
    QVERIFY(d.contains("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"));
    QCOMPARE(nameFromAnnouncement(d), QString("Room 7"));
}

// The recorder's counts follow its log through the oldest events being dropped and a
// clear; its waits end on an event recorded in another thread, on state changed by this
// thread's own events, and at their time-out.
void TstSimControl::recorderCountsAndWaits()
{
    SimRecorder r;
    r.setLimit(10);
    const QList<QPair<Channel, QString>> kinds = {{Channel::Frames, "frame"}, {Channel::Frames, "keyframe"},
                                                  {Channel::Audio, "packet"}, {Channel::Audio, ""}};
    for (int i = 0; i < 37; ++i) {
        // Mixes the kinds unevenly, with indices beginning 0, 1, 0, 2, 1, 2, so the dropped events
        // are not a tidy share of each kind and a wrong count would show.
        const auto &k = kinds.at((i * i + i / 3) % kinds.size());
        r.record(k.first, k.second);
    }
    QVERIFY(r.dropped() > 0);
    // Kept and dropped events must add up to the 37 recorded, so nothing vanishes uncounted.
    QCOMPARE(r.events().size() + r.dropped(), 37);
    for (const auto &k : kinds) {
        // The count is checked against the filtered log itself, by kind and by whole channel, so
        // the test need not know how many events are dropped at a time.
        QCOMPARE(r.count(k.first, k.second), r.events(k.first, k.second).size());
        QCOMPARE(r.count(k.first), r.events(k.first).size());
    }
    QCOMPARE(r.count(Channel::Logs), 0);
    r.clear();
    for (const auto &k : kinds)
        QCOMPARE(r.count(k.first, k.second), 0);

    QThread *other = QThread::create([&r] { r.record(Channel::Logs, "late"); });
    other->start();
    QVERIFY(r.waitFor(Channel::Logs, "late", 1, 10000));
    // The thread must have ended before it is deleted, as Qt aborts the program when a running
    // QThread is destroyed.
    QVERIFY(other->wait(10000));
    delete other;
    QCOMPARE(r.count(Channel::Logs, "late"), 1);

    bool flag = false;
    // The timer fires only if this thread's events are processed, so waitUntil has to run them
    // while it waits; simply blocking would end in the time-out.
    QTimer::singleShot(20, [&flag] { flag = true; });
    QVERIFY(r.waitUntil([&flag] { return flag; }, 10000));
    QVERIFY(!r.waitUntil([] { return false; }, 50));
}

// Runs with a QCoreApplication, which gives timers and sockets their event loop without needing a
// display.
QTEST_GUILESS_MAIN(TstSimControl)
#include "tst_sim_control.moc"
