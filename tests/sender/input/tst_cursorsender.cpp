/*
 * Tests how the desktop's pointer becomes cursor datagrams, from the packet helpers up to a whole
 * cast session. The helper tests check header bytes, scaling, PNG size and transparency with no
 * network or X display. The sending tests start a simulated receiver on a thread, read the ports
 * it bound, aim a sender at its cursor port and then poll its datagram count and last decoded
 * cursor. The real X pointer is shared state: the tests move or hide it over X connections of
 * their own, and the sender has to pick that up.
 */
#include "platform/x11/x11display.h"
#include "platform/tick.h"
#include "receiver_sim/receiversimthread.h"
#include "sender/cursor/cursorpacket.h"
#include "sender/cursor/desktop_mouse.h"
#include "sender/desktop_rtsp.h"
#include "sender/sessioncomponentfactory.h"
#include "shell/socketporttool.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QPainter>
#include <QtEndian>
#include <QtTest>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

using namespace receiversim;

namespace {
// Moves the real pointer through the XTest extension on a short-lived connection. XSync returns
// only once the server has handled the motion, so the new position holds when this returns. With
// no display it does nothing, and the pointer stays where it was.
void movePointer(int x, int y)
{
    Display *dpy = platform::openX11Display();
    if (!dpy)
        return;
    XTestFakeMotionEvent(dpy, -1, x, y, CurrentTime);
    XSync(dpy, False);
    XCloseDisplay(dpy);
}

// Builds an opaque square that is either plain black, which PNG packs very small, or pseudo-random
// colour, which it can hardly pack at all. The fixed seed gives the same pixels, and so the same
// encoded size, on each run.
QImage noisy(int size, bool noise)
{
    QImage img(size, size, QImage::Format_ARGB32);
    quint32 seed = 12345;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // Unsigned arithmetic wraps by definition; the shift below keeps the upper 24 bits as
            // colour, under a forced full alpha.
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
    // Redirects the standard paths to test locations before any test runs, so the ini files
    // written further down don't touch the user's own settings.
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
        // A hidden cursor clears the visible flag and both coordinates: the 5, 5 passed in must
        // not show up in bytes 4 to 15.
        QCOMPARE(CursorPacket::header(false, 5, 5, 0).mid(4, 12), QByteArray(12, '\0'));
    }

    void scaling_data()
    {
        QTest::addColumn<QPoint>("topLeft");
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QPoint>("out");
        // At scale one, -10 is still expected to become -9: adding a half gives -9.5, and cutting
        // toward zero gives -9, where rounding to nearest would give -10.
        QTest::newRow("hot spot past the corner") << QPoint(-10, -10) << QSize(1920, 1080) << QPoint(-9, -9);
        QTest::newRow("half size screen") << QPoint(480, 270) << QSize(960, 540) << QPoint(960, 540);
        // 1 * 1920 / 1280 and 1 * 1080 / 720 are both 1.5, which has to go up to 2.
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
        const QByteArray small = CursorPacket::encodePng(noisy(32, false));
        QVERIFY(small.size() <= CursorPacket::MaxPngBytes);
        QCOMPARE(QImage::fromData(small, "PNG").size(), QSize(32, 32));
        // Same dimensions as the black image, so only the encoded size can cause the smaller
        // result.
        const QByteArray big = CursorPacket::encodePng(noisy(32, true));
        QCOMPARE(QImage::fromData(big, "PNG").size(), QSize(16, 16));
        QVERIFY(CursorPacket::encodePng(QImage()).isEmpty());
    }

