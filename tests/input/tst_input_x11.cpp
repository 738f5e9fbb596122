/*
 * Drives the real X desktop from a simulated receiver and checks what arrives: pointer position,
 * clicks, typed text and held keys. Input events go from the simulator over the connection to a
 * pointercontrl, which injects them into the X server; InputWindow records what it gets, and
 * queryPointer asks the server directly. Events are sent only once the simulator has recorded the
 * connection, and their effects are polled, as they arrive asynchronously. The last test runs the
 * same path inside a whole desktop_rtsp cast.
 */
#include "platform/x11/x11display.h"
#include "receiver_sim/inputevents.h"
#include "receiver_sim/receiversimthread.h"
#include "sender/input/pointercontrl.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include "sender/cursor/desktop_mouse.h"
#include "sender/defaultsessioncomponents.h"
#include "sender/desktop_rtsp.h"
#include "shell/socketporttool.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <X11/Xlib.h>

#include <memory>

using namespace receiversim;
namespace ie = receiversim::inputevents;

namespace {
// Keeps clicks and typed text as strings in arrival order, so a test can compare a whole sequence.
// Moves are not kept; those are checked through queryPointer.
class InputWindow : public QWidget
{
public:
    QStringList seen;

protected:
    void mousePressEvent(QMouseEvent *e) override
    {
        seen << QStringLiteral("press %1 %2,%3").arg(int(e->button())).arg(e->globalPos().x()).arg(e->globalPos().y());
    }
    void mouseReleaseEvent(QMouseEvent *e) override { seen << QStringLiteral("release %1").arg(int(e->button())); }
    void keyPressEvent(QKeyEvent *e) override
    {
        // Keys that produce no text, such as Control, leave no entry.
        if (!e->text().isEmpty())
            seen << QStringLiteral("text ") + e->text();
    }
};

// Opens its own connection for each call, so the answer comes from the server and not from Qt's
// view of the pointer. Without a display it gives -1,-1 and leaves state as the caller set it.
QPoint queryPointer(unsigned int *state = nullptr)
{
    Display *dpy = platform::openX11Display();
    if (!dpy)
        return QPoint(-1, -1);
    Window root = 0, child = 0;
    int rx = -1, ry = -1, wx = 0, wy = 0;
    unsigned int mask = 0;
    XQueryPointer(dpy, DefaultRootWindow(dpy), &root, &child, &rx, &ry, &wx, &wy, &mask);
    XCloseDisplay(dpy);
    if (state)
        *state = mask;
    return QPoint(rx, ry);
}

// The server's modifier and button state: what is held down on the desktop.
unsigned int heldState()
{
    unsigned int mask = 0;
    queryPointer(&mask);
    // Caps Lock is outside the mask, so a lock left on does not count as a held key.
    return mask & (ControlMask | ShiftMask | Mod1Mask | Button1Mask | Button2Mask | Button3Mask);
}
} // namespace

class TstInputX11 : public QObject
{
    Q_OBJECT
    static bool showFocused(InputWindow &w)
    {
        // Without a frame the client area starts at 0,0, so desktop coordinates up to 959,539 fall
        // inside the window.
        w.setWindowFlags(Qt::FramelessWindowHint);
        w.setGeometry(0, 0, 960, 540);
        w.show();
        if (!QTest::qWaitForWindowExposed(&w))
            return false;
        w.activateWindow();
        return QTest::qWaitFor([&w] { return w.isActiveWindow(); }, 5000);
    }
    // The remote input of a started simulator, once it is connected; null when it is not.
    static std::unique_ptr<pointercontrl> connectedInput(ReceiverSimThread &host)
    {
        host.sim()->setPorts(SimPorts::ephemeral());
        if (!host.start())
            return nullptr;
        PointerControlEndpoints e;
        e.remotePort = host.sim()->boundPorts().remoteInput;
        std::unique_ptr<pointercontrl> input(new pointercontrl(QStringLiteral("127.0.0.1"), e));
        // The recorder, not the constructor's return, tells that the simulator has the connection;
        // on a timeout the unique_ptr frees the input.
        if (!host.sim()->recorder()->waitFor(Channel::RemoteInput, QStringLiteral("connected"), 1, 10000))
            return nullptr;
        return input;
    }

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void receiverDrivesPointerAndKeys()
    {
        InputWindow w;
        QVERIFY(showFocused(w));
        ReceiverSimThread host;
        std::unique_ptr<pointercontrl> input = connectedInput(host);
        QVERIFY(input);

        // The Xvfb screen is 1920 x 1080: receiver space and desktop coincide.
        host.sim()->sendInputEvent(ie::mouseLE(2, 1500, 900));
        QTRY_COMPARE_WITH_TIMEOUT(queryPointer(), QPoint(1500, 900), 10000);

        // BE action 3 moves and 5 clicks in place, so the move must come first. Waiting for the
        // release means the press is recorded too.
        host.sim()->sendInputEvent(ie::mouseBE(3, 300, 200) + ie::mouseBE(5, 300, 200));
        QTRY_VERIFY_WITH_TIMEOUT(w.seen.contains(QStringLiteral("release 1")), 10000);
        QCOMPARE(w.seen.first(), QStringLiteral("press 1 300,200"));
        w.seen.clear();

        // Only presses are recorded, so three events give two entries: k and é.
        host.sim()->sendInputEvent(ie::key(true, 'k') + ie::key(false, 'k') + ie::unicodeChar(0xE9));
        QTRY_COMPARE_WITH_TIMEOUT(w.seen, (QStringList{"text k", QStringLiteral("text ") + QChar(0xE9)}), 10000);
    }

