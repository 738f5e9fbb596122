// The hot-key dialog: chord capture and storage in Palvento.ini, and a stored
// chord pressed through XTest reaching the start signal.
#include "pages/dialoggetshorcut.h"
#include "pages/dialogshortcut.h"
#include "pages/shortcutsettings.h"
#include "platform/backends.h"
#include "platform/x11/x11display.h"
#include "shell/hot_keys/qxtglobalshortcut.h"
#include "support/desktopscope.h"
#include "support/testhome.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {
int sGrabError = 0;
int recordError(Display *, XErrorEvent *e)
{
    sGrabError = e->error_code;
    return 0;
}

// Whether a grab of the chord on the root window by this display's client is
// refused because another client holds it.
bool chordHeldByAnother(Display *dpy, KeySym sym, unsigned int mods)
{
    const KeyCode code = XKeysymToKeycode(dpy, sym);
    const Window root = DefaultRootWindow(dpy);
    XSync(dpy, False);
    sGrabError = 0;
    XErrorHandler previous = XSetErrorHandler(recordError);
    XGrabKey(dpy, code, mods, root, True, GrabModeAsync, GrabModeAsync);
    XSync(dpy, False);
    const bool refused = sGrabError == BadAccess;
    if (!refused)
        XUngrabKey(dpy, code, mods, root);
    XSync(dpy, False);
    XSetErrorHandler(previous);
    return refused;
}
} // namespace

