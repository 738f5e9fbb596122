/*
 * Checks the commands that desktop_eventhelper makes from mouse, key, text and drawing input.
 * PreviewWidget passes synthetic Qt events to a helper, which turns them into queued byte strings.
 * Most tests never start the helper and read its queue directly with drain() or takeNext(); the
 * session test starts it and compares what arrives at a simulated receiver. Time comes from g_now
 * through the platform tick, so the tests decide how far apart two moves are. The move clock is
 * shared by all helpers in the process, so initTestCase() has to use up its first move before the
 * other tests run.
 */
#include "platform/backends.h"
#include "connect/desktop_eventhelper.h"
#include "platform/tick.h"

#include "sim/simfixture.h"
#include "support/logcapture.h"
#include "testpeer.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <QtTest>

using namespace receiversim;

namespace {
// A preview stand-in: forwards its mouse and key events as the preview windows do.
class PreviewWidget : public QWidget
{
public:
    // Has to be set before the first event, as the handlers use it without a check. The widget
    // does not own it.
    desktop_eventhelper *sender = nullptr;
    // Chooses between touch and paint commands for all three mouse handlers. A test can switch it
    // between two events.
    bool paint = false;

protected:
    void mousePressEvent(QMouseEvent *e) override
    {
        paint ? sender->sendPaintPress(this, e) : sender->sendTouchPress(this, e);
    }
    void mouseMoveEvent(QMouseEvent *e) override
    {
        paint ? sender->sendPaintMove(this, e) : sender->sendTouchMove(this, e);
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        paint ? sender->sendPaintRelease(this, e) : sender->sendTouchRelease(this, e);
    }
    void keyPressEvent(QKeyEvent *e) override
    {
        // An event with text but no key code goes out as text; anything else goes out by key code.
        // Key_A with the text "a" is therefore sent as key 65, not as content.
        if (!e->text().isEmpty() && e->key() == 0)
            sender->sendInputContentEvent(e->text());
        else
            sender->keySendEvent(e->key());
    }
};

// The time in ms that the helper sees. It moves only when a test adds to it, so throttle results
// do not depend on the machine's speed.
quint32 g_now = 100000;

void mouse(QWidget *w, QEvent::Type type, const QPointF &pos, Qt::MouseButton button = Qt::LeftButton)
{
    // sendEvent() calls the handler directly, so the widget need not be shown and the position may
    // lie outside it. A release reports no buttons still held, as Qt does for the last button let
    // go.
    QMouseEvent e(type, pos, w->mapToGlobal(pos.toPoint()), button,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button), Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

// An empty item marks the end of the queue. Meant for helpers that were not started, since a
// running one takes items from the same queue.
QByteArray drain(desktop_eventhelper &s)
{
    QByteArray all;
    for (QByteArray item = s.takeNext(); !item.isEmpty(); item = s.takeNext())
        all += item;
    return all;
}
} // namespace

class TestEventHelper : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        platform::updateBackends([&](platform::Backends &b) { b.tick = [] { return g_now; }; });
        // The process-wide move clock starts on the first move ever, which it drops.
        desktop_eventhelper primer("127.0.0.1");
        QWidget w;
        w.resize(100, 100);
        QMouseEvent e(QEvent::MouseMove, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        primer.sendTouchMove(&w, &e);
        QCOMPARE(primer.queuedCount(), 0);
    }
    void cleanupTestCase() { platform::updateBackends([&](platform::Backends &b) { b.tick = {}; }); }

