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

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>

using namespace receiversim;
namespace ie = receiversim::inputevents;

namespace {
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
        if (!e->text().isEmpty())
            seen << QStringLiteral("text ") + e->text();
    }
};

// A window on a connection of its own that handles its key events as late as an X
// client can: it takes every event in, but handles them, in order, only once a ping
// has come or all the keys it waits for are in. It handles a mapping notification by
// refreshing its keyboard map (Xlib then fetches the map current at the next lookup),
// a key press by looking it up, and a _NET_WM_PING by answering it, as toolkits do;
// a hung one takes pings in and never answers.
class LateKeyReader
{
public:
    enum Pings { Answers, Hangs };
    explicit LateKeyReader(int keys, Pings pings = Answers) : m_keys(keys), m_answers(pings == Answers) {}
    ~LateKeyReader()
    {
        if (!m_dpy)
            return;
        if (m_win)
            XDestroyWindow(m_dpy, m_win);
        XCloseDisplay(m_dpy);
    }
    LateKeyReader(const LateKeyReader &) = delete;
    LateKeyReader &operator=(const LateKeyReader &) = delete;

    // Shows the window and gives it the keyboard focus.
    bool open()
    {
        m_dpy = platform::openX11Display();
        if (!m_dpy)
            return false;
        m_protocols = XInternAtom(m_dpy, "WM_PROTOCOLS", False);
        m_ping = XInternAtom(m_dpy, "_NET_WM_PING", False);
        int minKc = 0, maxKc = 0, per = 0;
        XDisplayKeycodes(m_dpy, &minKc, &maxKc);
        KeySym *map = XGetKeyboardMapping(m_dpy, KeyCode(minKc), maxKc - minKc + 1, &per);
        for (int kc = minKc; map && kc <= maxKc; ++kc)
            if (IsModifierKey(map[(kc - minKc) * per]))
                m_modifierKeys << kc;
        if (map)
            XFree(map);
        m_win = XCreateSimpleWindow(m_dpy, DefaultRootWindow(m_dpy), 0, 0, 400, 300, 0, 0, 0);
        XSelectInput(m_dpy, m_win, KeyPressMask | StructureNotifyMask);
        XSetWMProtocols(m_dpy, m_win, &m_ping, 1);
        XMapRaised(m_dpy, m_win);
        XEvent ev;
        do
            XWindowEvent(m_dpy, m_win, StructureNotifyMask, &ev);
        while (ev.type != MapNotify);
        XSetInputFocus(m_dpy, m_win, RevertToParent, CurrentTime);
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(m_dpy, &focus, &revert);
        return focus == m_win;
    }

    // Takes in what came and handles what may be handled; the text read so far.
    QString pump()
    {
        while (XPending(m_dpy) > 0) {
            XEvent ev;
            XNextEvent(m_dpy, &ev);
            m_held.append(ev);
            if (ev.type == KeyPress && !m_modifierKeys.contains(int(ev.xkey.keycode)))
                ++m_keysIn;
        }
        int upTo = 0;
        if (m_keysIn >= m_keys) {
            upTo = m_held.size();
        } else {
            for (int i = m_held.size() - 1; i >= 0 && !upTo && m_answers; --i)
                if (isPing(m_held[i]))
                    upTo = i + 1;
        }
        for (int i = 0; i < upTo; ++i)
            handle(m_held[i]);
        m_held.remove(0, upTo);
        return m_text;
    }
    int pingsAnswered() const { return m_pings; }

private:
    bool isPing(const XEvent &ev) const
    {
        return ev.type == ClientMessage && ev.xclient.message_type == m_protocols &&
               Atom(ev.xclient.data.l[0]) == m_ping;
    }
    void handle(XEvent &ev)
    {
        if (ev.type == MappingNotify) {
            XRefreshKeyboardMapping(&ev.xmapping);
        } else if (ev.type == KeyPress) {
            char buffer[16];
            KeySym sym = NoSymbol;
            XLookupString(&ev.xkey, buffer, sizeof buffer, &sym, nullptr);
            if (IsModifierKey(sym))
                return;
            if (sym < 0x100)
                m_text += QChar(uint(sym));
            else if ((sym & 0xFF000000) == 0x01000000) {
                const uint codePoint = uint(sym & 0xFFFFFF);
                m_text += QString::fromUcs4(&codePoint, 1);
            }
            else
                m_text += QStringLiteral("<%1>").arg(sym, 0, 16);
        } else if (isPing(ev) && m_answers) {
            XEvent pong = ev;
            pong.xclient.window = DefaultRootWindow(m_dpy);
            XSendEvent(m_dpy, pong.xclient.window, False, SubstructureNotifyMask | SubstructureRedirectMask, &pong);
            XFlush(m_dpy);
            ++m_pings;
        }
    }

