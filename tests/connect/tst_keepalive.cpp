/*
 * Runs desktop_connect_manager_old against a TestPeer on loopback and checks the codes it reports
 * in order. Code 0 comes first; 1 follows once the peer answers, 2 when it stays silent or closes,
 * and 3 when the connection is refused. The codes are connected before start(), so the first one
 * is not missed. The client name written beforehand is part of each request the peer receives.
 */
#include "connect/desktop_connect_manager_old.h"

#include "testenv.h"
#include "testpeer.h"

#include <QtTest>

namespace {
// The context object makes a code emitted on another thread arrive through the test thread's event
// loop, so the list fills while QTRY macros, qWait or processEvents run.
void codesOf(desktop_connect_manager_old &m, QObject *context, QList<int> &codes)
{
    QObject::connect(&m, &desktop_connect_manager_old::report_status_signal, context,
                     [&codes](int c) { codes << c; });
}
} // namespace

class TestKeepAlive : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(useTemporaryHome(home));
        writeClientName("Desk PC");
    }

    void silentReceiverIsGivenUp()
    {
        TestPeer peer;
        QVERIFY(peer.listen());
        desktop_connect_manager_old keepAlive("127.0.0.1", peer.port());
        QList<int> codes;
        codesOf(keepAlive, this, codes);
        QElapsedTimer t;
        t.start();
        keepAlive.start();
        QTRY_COMPARE_WITH_TIMEOUT(codes, QList<int>({0, 2}), 15000);
        // Ten misses: five keep-alives and five silent seconds.
        QVERIFY2(t.elapsed() >= 3500, qPrintable(QString::number(t.elapsed())));
        const QByteArray one = "CHECKPASSWORD\r\nDesk PC\r\n";
        // The integer division counts whole requests, so a partial or different one makes the
        // comparison fail. One request is 24 bytes; 120 bytes would be five.
        QCOMPARE(peer.data(), one.repeated(peer.data().size() / one.size()));
        const int sent = peer.data().size() / one.size();
        QVERIFY2(sent >= 4 && sent <= 6, qPrintable(QString::number(sent)));
        keepAlive.stop();
    }

    void answeringReceiverStaysConnected()
    {
        TestPeer peer;
        QVERIFY(peer.listen());
        peer.onData = [&peer](int i) { peer.write("success", i); };
        desktop_connect_manager_old keepAlive("127.0.0.1", peer.port());
        QList<int> codes;
        codesOf(keepAlive, this, codes);
        keepAlive.start();
        QTRY_COMPARE_WITH_TIMEOUT(codes, QList<int>({0, 1}), 5000);
        // Answers keep coming for three more seconds, and no further code may appear.
        QTest::qWait(3000);
        QCOMPARE(codes, QList<int>({0, 1}));
        // 24 is the length of one request with the name "Desk PC", so at least two were sent.
        QVERIFY(peer.data().size() >= 2 * 24);
        // A stop while waiting for data ends the loop without a code.
        keepAlive.stop();
        // Delivers any code still queued by the stop; without this the next check could pass just
        // because the code had not arrived.
        QCoreApplication::processEvents();
        QCOMPARE(codes, QList<int>({0, 1}));
        QTRY_VERIFY_WITH_TIMEOUT(!peer.connected(), 5000);
    }

    void closedByReceiver()
    {
        TestPeer peer;
        QVERIFY(peer.listen());
        desktop_connect_manager_old keepAlive("127.0.0.1", peer.port());
        QList<int> codes;
        codesOf(keepAlive, this, codes);
        // The reply differs from "success" above, yet code 1 is expected all the same.
        peer.onData = [&peer](int i) { peer.write("ok", i); };
        keepAlive.start();
        QTRY_COMPARE_WITH_TIMEOUT(codes, QList<int>({0, 1}), 5000);
        peer.socket()->close();
        QTRY_COMPARE_WITH_TIMEOUT(codes, QList<int>({0, 1, 2}), 5000);
        keepAlive.stop();
    }

    void refusedConnection()
    {
        desktop_connect_manager_old keepAlive("127.0.0.1", TestPeer::closedPort());
        QList<int> codes;
        codesOf(keepAlive, this, codes);
        keepAlive.start();
        // Code 1 is absent: a refused connection goes straight from 0 to 3.
        QTRY_COMPARE_WITH_TIMEOUT(codes, QList<int>({0, 3}), 8000);
        keepAlive.stop();
    }

    void nameIsLatin1WithoutLineBreaks()
    {
        writeClientName(QString::fromUtf8("Zoë ✓\r\nX"));
        TestPeer peer;
        QVERIFY(peer.listen());
        desktop_connect_manager_old keepAlive("127.0.0.1", peer.port());
        keepAlive.start();
        QTRY_VERIFY_WITH_TIMEOUT(peer.data().size() > 0, 5000);
        keepAlive.stop();
        // The ë becomes the single byte EB, the check mark has no Latin-1 form and becomes a
        // question mark, and CR and LF vanish. That makes 15 + 6 + 2 = 23 bytes.
        QCOMPARE(peer.data().left(23), QByteArray("CHECKPASSWORD\r\nZo\xeb ?X\r\n"));
        // Puts back the name the other tests expect, as the written one outlasts this test.
        writeClientName("Desk PC");
    }

private:
    TestHome home;
};

QTEST_GUILESS_MAIN(TestKeepAlive)
#include "tst_keepalive.moc"