    void coordinates_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPointF>("pos");
        QTest::addColumn<QByteArray>("command");
        // Positions are scaled to a 1280 by 720 screen: 639 * 1280 / 640 = 1278 and 359 * 720 /
        // 360 = 718.
        QTest::newRow("corner") << QSize(640, 360) << QPointF(639, 359) << QByteArray("MIRRORTOUCHEVENT\r\n0\r\n{1278,718}\r\n");
        QTest::newRow("centre") << QSize(800, 450) << QPointF(400, 225) << QByteArray("MIRRORTOUCHEVENT\r\n0\r\n{640,360}\r\n");
        // The position is rounded to whole pixels before scaling: 49.5 becomes 50 and gives 640,
        // where scaling first would give 633. Likewise 0.5 becomes 1, and 7.2 is cut to 7.
        QTest::newRow("half rounds up") << QSize(100, 100) << QPointF(49.5, 0.5) << QByteArray("MIRRORTOUCHEVENT\r\n0\r\n{640,7}\r\n");
        QTest::newRow("below half") << QSize(100, 100) << QPointF(49.4, 0.4) << QByteArray("MIRRORTOUCHEVENT\r\n0\r\n{627,0}\r\n");
        // Results are cut towards zero, so -12.8 becomes -12. Positions outside the widget are
        // scaled like others and not clamped, as the next row shows with 150 * 12.8 = 1920.
        QTest::newRow("left of the widget") << QSize(100, 100) << QPointF(-1, -10) << QByteArray("MIRRORTOUCHEVENT\r\n0\r\n{-12,-72}\r\n");
        QTest::newRow("right of the widget") << QSize(100, 100) << QPointF(150, 100) << QByteArray("MIRRORTOUCHEVENT\r\n0\r\n{1920,720}\r\n");
        // A side of zero leaves nothing to scale by, so no command is queued and drain() returns
        // an empty array.
        QTest::newRow("no width") << QSize(0, 100) << QPointF(1, 1) << QByteArray();
        QTest::newRow("no height") << QSize(100, 0) << QPointF(1, 1) << QByteArray();
    }

    void coordinates()
    {
        QFETCH(QSize, size);
        QFETCH(QPointF, pos);
        QFETCH(QByteArray, command);
        desktop_eventhelper s("127.0.0.1");
        PreviewWidget w;
        w.sender = &s;
        w.resize(size);
        // Makes sure the widget really took the size, since the expected coordinates are worked
        // out from it.
        QCOMPARE(w.size(), size);
        mouse(&w, QEvent::MouseButtonPress, pos);
        QCOMPARE(drain(s), command);
    }

    void moveThrottle_data()
    {
        QTest::addColumn<QList<int>>("gaps"); // ms before each further move
        QTest::addColumn<int>("sent");
        QTest::newRow("10 ms apart") << QList<int>{10} << 0;
        QTest::newRow("15 ms apart") << QList<int>{15} << 0;
        QTest::newRow("16 ms apart") << QList<int>{16} << 1;
        QTest::newRow("20 ms apart") << QList<int>{20} << 1;
        // The gap counts from the last move sent, not the last one seen: the second move comes 20
        // ms after the sent one and passes.
        QTest::newRow("dropped moves do not restart the clock") << QList<int>{10, 10} << 1;
        // Moves at 5, 10 and 15 ms are dropped and the one at 20 ms is sent. The same happens
        // again up to 40 ms, which makes two.
        QTest::newRow("steady 5 ms") << QList<int>{5, 5, 5, 5, 5, 5, 5, 5} << 2;
    }

    void moveThrottle()
    {
        QFETCH(QList<int>, gaps);
        QFETCH(int, sent);
        desktop_eventhelper s("127.0.0.1");
        PreviewWidget w;
        w.sender = &s;
        w.resize(128, 72);
        // The clock is shared across helpers, so without this jump the first move could fall too
        // close to the last one of the previous row.
        g_now += 1000;
        mouse(&w, QEvent::MouseMove, QPointF(1, 1)); // long after the last one: sent
        QCOMPARE(drain(s), QByteArray("MIRRORTOUCHEVENT\r\n2\r\n{10,10}\r\n"));
        for (int gap : qAsConst(gaps)) {
            g_now += quint32(gap);
            mouse(&w, QEvent::MouseMove, QPointF(2, 2));
        }
        // With sent = 0 the repeated array is empty, which matches an empty queue. Each (2,2)
        // becomes {20,20} because the widget is a tenth of the screen size.
        QCOMPARE(drain(s), QByteArray("MIRRORTOUCHEVENT\r\n2\r\n{20,20}\r\n").repeated(sent));
        // Paint moves are never throttled.
        w.paint = true;
        // Both moves carry the same tick, the hardest case for a throttle, and both must come out.
        mouse(&w, QEvent::MouseMove, QPointF(3, 3));
        mouse(&w, QEvent::MouseMove, QPointF(3, 3));
        QCOMPARE(drain(s), QByteArray("PAINT_MSG\r\n2 30 30\r\n\r\n").repeated(2));
    }

    void sessionBytesAtReceiver()
    {
        SimFixture sim;
        QVERIFY(sim.start());
        desktop_eventhelper s("127.0.0.1", sim.ports().command);
        PreviewWidget w;
        w.sender = &s;
        w.resize(640, 360);
        s.start();
        s.sendStartTvMirror();
        // Touch: press, a move, release; then a right-button click is a long press.
        g_now += 1000;
        mouse(&w, QEvent::MouseButtonPress, QPointF(320, 180));
        g_now += 20;
        mouse(&w, QEvent::MouseMove, QPointF(321, 181));
        g_now += 5;
        mouse(&w, QEvent::MouseMove, QPointF(322, 182)); // too soon: dropped
        // A release is not throttled, though it follows the sent move by only 5 ms. It carries the
        // position of the dropped move, so the receiver still gets the end point.
        mouse(&w, QEvent::MouseButtonRelease, QPointF(322, 182));
        // The right press goes out as an ordinary touch press. Its release then produces the long
        // press command instead of a touch release.
        mouse(&w, QEvent::MouseButtonPress, QPointF(64, 36), Qt::RightButton);
        mouse(&w, QEvent::MouseButtonRelease, QPointF(64, 36), Qt::RightButton);
        // Keys and text.
        QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
        QCoreApplication::sendEvent(&w, &key);
        // Ends with one line break where keySendEvent() ends with two, as the expected bytes below
        // show.
        s.sendKeyEvent(4);
        // The length sent with the text counts characters, not UTF-8 bytes: 5 here, though the
        // accented letter takes two bytes. In the next call the line break is removed before
        // counting, which leaves 8.
        s.sendInputContentEvent(QString::fromUtf8("héllo"));
        s.sendInputContentEvent("two\r\nlines");
        // Drawing.
        s.sendDrawMode(true);
        // The colour travels as a signed number, so 0xFFFF0000 arrives as -65536.
        s.sendPenStyle(int(0xFFFF0000u), 8);
        w.paint = true;
        mouse(&w, QEvent::MouseButtonPress, QPointF(0, 0));
        mouse(&w, QEvent::MouseMove, QPointF(10, 10));
        mouse(&w, QEvent::MouseButtonRelease, QPointF(10, 10));
        s.clearDraw();
        s.sendDrawMode(false);
        s.sendStopTvMirror();
        s.stop(); // everything queued still goes out
        const QByteArray expected = QByteArray("TVMirrorStart\r\n0\r\n")
                                    + "MIRRORTOUCHEVENT\r\n0\r\n{640,360}\r\n"
                                    + "MIRRORTOUCHEVENT\r\n2\r\n{642,362}\r\n"
                                    + "MIRRORTOUCHEVENT\r\n1\r\n{644,364}\r\n"
                                    + "MIRRORTOUCHEVENT\r\n0\r\n{128,72}\r\n"
                                    + "SWICHEVENT\r\n1\r\n\r\nTOUCHLOGNPRESS\r\n{128,72}\r\n"
                                    + "KEYEVENT\r\n65\r\n\r\n"
                                    + "KEYEVENT\r\n4\r\n"
                                    + "CONTENT\r\n1\r\n5 h\xc3\xa9llo\r\n\r\n"
                                    + "CONTENT\r\n1\r\n8 twolines\r\n\r\n"
                                    + "DRAW\r\n1\r\n\r\n"
                                    + "PEN_STYLE\r\n-65536\r\n8\r\n\r\n"
                                    + "PAINT_MSG\r\n0 0 0\r\n\r\n"
                                    + "PAINT_MSG\r\n2 20 20\r\n\r\n"
                                    + "PAINT_MSG\r\n1 20 20\r\n\r\n"
                                    + "CLEAR\r\ntrue\r\n\r\n"
                                    + "DRAW\r\n0\r\n\r\n"
                                    + "TVMirrorStop\r\n0\r\n";
        SimRecorder *rec = sim.sim->recorder();
        // Waits on the size alone, so that wrong bytes show up in the comparison below rather than
        // as a timeout.
        QVERIFY(rec->waitUntil([&] { return rec->raw(Channel::Command).size() >= expected.size(); }, 5000));
        QCOMPARE(rec->raw(Channel::Command), expected);
        // The receiver understood every command.
        QVERIFY(rec->waitFor(Channel::Command, "command", 19, 5000));
        // The long press counts as two commands, SWICHEVENT and TOUCHLOGNPRESS, which brings the
        // 18 calls that send something to 19.
        QCOMPARE(rec->count(Channel::Command, "command"), 19);
        QCOMPARE(rec->count(Channel::Command, "error"), 0);
    }

    void queueIsBounded()
    {
        desktop_eventhelper s("127.0.0.1"); // not started: nothing drains
        for (int i = 0; i < 1000; ++i)
            s.keySendEvent(i);
        // A full queue drops its oldest entry for each new one, so after 1000 keys the first one
        // left is number 1000 - MaxQueued.
        QCOMPARE(s.queuedCount(), desktop_eventhelper::MaxQueued);
        // The newest are kept.
        QCOMPARE(s.takeNext(), QByteArray("KEYEVENT\r\n") + QByteArray::number(1000 - desktop_eventhelper::MaxQueued)
                                   + "\r\n\r\n");
    }

    void unreachableReceiver()
    {
        LogCapture log;
        desktop_eventhelper s("127.0.0.1", TestPeer::closedPort());
        s.sendStartTvMirror();
        s.start();
        QTRY_VERIFY_WITH_TIMEOUT(log.contains("eventHelper Connect 8121 failed!"), 5000);
        // Commands queued after the failed connection must still be taken off the queue, or it
        // would stay full for as long as the receiver is away.
        for (int i = 0; i < 1000; ++i)
            s.keySendEvent(i);
        QTRY_COMPARE_WITH_TIMEOUT(s.queuedCount(), 0, 5000);
        s.stop();
        // The failure is logged once, however many commands are discarded after it.
        QCOMPARE(log.count("eventHelper Connect 8121 failed!"), 1);
    }
};

int main(int argc, char **argv)
{
    // Must come before QApplication is built, because that is when Qt picks its platform plugin. A
    // display or plugin that is already set is left alone.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TestEventHelper t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_eventhelper.moc"