    const int m_keys;
    const bool m_answers;
    Display *m_dpy = nullptr;
    Window m_win = 0;
    Atom m_protocols = 0;
    Atom m_ping = 0;
    QSet<int> m_modifierKeys;
    QVector<XEvent> m_held;
    int m_keysIn = 0;
    int m_pings = 0;
    QString m_text;
};

// Counts (and keeps out of the test's output) the warnings that a window did not
// answer the injector's ping, from any thread, while it lives.
class UnansweredPingLog
{
public:
    UnansweredPingLog()
    {
        s_count.storeRelaxed(0);
        s_previous = qInstallMessageHandler(&UnansweredPingLog::handle);
    }
    ~UnansweredPingLog() { qInstallMessageHandler(s_previous); }
    int count() const { return s_count.loadAcquire(); }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (type == QtWarningMsg &&
            message.contains(QLatin1String("spare keys, and the focused window did not answer a ping")))
            s_count.ref();
        else if (s_previous)
            s_previous(type, context, message);
    }
    static QAtomicInt s_count;
    static QtMessageHandler s_previous;
};
QAtomicInt UnansweredPingLog::s_count;
QtMessageHandler UnansweredPingLog::s_previous = nullptr;

// Keys with no symbol in the keyboard map: what the injector may bind characters to.
int emptyKeys()
{
    Display *dpy = platform::openX11Display();
    if (!dpy)
        return -1;
    int minKc = 0, maxKc = 0, per = 0, empty = 0;
    XDisplayKeycodes(dpy, &minKc, &maxKc);
    KeySym *map = XGetKeyboardMapping(dpy, KeyCode(minKc), maxKc - minKc + 1, &per);
    for (int kc = minKc; map && kc <= maxKc; ++kc) {
        bool none = true;
        for (int i = 0; i < per; ++i)
            none = none && map[(kc - minKc) * per + i] == NoSymbol;
        empty += none ? 1 : 0;
    }
    if (map)
        XFree(map);
    XCloseDisplay(dpy);
    return empty;
}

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
    return mask & (ControlMask | ShiftMask | Mod1Mask | Button1Mask | Button2Mask | Button3Mask);
}

// For a failure message: that state, the keys the server holds down (with the first
// symbol each is bound to now) and its modifier state, which tells a key left down from
// a modifier set, latched or locked without one.
QByteArray heldDescription()
{
    QByteArray out = "held state " + QByteArray::number(heldState(), 16) + ", keys down:";
    Display *dpy = platform::openX11Display();
    if (!dpy)
        return out + " (no display)";
    char keys[32] = {};
    XQueryKeymap(dpy, keys);
    for (int kc = 8; kc < 256; ++kc) {
        if (!(keys[kc / 8] & (1 << (kc % 8))))
            continue;
        const char *name = XKeysymToString(XkbKeycodeToKeysym(dpy, KeyCode(kc), 0, 0));
        out += ' ' + QByteArray::number(kc) + '(' + (name ? name : "NoSymbol") + ')';
    }
    XkbStateRec state = {};
    if (XkbGetState(dpy, XkbUseCoreKbd, &state) == Success)
        out += ", modifiers base " + QByteArray::number(state.base_mods, 16) + " latched " +
               QByteArray::number(state.latched_mods, 16) + " locked " + QByteArray::number(state.locked_mods, 16);
    XCloseDisplay(dpy);
    return out;
}
} // namespace

class TstInputX11 : public QObject
{
    Q_OBJECT
    int m_spareKeys = 0;
    static bool showFocused(InputWindow &w)
    {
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
        if (!host.sim()->recorder()->waitFor(Channel::RemoteInput, QStringLiteral("connected"), 1, 10000))
            return nullptr;
        return input;
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        // Before anything is typed: every such key is still free.
        m_spareKeys = emptyKeys();
        QVERIFY(m_spareKeys > 0);
    }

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