class TestHotkeyDialog : public QObject
{
    Q_OBJECT
    TestHome m_home;
    QTranslator m_tr;

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.keepHome().config(QStringLiteral(".")).data(QStringLiteral(".")).install());
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_tr.load(QStringLiteral(":/lang/en.qm")));
        qApp->installTranslator(&m_tr);
    }

    void capture_data()
    {
        QTest::addColumn<int>("action");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("mods");
        QTest::addColumn<QString>("stored");
        QTest::newRow("ctrl+k start") << 0 << int(Qt::Key_K) << int(Qt::ControlModifier) << "Ctrl+K";
        QTest::newRow("all modifiers pause") << 1 << int(Qt::Key_Q)
                                             << int(Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier)
                                             << "Ctrl+Shift+Alt+Q";
        QTest::newRow("alt+m mute") << 2 << int(Qt::Key_M) << int(Qt::AltModifier) << "Alt+M";
        QTest::newRow("function key is none") << 0 << int(Qt::Key_F5) << int(Qt::ControlModifier) << "NONE";
        QTest::newRow("escape is none") << 2 << int(Qt::Key_Escape) << 0 << "NONE";
    }
    void capture()
    {
        QFETCH(int, action);
        QFETCH(int, key);
        QFETCH(int, mods);
        QFETCH(QString, stored);
        DialogShortcut d;
        d.show();
        const char *buttons[] = {"btn_start_end", "btn_pause_resume", "btn_mute"};
        QTest::mouseClick(d.findChild<QPushButton *>(buttons[action]), Qt::LeftButton);
        DialogGetShorCut *c = d.captureDialog();
        QVERIFY(c->isVisible());
        QTest::keyClick(c, Qt::Key(key), Qt::KeyboardModifiers(mods));
        QVERIFY(c->isCaptured());
        QTest::mouseClick(c->findChild<QPushButton *>("btn_ok"), Qt::LeftButton);
        QString (*readers[])() = {readCastShortcut, readPauseCastShortcut, readMuteShortcut};
        QCOMPARE(readers[action](), stored);
        const QString shown = d.findChild<QPushButton *>(buttons[action])->text();
        QCOMPARE(shown, stored == "NONE" ? QStringLiteral("None") : stored);
        QCOMPARE(d.registration(action) == nullptr, stored == "NONE");

        // Cancel keeps the stored chord.
        QTest::mouseClick(d.findChild<QPushButton *>(buttons[action]), Qt::LeftButton);
        QTest::keyClick(c, Qt::Key_Z, Qt::ControlModifier);
        QTest::mouseClick(c->findChild<QPushButton *>("btn_cancel"), Qt::LeftButton);
        QCOMPARE(readers[action](), stored);
    }

    // The note that the chords act only inside the client shows where the desktop
    // hands no program the keys of others: the desktop's capabilities say so, not
    // the session kind.
    void localKeysNote_data()
    {
        QTest::addColumn<bool>("wayland");  // the session kind
        QTest::addColumn<int>("installed"); // the set's global keys: -1 none installed, 0 off, 1 on
        QTest::addColumn<bool>("note");
        QTest::newRow("X11") << false << -1 << false;
        QTest::newRow("Wayland") << true << -1 << true;
        QTest::newRow("X11 session, no global keys") << false << 0 << true;
        QTest::newRow("Wayland session, global keys") << true << 1 << false;
    }
    void localKeysNote()
    {
        QFETCH(bool, wayland);
        QFETCH(int, installed);
        QFETCH(bool, note);
        DesktopScope desktop(wayland);
        if (installed >= 0)
            desktop.install([&](platform::DesktopCapabilities &c) { c.globalKeys = installed == 1; });
        DialogShortcut d;
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QWidget *shown = d.findChild<QWidget *>(QStringLiteral("widget_wayland_note"));
        QVERIFY(shown);
        QCOMPARE(shown->isVisible(), note);
        // The dialog is taller by the note's row, and only then.
        platform::updateBackends([](platform::Backends &b) { b.desktop = platform::DesktopCapabilities(); });
        DialogShortcut without;
        QCOMPARE(d.height() > without.height(), note);
    }

    void defaults()
    {
        writeCastShortcut(QStringLiteral("NONE"));
        writeMuteShortcut(QString());
        QCOMPARE(readMuteShortcut(), QStringLiteral("Ctrl+Alt+M")); // empty reads as the default
        DialogShortcut d;
        QVERIFY(!d.registration(0));
        QMetaObject::invokeMethod(&d, "toDefault");
        QCOMPARE(readCastShortcut(), QStringLiteral("Ctrl+E"));
        QCOMPARE(readPauseCastShortcut(), QStringLiteral("Ctrl+P"));
        QCOMPARE(readMuteShortcut(), QStringLiteral("Ctrl+Alt+M"));
        QVERIFY(d.registration(0));
    }

    // A stored chord pressed through XTest reaches the start signal, also when
    // the press is taken into the hot-key connection's queue before the event loop
    // sees it: freeing another chord writes to that connection, and writing reads
    // what the server has sent meanwhile, which the socket's notifier then never
    // reports.
    void xtestPressStartsCast_data()
    {
        QTest::addColumn<bool>("freeAnother"); // another chord is freed right after the press
        QTest::newRow("press") << false;
        QTest::newRow("press, then another chord freed") << true;
    }
    void xtestPressStartsCast()
    {
        QFETCH(bool, freeAnother);
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X display");
        Display *dpy = platform::openX11Display();
        QVERIFY(dpy);
        writeCastShortcut(QStringLiteral("Ctrl+Shift+J"));
        DialogShortcut d;
        QSignalSpy start(&d, &DialogShortcut::signal_start_cast);
        QSignalSpy mute(&d, &DialogShortcut::signal_mute);
        // The grab is made synchronously: the server holds it once the dialog
        // exists, so another client's grab of the chord is refused. (A failure
        // below then lies in the delivery, not in the grab.)
        QVERIFY(chordHeldByAnother(dpy, XK_j, ControlMask | ShiftMask));
        auto *other = new QxtGlobalShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+U")), &d);
        QVERIFY(chordHeldByAnother(dpy, XK_u, ControlMask | ShiftMask));
        // What the registrations left for the event loop to deliver is delivered.
        QCoreApplication::processEvents();
        const KeyCode ctrl = XKeysymToKeycode(dpy, XK_Control_L);
        const KeyCode shift = XKeysymToKeycode(dpy, XK_Shift_L);
        const KeyCode j = XKeysymToKeycode(dpy, XK_j);
        for (KeyCode k : {ctrl, shift, j})
            XTestFakeKeyEvent(dpy, k, True, CurrentTime);
        for (KeyCode k : {j, shift, ctrl})
            XTestFakeKeyEvent(dpy, k, False, CurrentTime);
        XSync(dpy, False);
        if (freeAnother) {
            // The server has handled the fake presses and sent the grabbed one
            // once a second round trip returns; the ungrab's flush then takes it in.
            XSync(dpy, False);
            delete other;
        }
        QTRY_COMPARE_WITH_TIMEOUT(start.count(), 1, 10000);
        QCOMPARE(mute.count(), 0);
        XCloseDisplay(dpy);
    }
};

QTEST_MAIN(TestHotkeyDialog)
#include "tst_hotkeydialog.moc"
