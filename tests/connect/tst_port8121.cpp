/*
 * Checks the short text requests built by Port8121Request, the parsing of the replies, and the
 * blocking exchange of Port8121Client. The first cases compare bytes and parsed values without a
 * network. The others use a ScriptedPeer on loopback that plays back timed chunks once a request
 * is complete. The client blocks while it waits, so it runs on a worker thread while the test
 * thread keeps processing events for the peer. Time limits in these cases are wide, meant to tell
 * which condition ended a wait rather than to measure it.
 */
#include "connect/port8121client.h"
#include "connect/port8121request.h"
#include "connect/serverfeaturebits.h"
#include "connect/serverinfo.h"

#include <QColor>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtConcurrent>
#include <QtTest>

namespace {
// A one-connection peer on 127.0.0.1 that answers the first complete request
// with a scripted list of chunks, each after its own delay.
class ScriptedPeer : public QObject
{
    Q_OBJECT
public:
    // The delay counts from the chunk before it, not from the request.
    struct Chunk
    {
        int delayMs;
        QByteArray bytes;
    };
    // Chosen by the number of requests answered so far. An empty script means the peer stays
    // silent.
    QList<Chunk> script;      // the answer to the first request
    QList<Chunk> laterScript; // the answer to the second one
    // When set, the peer disconnects 10 ms after the last chunk of the answer was due.
    bool closeAfter = false;
    // Collects the raw bytes of all requests, so a case can compare exactly what went over the
    // wire.
    QByteArray received;

    ScriptedPeer()
    {
        // Port 0 lets the system pick a free port, which port() then reports.
        server.listen(QHostAddress::LocalHost, 0);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            socket = server.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, this, [this] {
                received += socket->readAll();
                // A blank line ends a request. Counting the endings over everything received finds
                // one split across reads and also handles two arriving in one read. A request
                // without a blank line gets no answer.
                while (received.count("\r\n\r\n") > answered) {
                    const QList<Chunk> &answer = answered == 0 ? script : laterScript;
                    ++answered;
                    int at = 0;
                    for (const Chunk &c : answer) {
                        // Adds the delays up: 0, 150 and 150 fire at 0, 150 and 300 ms after the
                        // request.
                        at += c.delayMs;
                        // The timer fires after this loop is over, so the lambda takes its own
                        // copy of the bytes instead of the loop's reference. Passing this as
                        // context drops the timer if the peer is destroyed first.
                        const QByteArray bytes = c.bytes;
                        QTimer::singleShot(at, this, [this, bytes] { socket->write(bytes); });
                    }
                    if (closeAfter)
                        QTimer::singleShot(at + 10, this, [this] { socket->disconnectFromHost(); });
                }
            });
        });
    }
    quint16 port() const { return server.serverPort(); }

private:
    QTcpServer server;
    QTcpSocket *socket = nullptr;
    int answered = 0;
};

// Runs one exchange on a worker thread while the peer is served here.
QByteArray exchangeWith(ScriptedPeer &peer, const QByteArray &request, int waitMs, bool json,
                        qint64 *elapsed = nullptr)
{
    // The peer is captured by reference, which holds because the function doesn't return before
    // the worker has finished. The request is copied.
    QFuture<QByteArray> f = QtConcurrent::run([&peer, request, waitMs, json, elapsed] {
        Port8121Client client;
        if (!client.connectTo(QStringLiteral("127.0.0.1"), peer.port(), 2000))
            return QByteArrayLiteral("<no connection>");
        // Started after the connection is up, so the measured time covers the exchange alone.
        QElapsedTimer t;
        t.start();
        // JSON replies are complete by their structure; text replies are read with "success" as
        // the text to look for.
        const QByteArray reply = json ? client.exchangeJson(request, waitMs)
                                      : client.exchangeText(request, waitMs, "success");
        if (elapsed)
            *elapsed = t.elapsed();
        return reply;
    });
    // The peer's sockets and timers belong to this thread and work through its event loop.
    // Blocking on the future here would leave the client without an answer.
    while (!f.isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return f.result();
}
} // namespace

