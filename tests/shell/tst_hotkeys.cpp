/*
 * Drives global shortcuts and topmost windows on a live X server and checks the results from
 * outside. A second X connection presses keys through XTest, holds grabs and creates windows,
 * while signal spies count the activations that arrive as the QTRY macros turn the event loop. The
 * cases run in one process and reuse the same few chords, so each must give up its grabs, by scope
 * or delete, before the next begins. Warnings that a case provokes are announced with
 * ignoreMessage ahead of the call that prints them.
 */
#include "platform/x11/x11display.h"
#include "shell/globalconfig/globalconfigutil.h"
#include "shell/hot_keys/qxtglobalshortcut.h"
#include "shell/hot_keys/qxtglobalshortcutprivate.h"

#include <QApplication>
#include <QSignalSpy>
#include <QtTest>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {
// Another X client: presses keys through XTest and holds grabs of its own.
class OtherClient
{
public:
    OtherClient() : dpy(platform::openX11Display()) {}
    ~OtherClient()
    {
        // Closing the connection also makes the server drop this client's grabs and windows, so a
        // case that returns early from a failed QVERIFY leaves none of them to the next.
        if (dpy)
            XCloseDisplay(dpy);
    }
    // Keys go down in list order and up in reverse, so the modifiers are held around the last key:
    // Control, Alt, K down, then K, Alt, Control up. XTest takes keycodes, hence the lookup of
    // each keysym in the current keymap.
    void press(const QList<KeySym> &chord)
    {
        for (KeySym k : chord)
            XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, k), True, CurrentTime);
        for (int i = chord.size() - 1; i >= 0; --i)
            XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, chord.at(i)), False, CurrentTime);
        // Sends the buffered requests and waits until the server has handled them; otherwise the
        // presses could sit in Xlib's output buffer while the test waits for a signal. False keeps
        // events already queued.
        XSync(dpy, False);
    }
    Display *dpy;
};

// Not Ctrl+Alt+F<n>: keymaps bind those to console switching.
const QList<KeySym> CtrlAltK{XK_Control_L, XK_Alt_L, XK_K};
const QList<KeySym> CtrlShiftF8{XK_Control_L, XK_Shift_L, XK_F8};
} // namespace