    void datagramsToReceiver()
    {
        ReceiverSimThread host;
        host.sim()->setPorts(SimPorts::ephemeral());
        // The ports are ephemeral, so boundPorts() is read only after the start has succeeded.
        QVERIFY(host.start());
        // Starts far from the later target, so an x above 900 can only come from the second move.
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
        // The position sent is the image's top left corner, which the hot spot puts at or before
        // the pointer; hence a range up to 960, 540 and not an exact match.
        QVERIFY(c.x <= 960 && c.y <= 540 && c.y > 480);

        // Paused: the loop goes on, nothing is sent.
        mouse.pauseSendMouse(true);
        // Lets datagrams already under way arrive before the baseline count is taken.
        QTest::qWait(100);
        const int atPause = host.sim()->cursorDatagrams();
        QTest::qWait(300);
        QCOMPARE(host.sim()->cursorDatagrams(), atPause);
        mouse.pauseSendMouse(false);
        QTRY_VERIFY_WITH_TIMEOUT(host.sim()->cursorDatagrams() > atPause, 10000);

        mouse.stopSendMouse();
        // Read after the stop, so it spans the whole sending time. The paused stretch counts too,
        // which only loosens the limit below: 1600 ms would allow 101 datagrams.
        const qint64 elapsed = clock.elapsed();
        QVERIFY(!mouse.isRunning());
        // What was sent before the stop may still wait in the simulator's socket: the
        // count has to settle (within a second) before nothing more may come.
        int total = host.sim()->cursorDatagrams();
        for (int settle = 0; settle < 10; ++settle) {
            QTest::qWait(100);
            const int now = host.sim()->cursorDatagrams();
            if (now == total)
                break;
            total = now;
        }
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

    void visibility_data()
    {
        QTest::addColumn<QImage>("image");
        QTest::addColumn<bool>("visible");
        QImage clear(32, 32, QImage::Format_ARGB32_Premultiplied);
        clear.fill(Qt::transparent);
        QImage onePixel = clear;
        // Black at half alpha in the very last pixel: visibility must depend on alpha, not colour,
        // and the scan must reach the end.
        onePixel.setPixel(31, 31, 0x80000000u);
        QImage opaque(16, 16, QImage::Format_ARGB32_Premultiplied);
        opaque.fill(Qt::black);
        QTest::newRow("no image") << QImage() << false;
        QTest::newRow("fully transparent") << clear << false;
        QTest::newRow("one half-covered pixel") << onePixel << true;
        QTest::newRow("opaque") << opaque << true;
    }
    void visibility()
    {
        QFETCH(QImage, image);
        QTEST(CursorPacket::isVisible(image), "visible");
    }

    void hiddenPointerIsSentHidden()
    {
        // Programs hide the pointer by giving it a blank shape: the receiver must not
        // draw a pointer then.
        Display *dpy = platform::openX11Display();
        QVERIFY(dpy);
        const Window root = DefaultRootWindow(dpy);
        static const char zero[1] = {0};
        // The zero bitmap serves as both shape and mask, and a clear mask bit draws nothing, so
        // the colours passed don't matter.
        const Pixmap blank = XCreateBitmapFromData(dpy, root, zero, 1, 1);
        XColor black{};
        const Cursor invisible = XCreatePixmapCursor(dpy, blank, blank, &black, &black, 0, 0);
        XDefineCursor(dpy, root, invisible);
        // Other tests may show windows under the pointer on the shared display: a
        // grab with the blank shape makes it the pointer's shape wherever it is.
        XGrabPointer(dpy, root, False, 0, GrabModeAsync, GrabModeAsync, None, invisible, CurrentTime);
        XSync(dpy, False);
        movePointer(200, 200);

        ReceiverSimThread host;
        host.sim()->setPorts(SimPorts::ephemeral());
        QVERIFY(host.start());
        {
            desktop_mouse mouse(QStringLiteral("127.0.0.1"), host.sim()->boundPorts().cursor);
            mouse.startSendMouse();
            QTRY_VERIFY_WITH_TIMEOUT(host.sim()->cursorDatagrams() >= 5, 10000);
            // Copies the result first, then releases the grab and the cursor, and checks last: a
            // failing check returns at once and would otherwise leave the pointer blank for later
            // tests.
            const SimCursor c = host.sim()->lastCursor();
            mouse.stopSendMouse();
            XUngrabPointer(dpy, CurrentTime);
            XUndefineCursor(dpy, root);
            XFreeCursor(dpy, invisible);
            XFreePixmap(dpy, blank);
            XSync(dpy, False);
            XCloseDisplay(dpy);
            QVERIFY(c.valid);
            QCOMPARE(c.visible, false);
            QCOMPARE(c.pngLength, 0);
        }
    }

    // The session opens the cursor channel only when the receiver asked for it in its
    // audio SETUP reply and the client may use it.
    void sessionOpensCursorChannelOnlyWhenOffered_data()
    {
        QTest::addColumn<bool>("offered");
        QTest::addColumn<bool>("noCursorChannel");
        QTest::addColumn<bool>("datagrams");
        QTest::newRow("mouse port offered") << true << false << true;
        QTest::newRow("no mouse port in the reply") << false << false << false;
        QTest::newRow("cursor channel not allowed") << true << true << false;
    }
    void sessionOpensCursorChannelOnlyWhenOffered()
    {
        QFETCH(bool, offered);
        QFETCH(bool, noCursorChannel);
        QFETCH(bool, datagrams);
        QTemporaryDir work;
        QVERIFY(QDir::setCurrent(work.path()));
        QSettings(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/Vornix.ini"), QSettings::IniFormat).setValue("/Video/fps", 10);
        QSettings settings(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + "/settings.ini",
                           QSettings::IniFormat);
        settings.setValue("HardwareEncode", 0);
        settings.setValue("extend_screen_enable", 0);
        // Writes the values to disk now, since this object stays alive while the session runs.
        settings.sync();

        ReceiverSimThread host;
        host.sim()->setPorts(SimPorts::ephemeral());
        if (!offered)
            host.sim()->setAudioSetupPorts(-2, -2, -1);
        QVERIFY(host.start());
        const SimPorts p = host.sim()->boundPorts();
        // The port tool is one instance for the whole process, so entries from an earlier row are
        // dropped before this row's ports go in.
        socketPortTool::getInstance()->resetPorts();
        socketPortTool::getInstance()->pausePortJson(
            QJsonDocument(QJsonObject{{"hasChanged", true},
                                      {"ports", QJsonObject{{"51040", p.session}, {"51030", p.frames}}}})
                .toJson());
        // Declared before the session, so it outlives the factory lambda that holds a reference to
        // it.
        QAtomicInt made{0};
        SessionComponentFactory parts;
        const quint16 cursorPort = p.cursor;
        parts.createCursor = [cursorPort, &made](const QString &receiver) -> ISessionCursor * {
            made.ref();
            return new desktop_mouse(receiver, cursorPort);
        };
        desktop_rtsp session("127.0.0.1", 0, noCursorChannel, false);
        session.setComponentFactory(parts);
        session.startRTSP();
        // A decoded frame proves the session is up; without it, a count of zero cursor datagrams
        // would prove nothing.
        QTRY_VERIFY_WITH_TIMEOUT(host.sim()->videoFramesDecoded() > 0, 15000);
        if (datagrams) {
            QTRY_VERIFY_WITH_TIMEOUT(host.sim()->cursorDatagrams() > 5, 10000);
        } else {
            // Well past the time a running cursor sender needs for dozens of datagrams.
            QTest::qWait(1500);
            QCOMPARE(host.sim()->cursorDatagrams(), 0);
        }
        session.stopRTSP();
        // Separates a cursor sender that was never created from one that was created but stayed
        // silent.
        QCOMPARE(made.loadAcquire(), datagrams ? 1 : 0);
    }
};

// Runs without a GUI application object: QImage needs none, and the X calls open their own
// connections.
QTEST_GUILESS_MAIN(TstCursorSender)
#include "tst_cursorsender.moc"