class TestPort8121 : public QObject
{
    Q_OBJECT
private slots:
    // Fixes the wire format of each request. The endings differ on purpose of the comparison: some
    // finish with a blank line, others with a single line break or with none.
    void requestBytes_data()
    {
        QTest::addColumn<QByteArray>("actual");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("GETPASSWORDCONFIG") << Port8121Request::getPasswordConfig()
                                           << QByteArray("GETPASSWORDCONFIG\r\nvornix\r\n\r\n");
        QTest::newRow("getServerInfo") << Port8121Request::getServerInfo() << QByteArray("getServerInfo\r\n1\r\n\r\n");
        QTest::newRow("getListenedPort") << Port8121Request::getListenedPort()
                                         << QByteArray("getListenedPort\r\n1\r\n\r\n");
        QTest::newRow("CHECKPASSWORD") << Port8121Request::checkPassword(QStringLiteral("abcdefgh"))
                                       << QByteArray("CHECKPASSWORD\r\nabcdefgh\r\n\r\n");
        // Latin-1 is used here: the accented letter becomes the one byte E9, and a character
        // outside Latin-1 becomes a question mark. The sayByebye row below sends the same letter
        // as the two UTF-8 bytes C3 A9.
        QTest::newRow("keep-alive latin1") << Port8121Request::keepAlive(QStringLiteral("Caf\u00e9 \u4e2d"))
                                           << QByteArray("CHECKPASSWORD\r\nCaf\xe9 ?\r\n");
        QTest::newRow("sayByebye utf8") << Port8121Request::sayByebye(QStringLiteral("Caf\u00e9"))
                                        << QByteArray("sayByebye\r\nCaf\xc3\xa9\r\n2\r\n\r\n");
        QTest::newRow("stop request") << Port8121Request::stopRequest() << QByteArray("{\"stopRunning\":\"N\"}");
        QTest::newRow("auth") << Port8121Request::auth(8989) << QByteArray("auth\r\ntest 8989 Vornix \r\n\r\n");
        // Colon, slashes and the blank in the path are percent-encoded, so the blanks that
        // separate the fields stay unambiguous. The slash put in front of the path and the one in
        // the MIME type are left as they are.
        QTest::newRow("Openfile") << Port8121Request::openFile(QStringLiteral("C:/Docs/a b.pdf"),
                                                               QStringLiteral("application/pdf"))
                                  << QByteArray("Openfile\r\nOpen /C%3A%2FDocs%2Fa%20b.pdf application/pdf \r\n");
        // Ends with one line break, while the plain key event in the next row ends with a blank
        // line.
        QTest::newRow("KEYEVENT menu") << Port8121Request::keyEventMenu(4) << QByteArray("KEYEVENT\r\n4\r\n");
        QTest::newRow("KEYEVENT key") << Port8121Request::keyEvent(66) << QByteArray("KEYEVENT\r\n66\r\n\r\n");
        QTest::newRow("MIRRORTOUCHEVENT") << Port8121Request::mirrorTouch(0, 640, 360)
                                          << QByteArray("MIRRORTOUCHEVENT\r\n0\r\n{640,360}\r\n");
        // Two commands in one buffer, so a single write carries both in this order.
        QTest::newRow("long press") << Port8121Request::longPress(10, 20)
                                    << QByteArray("SWICHEVENT\r\n1\r\n\r\nTOUCHLOGNPRESS\r\n{10,20}\r\n");
        QTest::newRow("PAINT_MSG") << Port8121Request::paintMsg(2, -5, 7) << QByteArray("PAINT_MSG\r\n2 -5 7\r\n\r\n");
        // The colour is written as a signed 32-bit number: opaque red is 0xFFFF0000, which reads
        // as -65536.
        QTest::newRow("PEN_STYLE opaque red") << Port8121Request::penStyle(QColor(Qt::red).rgba(), 8)
                                              << QByteArray("PEN_STYLE\r\n-65536\r\n8\r\n\r\n");
        QTest::newRow("DRAW on") << Port8121Request::draw(true) << QByteArray("DRAW\r\n1\r\n\r\n");
        QTest::newRow("DRAW off") << Port8121Request::draw(false) << QByteArray("DRAW\r\n0\r\n\r\n");
        QTest::newRow("CLEAR") << Port8121Request::clear() << QByteArray("CLEAR\r\ntrue\r\n\r\n");
        // The number before the text is its length in UTF-16 units. The accented letter counts as
        // one, giving 5, although the text takes 6 bytes in UTF-8.
        QTest::newRow("CONTENT counts UTF-16 units")
            << Port8121Request::content(QStringLiteral("h\u00e9llo"))
            << QByteArray("CONTENT\r\n1\r\n5 h\xc3\xa9llo\r\n\r\n");
        QTest::newRow("TVMirrorStart") << Port8121Request::tvMirrorStart() << QByteArray("TVMirrorStart\r\n0\r\n");
        QTest::newRow("TVMirrorStop") << Port8121Request::tvMirrorStop() << QByteArray("TVMirrorStop\r\n0\r\n");
        // Line breaks in free text cannot start a second command.
        QTest::newRow("name with CR LF") << Port8121Request::sayByebye(QStringLiteral("PC\r\nTVMirrorStop"))
                                         << QByteArray("sayByebye\r\nPCTVMirrorStop\r\n2\r\n\r\n");
        QTest::newRow("keep-alive name with LF") << Port8121Request::keepAlive(QStringLiteral("a\nb"))
                                                 << QByteArray("CHECKPASSWORD\r\nab\r\n");
        // A password with a line break is refused with an empty request. Removing the break, as is
        // done for names, would send a different password from the one entered.
        QTest::newRow("password with CR LF refused")
            << Port8121Request::checkPassword(QStringLiteral("1234\r\n\r\nsayByebye")) << QByteArray();
        QTest::newRow("code with LF refused") << Port8121Request::checkPassword(QStringLiteral("ABC\nDEFG"))
                                              << QByteArray();
        // The length is taken after the line break is removed, so it is 2 and matches the text
        // that follows.
        QTest::newRow("CONTENT with line break")
            << Port8121Request::content(QStringLiteral("a\r\nb")) << QByteArray("CONTENT\r\n1\r\n2 ab\r\n\r\n");
    }
    void requestBytes()
    {
        QFETCH(QByteArray, actual);
        QFETCH(QByteArray, expected);
        QCOMPARE(actual, expected);
    }

