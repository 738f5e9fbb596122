/*
 * Drives MirrorStateManager against a TestPeer on loopback and checks that its flag goes from 1 to
 * 0 once the stop text has arrived, however the bytes were cut. The data-driven test sends its
 * chunks one at a time and waits until the listener has reported each. The other tests cover the
 * port lookup, a refused connection and destruction while connecting.
 */
#include "connect/mirrorstatemanager.h"
#include "shell/socketporttool.h"

#include "testpeer.h"

#include <QtTest>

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
        // Neither chunk holds the whole text, so the flag drops only if the listener matches
        // across reads.
        QTest::newRow("split after five") << L{"STOP_", "MIRROR"} << 0;
        QTest::newRow("split after one") << L{"abcS", "TOP_MIRROR"} << 0;
        QTest::newRow("split before last") << L{"STOP_MIRRO", "R\n"} << 0;
        QTest::newRow("split in three") << L{"ST", "OP_MI", "RROR"} << 0;
        // The stream reads STOP_xMIRROR, so joining the pieces must not give a match and the flag
        // stays 1.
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
        // Both sent and seen grow with each chunk, so the comparison also catches text that was
        // lost, repeated or reordered.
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
        // The listener was built while the table mapped 52030 to the peer's port; resetting the
        // table must not change the port it took.
        socketPortTool::getInstance()->resetPorts();
        QCOMPARE(listener.port(), peer.port());
        QTRY_VERIFY_WITH_TIMEOUT(peer.connected(), 5000);
        peer.write("STOP_MIRROR");
        QTRY_COMPARE_WITH_TIMEOUT(listener.mirroring(), 0, 5000);
    }

    void noConnectionKeepsFlag()
    {
        MirrorStateManager listener("127.0.0.1", TestPeer::closedPort());
        // The refusal gets 200 ms to reach the listener before the flag is checked.
        QTest::qWait(200);
        QCOMPARE(listener.mirroring(), 1);
    }

    void destroyedAtOnce()
    {
        // The connection attempt is still pending when the listener goes.
        for (int i = 0; i < 20; ++i) {
            auto *listener = new MirrorStateManager("127.0.0.1", TestPeer::closedPort());
            delete listener;
        }
    }
};

QTEST_GUILESS_MAIN(TestMirrorState)
#include "tst_mirrorstate.moc"
