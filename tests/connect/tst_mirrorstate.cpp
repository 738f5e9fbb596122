#include "connect/mirrorstatemanager.h"
#include "shell/socketporttool.h"

#include "support/logcapture.h"
#include "testpeer.h"

#include <QTcpServer>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

class TestMirrorState : public QObject
{
    Q_OBJECT
private slots:
    void notice_data()
    {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<int>("flag");
        using L = QList<QByteArray>;
        QTest::newRow("whole") << L{"STOP_MIRROR"} << 0;
        QTest::newRow("inside other text") << L{"xx STOP_MIRROR yy"} << 0;
        QTest::newRow("lower case") << L{"stop_mirror"} << 1;
        QTest::newRow("other text") << L{"hello", "STOP MIRROR"} << 1;
        QTest::newRow("twice") << L{"STOP_MIRROR", "STOP_MIRROR"} << 0;
        QTest::newRow("split after five") << L{"STOP_", "MIRROR"} << 0;
        QTest::newRow("split after one") << L{"abcS", "TOP_MIRROR"} << 0;
        QTest::newRow("split before last") << L{"STOP_MIRRO", "R\n"} << 0;
        QTest::newRow("split in three") << L{"ST", "OP_MI", "RROR"} << 0;
        QTest::newRow("split with a gap") << L{"STOP_", "x", "MIRROR"} << 1;
    }

    void notice()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(int, flag);
        TestPeer peer;
        QVERIFY(peer.listen());
        MirrorStateManager listener("127.0.0.1", peer.port());
        QCOMPARE(listener.mirroring(), 1);
        QString seen;
        connect(&listener, &MirrorStateManager::SignalStateMessag, this, [&seen](const QString &t) { seen += t; });
        QTRY_VERIFY_WITH_TIMEOUT(peer.connected(), 5000);
        QString sent;
        for (const QByteArray &c : qAsConst(chunks)) {
            peer.write(c);
            sent += QString::fromUtf8(c);
            // Waiting for each chunk to be taken keeps the chunks apart.
            QTRY_COMPARE_WITH_TIMEOUT(seen, sent, 5000);
        }
        QCOMPARE(listener.mirroring(), flag);
    }

    void portFromPortTable()
    {
        TestPeer peer;
        QVERIFY(peer.listen());
        socketPortTool::getInstance()->pausePortJson(
            "{\"hasChanged\":true,\"ports\":{\"52030\":" + QByteArray::number(peer.port()) + "}}");
        MirrorStateManager listener("127.0.0.1");
        socketPortTool::getInstance()->resetPorts();
        QCOMPARE(listener.port(), peer.port());
        QTRY_VERIFY_WITH_TIMEOUT(peer.connected(), 5000);
        peer.write("STOP_MIRROR");
        QTRY_COMPARE_WITH_TIMEOUT(listener.mirroring(), 0, 5000);
    }

    // A refused connection is not tried again: the flag stays 1 even once a
    // receiver on that port would send the notice, while a listener made then
    // connects and hears it.
    void refusedConnectionIsNotRetried()
    {
        LogCapture log;
        const int port = TestPeer::freePort();
        MirrorStateManager early("127.0.0.1", port);
        QTRY_VERIFY_WITH_TIMEOUT(log.contains("MirrorStateManager::MirrorStateManager"), 5000);
        QTest::qWait(300); // the refusal on loopback comes at once
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, quint16(port)));
        MirrorStateManager late("127.0.0.1", port);
        QVERIFY(server.waitForNewConnection(5000));
        QTcpSocket *s = server.nextPendingConnection();
        s->write("STOP_MIRROR");
        s->flush();
        QTRY_COMPARE_WITH_TIMEOUT(late.mirroring(), 0, 5000);
        // A retrying listener would have come back within this while.
        QVERIFY(!server.waitForNewConnection(1500));
        QCOMPARE(early.mirroring(), 1);
    }

    // Destroyed while its connection attempt still waits (the receiver's backlog
    // is full, so the handshake never completes): the destructor returns once
    // the listener's loop has ended.
    void destroyedWhileConnecting()
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        QVERIFY(fd >= 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QVERIFY(::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a)) == 0);
        socklen_t len = sizeof(a);
        QVERIFY(::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0);
        QVERIFY(::listen(fd, 0) == 0);
        const quint16 port = ntohs(a.sin_port);
        // Fill the backlog; later handshakes are left unanswered.
        QList<QTcpSocket *> fillers;
        for (int i = 0; i < 3; ++i) {
            fillers << new QTcpSocket(this);
            fillers.last()->connectToHost(QHostAddress::LocalHost, port);
        }
        QTest::qWait(200);
        for (int i = 0; i < 5; ++i) {
            LogCapture log;
            QElapsedTimer t;
            t.start();
            auto *listener = new MirrorStateManager("127.0.0.1", port);
            delete listener;
            QVERIFY2(log.contains("MirrorStateManager thread stopped"), "the loop had not ended");
            QVERIFY2(t.elapsed() < 5000, qPrintable(QString::number(t.elapsed())));
        }
        qDeleteAll(fillers);
        ::close(fd);
    }
};

QTEST_GUILESS_MAIN(TestMirrorState)
#include "tst_mirrorstate.moc"