class TestHotKeys : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // A skip in initTestCase skips all the test functions, the translation table included.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X display");
    }

    void translation_data()
    {
        // vk is the expected key code, with 0 for keys that get no translation. flags adds up
        // bits: Alt 1, Control 2, Shift 4, Meta 8, so Ctrl+Shift is 6.
        QTest::addColumn<QKeySequence>("sequence");
        QTest::addColumn<uint>("vk");
        QTest::addColumn<uint>("flags");
        QTest::newRow("Ctrl+E") << QKeySequence("Ctrl+E") << 0x45u << 2u;
        QTest::newRow("Ctrl+Shift+F5") << QKeySequence("Ctrl+Shift+F5") << 0x74u << 6u;
        // KeypadModifier is not among the four modifiers masked out in translation(), so it stays
        // in the key value. That value then differs from plain Key_5 and the expected code is 0,
        // while Control still gives 2.
        QTest::newRow("keypad 5 keeps its flag") << QKeySequence(Qt::CTRL | Qt::KeypadModifier | Qt::Key_5) << 0u << 2u;
        QTest::newRow("Alt+Plus keypad add") << QKeySequence(Qt::ALT | Qt::Key_Plus) << 0x6Bu << 1u;
        QTest::newRow("comma is keypad separator") << QKeySequence(Qt::META | Qt::Key_Comma) << 0x6Cu << 8u;
        QTest::newRow("F24") << QKeySequence(Qt::Key_F24) << 0x87u << 0u;
        QTest::newRow("space") << QKeySequence(Qt::SHIFT | Qt::Key_Space) << 0x20u << 4u;
        QTest::newRow("print") << QKeySequence(Qt::Key_Print) << 0x2Au << 0u;
        QTest::newRow("sysreq") << QKeySequence(Qt::Key_SysReq) << 0x2Cu << 0u;
        QTest::newRow("volume up") << QKeySequence(Qt::Key_VolumeUp) << 0xAFu << 0u;
        QTest::newRow("media next") << QKeySequence(Qt::Key_MediaNext) << 0xB0u << 0u;
        QTest::newRow("semicolon untranslated") << QKeySequence(Qt::CTRL | Qt::Key_Semicolon) << 0u << 2u;
        QTest::newRow("backtab") << QKeySequence(Qt::Key_Backtab) << 0x09u << 0u;
    }
    void translation()
    {
        QFETCH(QKeySequence, sequence);
        QFETCH(uint, vk);
        QFETCH(uint, flags);
        // The first chord packs key and modifiers into one int; the mask splits it into the two
        // arguments. For Ctrl+E, mods holds the Control bit alone and the rest is Key_E, 0x45.
        const int chord = sequence[0];
        const int mods = chord & int(Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        QCOMPARE(QxtGlobalShortcutPrivate::nativeKeycode(chord & ~mods), quint32(vk));
        QCOMPARE(QxtGlobalShortcutPrivate::nativeModifiers(mods), quint32(flags));
    }

    void pressGivesOneActivation()
    {
        QxtGlobalShortcut shortcut;
        QVERIFY(shortcut.setShortcut(QKeySequence("Ctrl+Alt+K")));
        QCOMPARE(shortcut.shortcut(), QKeySequence("Ctrl+Alt+K"));
        QSignalSpy spy(&shortcut, &QxtGlobalShortcut::activated);
        OtherClient other;
        other.press(CtrlAltK);
        // This returns as soon as the count is 1, so by itself it would miss a second activation
        // still on its way.
        QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 1, 10000);
        // A second, different hot key as a marker: once it fired, every earlier
        // key event has been handled.
        QxtGlobalShortcut marker;
        QVERIFY(marker.setShortcut(QKeySequence("Ctrl+Shift+F8")));
        QSignalSpy markerSpy(&marker, &QxtGlobalShortcut::activated);
        other.press(CtrlShiftF8);
        QTRY_COMPARE_WITH_TIMEOUT(markerSpy.size(), 1, 10000);
        QCOMPARE(spy.size(), 1);
    }

    // Absence of a signal cannot be waited for, so the disabled chord is pressed first and the
    // marker second. Key events arrive in order: once the marker has fired, the first chord has
    // had its chance.
    void disabledEmitsNothing()
    {
        QxtGlobalShortcut shortcut(QKeySequence("Ctrl+Alt+K"));
        QxtGlobalShortcut marker(QKeySequence("Ctrl+Shift+F8"));
        QSignalSpy spy(&shortcut, &QxtGlobalShortcut::activated);
        QSignalSpy markerSpy(&marker, &QxtGlobalShortcut::activated);
        shortcut.setDisabled();
        QVERIFY(!shortcut.isEnabled());
        OtherClient other;
        other.press(CtrlAltK);
        other.press(CtrlShiftF8);
        QTRY_COMPARE_WITH_TIMEOUT(markerSpy.size(), 1, 10000);
        QCOMPARE(spy.size(), 0);
        // Enabling must bring the same chord back without another setShortcut call.
        shortcut.setEnabled();
        other.press(CtrlAltK);
        QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 1, 10000);
    }

    // The server lets only one client grab a given key and modifier combination on a window. While
    // the other client holds Ctrl+Shift+F10, registration must fail, and once it lets go the same
    // combination must succeed.
    void keyHeldByOtherClientIsRefused()
    {
        OtherClient other;
        const Window root = DefaultRootWindow(other.dpy);
        const int code = XKeysymToKeycode(other.dpy, XK_F10);
        XGrabKey(other.dpy, code, ControlMask | ShiftMask, root, True, GrabModeAsync, GrabModeAsync);
        // The grab has to reach the server before the shortcut asks for the key; requests on
        // separate connections have no order of their own.
        XSync(other.dpy, False);
        // ignoreMessage also demands the message: the test fails if the warning never comes. The
        // second one is printed when the shortcut is destroyed at the end of the inner block.
        QTest::ignoreMessage(QtWarningMsg, "QxtGlobalShortcut failed to register: \"Ctrl+Shift+F10\"");
        QTest::ignoreMessage(QtWarningMsg, "QxtGlobalShortcut failed to unregister: \"Ctrl+Shift+F10\"");
        {
            QxtGlobalShortcut shortcut;
            QVERIFY(!shortcut.setShortcut(QKeySequence("Ctrl+Shift+F10")));
            // It keeps the combination it could not register.
            QCOMPARE(shortcut.shortcut(), QKeySequence("Ctrl+Shift+F10"));
        }
        XUngrabKey(other.dpy, code, ControlMask | ShiftMask, root);
        XSync(other.dpy, False);
        QxtGlobalShortcut now;
        QVERIFY(now.setShortcut(QKeySequence("Ctrl+Shift+F10")));
    }

    void sameChordTwiceInProcess()
    {
        // Both shortcuts live on the heap so that the refused one can be destroyed while the first
        // is still in use.
        auto *first = new QxtGlobalShortcut(QKeySequence("Ctrl+Alt+K"));
        QSignalSpy firstSpy(first, &QxtGlobalShortcut::activated);
        QTest::ignoreMessage(QtWarningMsg, "QxtGlobalShortcut failed to register: \"Ctrl+Alt+K\"");
        auto *second = new QxtGlobalShortcut;
        QVERIFY(!second->setShortcut(QKeySequence("Ctrl+Alt+K")));
        QSignalSpy secondSpy(second, &QxtGlobalShortcut::activated);
        OtherClient other;
        other.press(CtrlAltK);
        QTRY_COMPARE_WITH_TIMEOUT(firstSpy.size(), 1, 10000);
        // Destroying the refused one leaves the first one's grab in place.
        QTest::ignoreMessage(QtWarningMsg, "QxtGlobalShortcut failed to unregister: \"Ctrl+Alt+K\"");
        delete second;
        other.press(CtrlAltK);
        // The spy keeps counting across presses, so 2 means one activation before the delete and
        // one after.
        QTRY_COMPARE_WITH_TIMEOUT(firstSpy.size(), 2, 10000);
        delete first;
    }

    // Destroying the older shortcut must not take down anything the remaining one needs to receive
    // its key.
    void firstDestroyedSecondWorks()
    {
        auto *first = new QxtGlobalShortcut(QKeySequence("Ctrl+Shift+F8"));
        QxtGlobalShortcut second(QKeySequence("Ctrl+Alt+K"));
        QSignalSpy spy(&second, &QxtGlobalShortcut::activated);
        delete first;
        OtherClient other;
        other.press(CtrlAltK);
        QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 1, 10000);
    }

    void emptySequenceHoldsNothing()
    {
        QTest::ignoreMessage(QtWarningMsg, "QxtGlobalShortcut failed to register: \"\"");
        QxtGlobalShortcut shortcut;
        QVERIFY(!shortcut.setShortcut(QKeySequence()));
        QVERIFY(shortcut.shortcut().isEmpty());
    }

    // The window is never mapped, so the state is read straight from its _NET_WM_STATE property; a
    // mapped window's state is changed by asking the window manager, as the next case checks.
    void topMostUnmappedWindow()
    {
        OtherClient other;
        const Window w = XCreateSimpleWindow(other.dpy, DefaultRootWindow(other.dpy), 0, 0, 50, 50, 0, 0, 0);
        // The id is of use to others only once the server has created the window.
        XSync(other.dpy, False);
        QVERIFY(GlobalConfigUtil::instance()->setWindowTopMost(w));
        // Repeating the call must not append a second atom; the count below stays 1.
        QVERIFY(GlobalConfigUtil::instance()->setWindowTopMost(w)); // shown again
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char *data = nullptr;
        // Reads up to 16 atoms from offset 0. Xlib returns 32-bit items as an array of longs,
        // which is why the data can be cast to Atom.
        XGetWindowProperty(other.dpy, w, XInternAtom(other.dpy, "_NET_WM_STATE", False), 0, 16, False,
                           XA_ATOM, &type, &format, &count, &after, &data);
        QCOMPARE(count, 1ul);
        QCOMPARE(reinterpret_cast<Atom *>(data)[0], XInternAtom(other.dpy, "_NET_WM_STATE_ABOVE", False));
        XFree(data);
        QVERIFY(GlobalConfigUtil::instance()->setWindowNotTopMost(w));
        data = nullptr;
        XGetWindowProperty(other.dpy, w, XInternAtom(other.dpy, "_NET_WM_STATE", False), 0, 16, False,
                           XA_ATOM, &type, &format, &count, &after, &data);
        QCOMPARE(count, 0ul);
        // Xlib allocates a buffer even for a property that exists with no items, but gives null
        // for an absent one, so the pointer decides and not the count.
        if (data)
            XFree(data);
        XDestroyWindow(other.dpy, w);
        XSync(other.dpy, False);
    }

    // For a mapped window the request is a client message sent to the root window, which this
    // client picks up there in the window manager's place.
    void topMostMappedWindowAsksWindowManager()
    {
        OtherClient other;
        const Window root = DefaultRootWindow(other.dpy);
        // Watch the root as a window manager would, without redirecting anyone.
        XSelectInput(other.dpy, root, SubstructureNotifyMask);
        const Window w = XCreateSimpleWindow(other.dpy, root, 0, 0, 50, 50, 0, 0, 0);
        XMapWindow(other.dpy, w);
        // The event selection and the mapping must both be in force before the request is made, or
        // the message could be missed or the window taken for unmapped.
        XSync(other.dpy, False);
        QVERIFY(GlobalConfigUtil::instance()->setWindowTopMost(w));
        const Atom state = XInternAtom(other.dpy, "_NET_WM_STATE", False);
        const Atom above = XInternAtom(other.dpy, "_NET_WM_STATE_ABOVE", False);
        bool seen = false;
        QElapsedTimer t;
        t.start();
        // Polls for at most ten seconds, since events on this connection do not pass through Qt's
        // loop; qWait lets Qt work between rounds.
        while (!seen && t.elapsed() < 10000) {
            while (XPending(other.dpy)) {
                XEvent ev;
                XNextEvent(other.dpy, &ev);
                // Creating and mapping the window raise events here too, so type, window and
                // message are all checked. In the message, data.l[0] of 1 means add and data.l[1]
                // names the state.
                if (ev.type == ClientMessage && ev.xclient.window == w && ev.xclient.message_type == state)
                    seen = ev.xclient.data.l[0] == 1 && Atom(ev.xclient.data.l[1]) == above;
            }
            QTest::qWait(20);
        }
        QVERIFY(seen);
        QVERIFY(!GlobalConfigUtil::instance()->setWindowTopMost(0));
        XDestroyWindow(other.dpy, w);
        XSync(other.dpy, False);
    }

    // Xlib's default error handler exits the program on a bad window id, so returning at all is
    // part of what is checked.
    void topMostRejectsMissingWindow()
    {
        // An id that names no window fails without ending the process.
        QVERIFY(!GlobalConfigUtil::instance()->setWindowTopMost(0x7fffff0));
    }
};

int main(int argc, char **argv)
{
    // Qt picks its platform plugin while QApplication is constructed, so the variable must be set
    // before that. Under offscreen the program starts without a display and initTestCase then
    // skips the cases.
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TestHotKeys tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_hotkeys.moc"