    // Characters come as typed, however many different ones follow each other at once.
    void typedTextArrivesIntact()
    {
        InputWindow w;
        QVERIFY(showFocused(w));
        ReceiverSimThread host;
        std::unique_ptr<pointercontrl> input = connectedInput(host);
        QVERIFY(input);

        const QString text = QStringLiteral("whoami; Grüße, naïve café: 5€ ÀÉÎÕÜ ßøå rrmm ZQX?");
        QByteArray events;
        for (const QChar c : text)
            events += ie::unicodeChar(c.unicode());
        host.sim()->sendInputEvent(events);
        // Each character must come as exactly one entry; a lost one leaves the count short and
        // runs into the timeout.
        QTRY_COMPARE_WITH_TIMEOUT(w.seen.size(), text.size(), 15000);
        QString typed;
        for (const QString &s : qAsConst(w.seen))
            typed += s.mid(5);
        // The loop above has cut the five characters of the "text " prefix from each entry.
        QCOMPARE(typed, text);
    }

    // A key and a button the receiver pressed do not stay down when the input pauses or
    // goes.
    void heldKeysReleased_data()
    {
        QTest::addColumn<bool>("byPause");
        QTest::newRow("pause") << true;
        QTest::newRow("end") << false;
    }
    void heldKeysReleased()
    {
        QFETCH(bool, byPause);
        // Starts from nothing held, or a key left down by an earlier test would spoil the masks
        // below.
        QCOMPARE(heldState(), 0u);
        ReceiverSimThread host;
        std::unique_ptr<pointercontrl> input = connectedInput(host);
        QVERIFY(input);
        // 0xFFE3 is the keysym of the left Control key, and LE action 0 moves and presses the left
        // button. No release is sent for either.
        host.sim()->sendInputEvent(ie::key(true, 0xFFE3) + ie::mouseLE(0, 1700, 1000));
        QTRY_COMPARE_WITH_TIMEOUT(heldState(), unsigned(ControlMask | Button1Mask), 10000);
        if (byPause)
            input->setPause(true);
        else
            input.reset();
        QTRY_COMPARE_WITH_TIMEOUT(heldState(), 0u, 10000);
    }

    // During a whole cast built with this build's session parts, the receiver moves and
    // clicks the PC's pointer, and it receives the cursor as datagrams.
    void castSessionCarriesInputAndCursor()
    {
        QTemporaryDir work;
        QVERIFY(QDir::setCurrent(work.path()));
        // Both settings objects are temporaries, so they are written out when destroyed, before
        // the session is built.
        QSettings(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/Vornix.ini"), QSettings::IniFormat).setValue("/Video/fps", 10);
        QSettings(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + "/settings.ini",
                  QSettings::IniFormat)
            .setValue("HardwareEncode", 0);

        InputWindow w;
        w.setWindowFlags(Qt::FramelessWindowHint);
        w.setGeometry(0, 0, 960, 540);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));

        ReceiverSimThread host;
        host.sim()->setPorts(SimPorts::ephemeral());
        QVERIFY(host.start());
        const SimPorts p = host.sim()->boundPorts();
        // The cursor channel: the audio SETUP reply names a mouse port, datagrams go to
        // the simulator's cursor port.
        socketPortTool::getInstance()->resetPorts();
        // Pairs the fixed port numbers with the ones the simulator got, so the session reaches it
        // on loopback.
        socketPortTool::getInstance()->pausePortJson(QJsonDocument(QJsonObject{
            {"hasChanged", true},
            {"ports", QJsonObject{{"51040", p.session}, {"51030", p.frames}, {"52020", p.remoteInput}}}})
                                                         .toJson());
        SessionComponentFactory parts = defaultSessionComponents();
        const quint16 cursorPort = p.cursor;
        // Only the receiver's address is passed in, so the port comes by capture, as a copy.
        parts.createCursor = [cursorPort](const QString &receiver) -> ISessionCursor * {
            return new desktop_mouse(receiver, cursorPort);
        };
        parts.createAudio = nullptr; // the sound path has tests of its own
        desktop_rtsp session("127.0.0.1", 0, false, false);
        session.setComponentFactory(parts);
        session.startRTSP();
        QTRY_VERIFY_WITH_TIMEOUT(host.sim()->videoFramesDecoded() > 0, 15000);
        QVERIFY(host.sim()->recorder()->waitFor(Channel::RemoteInput, QStringLiteral("connected"), 1, 10000));

        host.sim()->sendInputEvent(ie::mouseLE(2, 1200, 700));
        QTRY_COMPARE_WITH_TIMEOUT(queryPointer(), QPoint(1200, 700), 10000);
        host.sim()->sendInputEvent(ie::mouseBE(3, 400, 250) + ie::mouseBE(5, 400, 250));
        QTRY_VERIFY_WITH_TIMEOUT(w.seen.contains(QStringLiteral("release 1")), 10000);
        QCOMPARE(w.seen.first(), QStringLiteral("press 1 400,250"));
        QTRY_VERIFY_WITH_TIMEOUT(host.sim()->cursorDatagrams() > 5, 10000);
        // What the receiver holds when the cast stops is let go.
        host.sim()->sendInputEvent(ie::key(true, 0xFFE3) + ie::mouseLE(0, 1700, 1000));
        QTRY_COMPARE_WITH_TIMEOUT(heldState(), unsigned(ControlMask | Button1Mask), 10000);
        session.stopRTSP();
        // Compared at once, without polling: the release must be done by the time stopRTSP
        // returns.
        QCOMPARE(heldState(), 0u);
    }
};

// InputWindow is a widget, so this needs a full QApplication.
QTEST_MAIN(TstInputX11)
#include "tst_input_x11.moc"