        host.sim()->sendInputEvent(ie::mouseBE(3, 300, 200) + ie::mouseBE(5, 300, 200));
        QTRY_VERIFY_WITH_TIMEOUT(w.seen.contains(QStringLiteral("release 1")), 10000);
        QCOMPARE(w.seen.first(), QStringLiteral("press 1 300,200"));
        w.seen.clear();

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
        QTRY_COMPARE_WITH_TIMEOUT(w.seen.size(), text.size(), 15000);
        QString typed;
        for (const QString &s : qAsConst(w.seen))
            typed += s.mid(5);
        QCOMPARE(typed, text);
        // The last character's keys are let go right after its press was delivered.
        QTRY_VERIFY2_WITH_TIMEOUT(heldState() == 0u, heldDescription().constData(), 10000);
    }

    // The text is intact even in a window that handles its key events only after all of
    // them came, or, with more different characters than spare keys, only when a ping
    // makes it catch up.
    void typedTextSurvivesLateReader_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("beyondSpareKeys");
        QTest::newRow("layout and spare keys")
            << QStringLiteral("whoami; Grüße, naïve café: 5€ ÀÉÎÕÜ ßøå rrmm ZQX?") << false;
        QString many;
        for (int i = 0; i < 120; ++i)
            many += QChar(0x4E00 + i * 7) + QString(i % 9 == 0 ? QStringLiteral(" a") : QString());
        QTest::newRow("more characters than spare keys") << many << true;
    }
    void typedTextSurvivesLateReader()
    {
        QFETCH(QString, text);
        QFETCH(bool, beyondSpareKeys);
        if (beyondSpareKeys) {
            QSet<QChar> distinct;
            for (const QChar c : text)
                if (c.unicode() >= 0x100)
                    distinct << c;
            QVERIFY2(distinct.size() > m_spareKeys, "the row needs more characters than spare keys");
        }
        LateKeyReader reader(text.size());
        QVERIFY(reader.open());
        ReceiverSimThread host;
        std::unique_ptr<pointercontrl> input = connectedInput(host);
        QVERIFY(input);
        QByteArray events;
        for (const QChar c : text)
            events += ie::unicodeChar(c.unicode());
        host.sim()->sendInputEvent(events);
        QTRY_COMPARE_WITH_TIMEOUT(reader.pump().size(), text.size(), 30000);
        QCOMPARE(reader.pump(), text);
        QCOMPARE(reader.pingsAnswered() > 0, beyondSpareKeys);
        QTRY_VERIFY2_WITH_TIMEOUT(heldState() == 0u, heldDescription().constData(), 10000);
    }

    // A window that takes a ping in but never answers holds the typing up only for a
    // bounded time, and that is logged.
    void unansweredPingLoggedAndTypingGoesOn()
    {
        QString text;
        for (int i = 0; i < m_spareKeys + 3; ++i)
            text += QChar(0x5E00 + i * 3); // none of them typed before
        LateKeyReader reader(text.size(), LateKeyReader::Hangs);
        QVERIFY(reader.open());
        ReceiverSimThread host;
        std::unique_ptr<pointercontrl> input = connectedInput(host);
        QVERIFY(input);
        UnansweredPingLog log;
        QByteArray events;
        for (const QChar c : text)
            events += ie::unicodeChar(c.unicode());
        host.sim()->sendInputEvent(events);
        QTRY_COMPARE_WITH_TIMEOUT(reader.pump().size(), text.size(), 30000);
        QCOMPARE(reader.pingsAnswered(), 0);
        QVERIFY(log.count() > 0);
        QTRY_VERIFY2_WITH_TIMEOUT(heldState() == 0u, heldDescription().constData(), 10000);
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
        QVERIFY2(heldState() == 0u, heldDescription().constData());
        ReceiverSimThread host;
        std::unique_ptr<pointercontrl> input = connectedInput(host);
        QVERIFY(input);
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
        socketPortTool::getInstance()->pausePortJson(QJsonDocument(QJsonObject{
            {"hasChanged", true},
            {"ports", QJsonObject{{"51040", p.session}, {"51030", p.frames}, {"52020", p.remoteInput}}}})
                                                         .toJson());
        SessionComponentFactory parts = defaultSessionComponents();
        const quint16 cursorPort = p.cursor;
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
        QVERIFY2(heldState() == 0u, heldDescription().constData());
    }
};

QTEST_MAIN(TstInputX11)
#include "tst_input_x11.moc"
