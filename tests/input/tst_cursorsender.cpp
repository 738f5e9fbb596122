/*
 * Checks the cursor packets by value, then a running desktop_mouse against a simulated receiver on
 * loopback. The packet tests call CursorPacket directly, while the datagram tests start the
 * simulator first, since its ephemeral cursor port is known only once it is bound. The main
 * datagram test places the real X pointer through XTest, so it needs an X display, and reads back
 * the simulator's datagram count and last cursor.
 */
#include "platform/tick.h"
#include "receiver_sim/receiversimthread.h"
#include "sender/cursor/cursorpacket.h"
#include "sender/cursor/desktop_mouse.h"

#include <QElapsedTimer>
#include <QPainter>
#include <QtEndian>
#include <QtTest>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

using namespace receiversim;

namespace {
void movePointer(int x, int y)
{
    Display *dpy = XOpenDisplay(nullptr);
    if (!dpy)
        return;
    // Screen -1 means the one the pointer is on. XSync returns only after the server has handled
    // the motion, so closing the connection cannot lose it.
    XTestFakeMotionEvent(dpy, -1, x, y, CurrentTime);
    XSync(dpy, False);
    XCloseDisplay(dpy);
}

QImage noisy(int size, bool noise)
{
    QImage img(size, size, QImage::Format_ARGB32);
    quint32 seed = 12345;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // A fixed seed and unsigned wraparound give the same pixels on every run; the shift by
            // 8 leaves the top byte free for an opaque alpha.
            seed = seed * 1103515245u + 12345u;
            img.setPixel(x, y, noise ? (0xFF000000u | (seed >> 8)) : 0xFF000000u);
        }
    return img;
}
} // namespace

class TstCursorSender : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void header()
    {
        const QByteArray h = CursorPacket::header(true, -9, 1079, 1300);
        QCOMPARE(h.size(), 32);
        const uchar *p = reinterpret_cast<const uchar *>(h.constData());
        QCOMPARE(qFromLittleEndian<quint32>(p), 0x2929u);
        QCOMPARE(qFromLittleEndian<quint32>(p + 4), 1u);
        QCOMPARE(qFromLittleEndian<qint32>(p + 8), -9);
        QCOMPARE(qFromLittleEndian<qint32>(p + 12), 1079);
        QCOMPARE(qFromLittleEndian<quint32>(p + 16), 1300u);
        QCOMPARE(h.mid(20), QByteArray(12, '\0'));
        // A hidden cursor sends flag and position as zeros, although 5,5 was passed in.
        QCOMPARE(CursorPacket::header(false, 5, 5, 0).mid(4, 12), QByteArray(12, '\0'));
    }

    void scaling_data()
    {
        QTest::addColumn<QPoint>("topLeft");
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QPoint>("out");
        // At equal sizes -10 is expected as -9, which is what adding a half and cutting toward
        // zero gives: -9.5 becomes -9. The rounding row agrees: 1 * 1920 / 1280 = 1.5, plus a half
        // is 2.
        QTest::newRow("hot spot past the corner") << QPoint(-10, -10) << QSize(1920, 1080) << QPoint(-9, -9);
        QTest::newRow("half size screen") << QPoint(480, 270) << QSize(960, 540) << QPoint(960, 540);
        QTest::newRow("rounding") << QPoint(1, 1) << QSize(1280, 720) << QPoint(2, 2);
    }
    void scaling()
    {
        QFETCH(QPoint, topLeft);
        QFETCH(QSize, screen);
        QTEST(CursorPacket::scaleToReceiver(topLeft, screen.width(), screen.height()), "out");
    }

    void largeShapesShrinkTo16()
    {
        // Plain black compresses well and keeps its 32 x 32; noise carries about 3072 bytes of
        // colour that barely compress, so it comes back at 16 x 16.
        const QByteArray small = CursorPacket::encodePng(noisy(32, false));
        QVERIFY(small.size() <= CursorPacket::MaxPngBytes);
        QCOMPARE(QImage::fromData(small, "PNG").size(), QSize(32, 32));
        const QByteArray big = CursorPacket::encodePng(noisy(32, true));
        QCOMPARE(QImage::fromData(big, "PNG").size(), QSize(16, 16));
        QVERIFY(CursorPacket::encodePng(QImage()).isEmpty());
    }

    void datagramsToReceiver()
    {
        ReceiverSimThread host;
        host.sim()->setPorts(SimPorts::ephemeral());
        QVERIFY(host.start());
        movePointer(100, 100);
        desktop_mouse mouse(QStringLiteral("127.0.0.1"), host.sim()->boundPorts().cursor);
        QElapsedTimer clock;
        clock.start();
        mouse.startSendMouse();
        QVERIFY(mouse.isRunning());
        QTRY_VERIFY_WITH_TIMEOUT(host.sim()->cursorDatagrams() >= 10, 10000);
        movePointer(960, 540);
        QTRY_VERIFY_WITH_TIMEOUT(host.sim()->lastCursor().visible && host.sim()->lastCursor().x > 900, 10000);
        const SimCursor c = host.sim()->lastCursor();
        QVERIFY(c.valid);
        QVERIFY(c.pngLength > 0);
        QVERIFY(!c.imageSize.isEmpty());
        // The hot spot can put the reported point up and left of the pointer, so these are bounds
        // and not exact values.
        QVERIFY(c.x <= 960 && c.y <= 540 && c.y > 480);

        // Paused: the loop goes on, nothing is sent.
        mouse.pauseSendMouse(true);
        // Lets datagrams already under way arrive before the count is taken.
        QTest::qWait(100);
        const int atPause = host.sim()->cursorDatagrams();
        QTest::qWait(300);
        QCOMPARE(host.sim()->cursorDatagrams(), atPause);
        mouse.pauseSendMouse(false);
        QTRY_VERIFY_WITH_TIMEOUT(host.sim()->cursorDatagrams() > atPause, 10000);

        mouse.stopSendMouse();
        // Read after the stop, so it covers all sending; 1600 ms would allow 1600 / 16 + 1 = 101
        // datagrams.
        const qint64 elapsed = clock.elapsed();
        QVERIFY(!mouse.isRunning());
        const int total = host.sim()->cursorDatagrams();
        // Never faster than one per 16 ms (one extra for the first datagram).
        QVERIFY2(total <= elapsed / 16 + 1, qPrintable(QStringLiteral("%1 datagrams in %2 ms").arg(total).arg(elapsed)));
        QCOMPARE(host.sim()->recorder()->count(Channel::Cursor, QStringLiteral("error")), 0);
        QTest::qWait(200);
        QCOMPARE(host.sim()->cursorDatagrams(), total);

        // A second start runs again with a new thread.
        mouse.startSendMouse();
        QTRY_VERIFY_WITH_TIMEOUT(host.sim()->cursorDatagrams() > total, 10000);
        mouse.stopSendMouse();
    }

    void noChannelNoDatagrams()
    {
        ReceiverSimThread host;
        host.sim()->setPorts(SimPorts::ephemeral());
        QVERIFY(host.start());
        {
            // Built and destroyed without startSendMouse, so construction alone must send nothing.
            desktop_mouse mouse(QStringLiteral("127.0.0.1"), host.sim()->boundPorts().cursor);
            QTest::qWait(200);
        }
        QCOMPARE(host.sim()->cursorDatagrams(), 0);
    }
};

QTEST_GUILESS_MAIN(TstCursorSender)
#include "tst_cursorsender.moc"