    // Text is read as hexadecimal with or without the prefix. What can't be read, or doesn't fit a
    // positive signed 32-bit number, gives 0, which means no features.
    void featureBits_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint32>("word");
        QTest::newRow("0x prefix") << "0x100140" << qint32(0x100140);
        QTest::newRow("no prefix") << "100140" << qint32(0x100140);
        QTest::newRow("upper X") << "0X1F" << qint32(0x1F);
        // One above the largest accepted value, which the last row holds. It becomes 0 rather than
        // wrapping to a negative word.
        QTest::newRow("above signed 32") << "80000000" << qint32(0);
        QTest::newRow("not hex") << "zz" << qint32(0);
        QTest::newRow("empty") << "" << qint32(0);
        QTest::newRow("max") << "7fffffff" << qint32(0x7fffffff);
    }
    void featureBits()
    {
        QFETCH(QString, text);
        QFETCH(qint32, word);
        QCOMPARE(ServerFeatureBits::fromText(text).word(), word);
    }

    void featureBitNames()
    {
        // 0x100140 has bits 6, 8 and 20 set, and the three checks that follow hold for it. Bits 9,
        // 21, 24 and 28 are clear, which the negative checks rely on.
        const ServerFeatureBits f = ServerFeatureBits::fromText(QStringLiteral("0x100140"));
        QVERIFY(f.havePassword());
        QVERIFY(f.isProVersion());
        QVERIFY(f.isTessmorPro());
        QVERIFY(!f.isWindows());
        QVERIFY(!f.isPreviewV2());
        QVERIFY(!f.needsServerQuery());
        // Either of the bits 24 and 28 is enough to call for a server query; bit 28 also marks a
        // dynamic port.
        QVERIFY(ServerFeatureBits(1 << 24).needsServerQuery());
        QVERIFY(ServerFeatureBits(1 << 28).needsServerQuery());
        QVERIFY(ServerFeatureBits(1 << 28).isDynamicPort());
        QVERIFY(ServerFeatureBits(1 << 9).isWindows());
        QVERIFY(ServerFeatureBits(1 << 21).isPreviewV2());
    }

    // The last two columns are the product type and the same type refined by lite and
    // versionFeature. In both, -1 stands for not determined.
    void serverInfo_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("usable");
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint32>("word");
        QTest::addColumn<int>("productType");
        QTest::addColumn<int>("withVariants");
        QTest::newRow("name and feature") << QByteArray("{\"name\":\"Room 1\",\"feature\":\"0x100140\"}") << true
                                          << "Room 1" << qint32(0x100140) << -1 << -1;
        // Without a feature the reply is not usable, yet the name is still filled in.
        QTest::newRow("no feature") << QByteArray("{\"name\":\"Room 1\"}") << false << "Room 1" << qint32(0) << -1
                                    << -1;
        // The type is found as a part of a longer text. The next row shows that the search is
        // case-sensitive.
        QTest::newRow("B2B substring") << QByteArray("{\"name\":\"a\",\"feature\":\"1\",\"productType\":\"TavnLTV B2B-Pro\"}")
                                       << true << "a" << qint32(1) << 0 << 0;
        QTest::newRow("case matters") << QByteArray("{\"name\":\"a\",\"feature\":\"1\",\"productType\":\"tavnltv b2b\"}")
                                      << true << "a" << qint32(1) << -1 << -1;
        QTest::newRow("B2C") << QByteArray("{\"name\":\"a\",\"feature\":\"1\",\"productType\":\"TavnLTV B2C\"}") << true
                             << "a" << qint32(1) << 1 << 1;
        // lite changes the refined type from 0 to 2 and leaves the plain one at 0. It is accepted
        // as text here and as a boolean in the next row.
        QTest::newRow("lite as text") << QByteArray("{\"name\":\"a\",\"feature\":\"1\",\"productType\":\"TavnLTV B2B\",\"lite\":\"1\"}")
                                      << true << "a" << qint32(1) << 0 << 2;
        // With versionFeature 2 the refined type is 3 even though lite is set too, and no
        // productType is needed for that.
        QTest::newRow("lite true, versionFeature 2")
            << QByteArray("{\"name\":\"a\",\"feature\":\"1\",\"lite\":true,\"versionFeature\":2}") << true << "a"
            << qint32(1) << -1 << 3;
        // The escaped quotes belong to the name in the JSON, and parsing takes them out of it:
        // R"1" becomes R1.
        QTest::newRow("quotes removed") << QByteArray("{\"name\":\"R\\\"1\\\"\",\"feature\":\"0x40\"}") << true << "R1"
                                        << qint32(0x40) << -1 << -1;
        QTest::newRow("numeric name") << QByteArray("{\"name\":42,\"feature\":\"40\"}") << true << "42" << qint32(0x40)
                                      << -1 << -1;
        QTest::newRow("array") << QByteArray("[1,2]") << false << "" << qint32(0) << -1 << -1;
        QTest::newRow("garbage") << QByteArray("\x01\x02garbage{") << false << "" << qint32(0) << -1 << -1;
        // A repeated key keeps its last value, whatever the first one held.
        QTest::newRow("repeated key, last wins")
            << QByteArray("{\"feature\":{\"a\":[1]},\"name\":\"a\",\"feature\":\"0x40\",\"name\":[2],\"name\":\"b\"}")
            << true << "b" << qint32(0x40) << -1 << -1;
        // The length is given because the array would otherwise end at the zero byte: 26 bytes of
        // JSON, the zero and 4 more make 31. Parsing has to stop at the zero instead of failing on
        // what follows.
        QTest::newRow("zero byte ends the text") << QByteArray("{\"name\":\"a\",\"feature\":\"1\"}\0junk", 31) << true
                                                 << "a" << qint32(1) << -1 << -1;
    }
    void serverInfo()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, usable);
        QFETCH(QString, name);
        QFETCH(qint32, word);
        QFETCH(int, productType);
        QFETCH(int, withVariants);
        const ServerInfo info = ServerInfo::parse(reply);
        QCOMPARE(info.isUsable(), usable);
        QCOMPARE(info.name(), name);
        QCOMPARE(info.features().word(), word);
        QCOMPARE(info.productType(), productType);
        QCOMPARE(info.productTypeWithVariants(), withVariants);
    }

    // Replies arrive however the receiver's stack splits them.
    void replyReading_data()
    {
        // delays and chunks run in parallel and must have the same length, as replyReading pairs
        // them by index.
        QTest::addColumn<QList<int>>("delays");
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<bool>("json");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray info = "{\"name\":\"Room 1\",\"feature\":\"0x100140\"}";
        QTest::newRow("whole") << QList<int>{0} << QList<QByteArray>{info} << true << info;
        // No piece but the last completes the object, so the client has to go on reading over two
        // gaps of 150 ms.
        QTest::newRow("JSON in three pieces") << QList<int>{0, 150, 150}
                                              << QList<QByteArray>{info.left(5), info.mid(5, 10), info.mid(15)} << true
                                              << info;
        // "success" is split between the pieces, so it has to be looked for in the collected reply
        // and not in each read.
        QTest::newRow("text in two pieces") << QList<int>{0, 150} << QList<QByteArray>{"suc", "cess\r\n"} << false
                                            << QByteArray("success\r\n");
        // The gap of 200 ms must not be taken for the end of the reply, so the pause that ends an
        // unmarked text has to be longer than that.
        QTest::newRow("text without end mark in two pieces")
            << QList<int>{0, 200} << QList<QByteArray>{"password", " required"} << false
            << QByteArray("password required");
        // The bytes are neither JSON nor valid UTF-8. They are handed back unchanged, leaving it
        // to the parser to reject them.
        QTest::newRow("garbage taken as it is") << QList<int>{0} << QList<QByteArray>{QByteArray("\xff\xfe{{", 4)}
                                                << true << QByteArray("\xff\xfe{{", 4);
    }
    void replyReading()
    {
        QFETCH(QList<int>, delays);
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(bool, json);
        QFETCH(QByteArray, expected);
        ScriptedPeer peer;
        for (int i = 0; i < chunks.size(); ++i)
            peer.script << ScriptedPeer::Chunk{delays.at(i), chunks.at(i)};
        // The wait is long enough for every piece; a complete reply ends it early.
        const QByteArray reply = exchangeWith(peer, Port8121Request::getServerInfo(), json ? 1500 : 3000, json);
        QCOMPARE(reply, expected);
        // The request went out once, with nothing added before or after it.
        QCOMPARE(peer.received, Port8121Request::getServerInfo());
    }

    // The script is empty, so the wait of 300 ms runs out and the reply is empty. The lower bound
    // of 250 ms leaves room for timer tolerance.
    void silenceEndsTheWait()
    {
        ScriptedPeer peer;
        qint64 elapsed = 0;
        const QByteArray reply =
            exchangeWith(peer, Port8121Request::getServerInfo(), 300, true, &elapsed);
        QVERIFY(reply.isEmpty());
        QVERIFY2(elapsed >= 250, qPrintable(QString::number(elapsed)));
    }

    // "no" is not complete JSON, so without the disconnect the client would go on waiting for up
    // to 20 s. Ending before 15 s shows that the closed connection ended the read, and what had
    // arrived is still returned.
    void peerClosingEndsTheRead()
    {
        ScriptedPeer peer;
        peer.script << ScriptedPeer::Chunk{0, "no"};
        peer.closeAfter = true;
        qint64 elapsed = 0;
        const QByteArray reply = exchangeWith(peer, Port8121Request::getPasswordConfig(), 20000, true, &elapsed);
        QCOMPARE(reply, QByteArray("no"));
        QVERIFY2(elapsed < 15000, qPrintable(QString::number(elapsed)));
    }

    // A text reply without an end mark ends after a short pause, not at the end of the wait.
    void unmarkedTextEndsAfterAPause()
    {
        ScriptedPeer peer;
        peer.script << ScriptedPeer::Chunk{0, "open"};
        qint64 elapsed = 0;
        // The reply has neither "success" nor a line break, so just the pause after the last byte
        // can end it before the 30 s are over.
        const QByteArray reply = exchangeWith(peer, Port8121Request::getPasswordConfig(), 30000, false, &elapsed);
        QCOMPARE(reply, QByteArray("open"));
        QVERIFY2(elapsed < 20000, qPrintable(QString::number(elapsed)));
    }

    // The tail of a reply that came after its wait does not spoil the next reply.
    void lateTailIsNotTakenForTheNextReply()
    {
        ScriptedPeer peer;
        // The tail is due 1500 ms after the request, while the first exchange waits 1000 ms at
        // most and so returns "op" alone.
        peer.script << ScriptedPeer::Chunk{0, "op"} << ScriptedPeer::Chunk{1500, "en"};
        const QByteArray info = "{\"name\":\"R\",\"feature\":\"1\"}";
        peer.laterScript << ScriptedPeer::Chunk{0, info};
        QFuture<QList<QByteArray>> f = QtConcurrent::run([&peer] {
            Port8121Client client;
            client.connectTo(QStringLiteral("127.0.0.1"), peer.port(), 2000);
            QList<QByteArray> replies;
            replies << client.exchangeText(Port8121Request::getPasswordConfig(), 1000, "password");
            // Counted from the end of the first exchange, this reaches past the moment the tail is
            // sent. The leftover "en" is then waiting on the connection when the next request
            // starts, and has to be discarded before that reply is read.
            QThread::msleep(1500); // the tail arrives meanwhile
            replies << client.exchangeJson(Port8121Request::getServerInfo(), 3000);
            return replies;
        });
        while (!f.isFinished())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCOMPARE(f.result().value(0), QByteArray("op"));
        QCOMPARE(f.result().value(1), info);
    }

    // checkPassword returns an empty request for a password with a line break, and the exchange
    // must treat that as nothing to send. The check on received matters most, since an empty reply
    // alone could also mean the peer didn't answer.
    void refusedRequestSendsNothing()
    {
        ScriptedPeer peer;
        peer.script << ScriptedPeer::Chunk{0, "success"};
        const QByteArray reply =
            exchangeWith(peer, Port8121Request::checkPassword(QStringLiteral("x\r\ny")), 200, false);
        QVERIFY(reply.isEmpty());
        QVERIFY(peer.received.isEmpty());
    }

    void cancelAbandonsTheWait()
    {
        ScriptedPeer peer;
        // Atomic because the test thread sets it while the worker reads it through the client's
        // callback.
        std::atomic<bool> cancel{false};
        QElapsedTimer t;
        t.start();
        QFuture<QByteArray> f = QtConcurrent::run([&peer, &cancel] {
            Port8121Client client([&cancel] { return cancel.load(); });
            client.connectTo(QStringLiteral("127.0.0.1"), peer.port(), 2000);
            return client.exchange(Port8121Request::getServerInfo(), 30000, &Port8121Client::jsonComplete);
        });
        // Cancelling before the request has arrived would test something else; from here on the
        // client is waiting for a reply that never comes.
        QTRY_VERIFY(peer.received.size() > 0);
        cancel = true;
        while (!f.isFinished())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QVERIFY(f.result().isEmpty());
        // Well below the 30 s wait, so it was the cancel flag that ended the exchange.
        QVERIFY(t.elapsed() < 20000);
    }

    void unreachablePort()
    {
        // Listening and closing again gives a port number that was free a moment ago, so
        // connecting to it should be refused.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        const quint16 port = probe.serverPort();
        probe.close();
        Port8121Client client;
        QVERIFY(!client.connectTo(QStringLiteral("127.0.0.1"), port, 1000));
        // An exchange on a client that never connected returns an empty reply, so callers can
        // treat it like silence.
        QVERIFY(client.exchange(Port8121Request::getServerInfo(), 100, &Port8121Client::jsonComplete).isEmpty());
    }
};

// No GUI is needed; QColor, used for the pen style, works without a GUI application.
QTEST_GUILESS_MAIN(TestPort8121)
#include "tst_port8121.moc"
