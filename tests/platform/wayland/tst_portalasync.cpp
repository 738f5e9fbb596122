// A desktop portal that answers late, with the real xdg-desktop-portal front-end in
// front of a recording back-end: what the client asks of it never holds up the GUI
// thread, the answers count when they come, and a question that timed out is asked
// again. The front-end answers property reads from what it read of its back-ends
// when it started, so a slow desktop shows to the client as a front-end that is
// slow to answer: the rows hold the real front-end still (SIGSTOP) for 10 s.

#include "pages/dialogshortcut.h"
#include "platform/desktopcapabilities.h"
#include "platform/hotkeys/globalhotkeys.h"
#include "platform/input/inputinjector.h"
#include "platform/input/portalinputinjector.h"
#include "platform/screencast/screencast.h"
#include "portal/portalfrontend.h"
#include "portal/recordingbackend.h"
#include "qtlogcapture.h"
#include "shell/settingsfiles.h"
#include "support/testhome.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QElapsedTimer>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <sys/types.h>

using Source = platform::ScreenCast::Source;
Q_DECLARE_METATYPE(Source)

namespace {
// How long the front-end stays still: longer than one answer's wait.
constexpr int kSlowMs = 10000;

// The longest pause between two turns of the GUI thread's event loop while it lives:
// a timer that should fire every 20 ms.
class LoopWatch
{
public:
    LoopWatch()
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_longest = qMax(m_longest, m_since.restart());
            ++m_ticks;
        });
        m_since.start();
        m_timer.start();
    }
    qint64 longestMs() const { return qMax(m_longest, m_since.elapsed()); }
    int ticks() const { return m_ticks; }

private:
    QTimer m_timer;
    QElapsedTimer m_since;
    qint64 m_longest = 0;
    int m_ticks = 0;
};
} // namespace

class tst_PortalAsync : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void capabilitiesFromASlowPortal();
    void castStartOnASlowPortal_data();
    void castStartOnASlowPortal();

private:
    // The front-end holds still (or goes on again) for every caller.
    void freezeFrontEnd(bool still)
    {
        QVERIFY(m_frontEndPid > 0);
        QCOMPARE(::kill(pid_t(m_frontEndPid), still ? SIGSTOP : SIGCONT), 0);
        m_frozen = still;
    }

    TestHome m_home;
    portaltest::RecordingBackEnd m_backEnd;
    portaltest::PortalFrontEnd m_frontEnd;
    uint m_frontEndPid = 0;
    bool m_frozen = false;
};

void tst_PortalAsync::initTestCase()
{
    // The dialog's note is what is watched here, not its chords: none is bound (the
    // hot keys' own portal session is another test's matter).
    QVERIFY(m_home.install());
    {
        QSettings keys(settingsfiles::path(SettingsFile::Palvento), QSettings::IniFormat);
        for (const char *key : {"/other/CastShortcut", "/other/PauseCastShortcut", "/other/MuteShortcut"})
            keys.setValue(QLatin1String(key), QStringLiteral("NONE"));
    }
    // Every Wayland capability rests on the portals here: the back-end offers them all.
    portaltest::ScreenCastBackEnd *screenCast = m_backEnd.screenCast();
    portaltest::RemoteDesktopBackEnd *remoteDesktop = m_backEnd.remoteDesktop();
    m_backEnd.globalShortcuts();
    m_backEnd.edit([&] {
        screenCast->sourceTypes = 1 | 2 | 4; // monitor, window, virtual
        remoteDesktop->deviceTypes = 7;      // keyboard, pointer, touchscreen
    });
    QString why;
    QVERIFY2(m_backEnd.start(&why), qPrintable(why));
    m_frontEnd.addBackEnd(m_backEnd);
    QVERIFY2(m_frontEnd.start(&why), qPrintable(why));
    const QDBusReply<uint> pid =
        QDBusConnection::sessionBus().interface()->servicePid(QStringLiteral("org.freedesktop.portal.Desktop"));
    QVERIFY(pid.isValid());
    m_frontEndPid = pid.value();
    qputenv("XDG_SESSION_TYPE", "wayland");
    qunsetenv("WAYLAND_DISPLAY");
}

void tst_PortalAsync::cleanup()
{
    if (m_frozen)
        freezeFrontEnd(false);
}

// The first questions of a Wayland session, with the portal still for 10 s: the
// answer is the stated one at once, the first hot-key registration and the first
// choice of the input's path return at once too, the GUI thread keeps turning, each
// timed-out read is asked again, and once the portal answers the capabilities, the
// hot-key dialog, the hot key's binding and the input's path follow.
void tst_PortalAsync::capabilitiesFromASlowPortal()
{
    namespace hotkeys = platform::globalhotkeys;
    QtLogCapture log;
    platform::DesktopProbe::instance()->setTiming(2000, 3000);
    QSignalSpy changed(platform::DesktopProbe::instance(), &platform::DesktopProbe::changed);
    freezeFrontEnd(true);
    LoopWatch loop;

    const platform::DesktopCapabilities first = platform::desktopCapabilities();
    QCOMPARE(first.screen, platform::ScreenSource::Portal);
    QVERIFY(!first.globalKeys);
    QVERIFY(!first.injectInput);
    QVERIFY(!first.liveWindows);
    QVERIFY(!first.extendedScreen);
    DialogShortcut dialog;
    QWidget *note = dialog.findChild<QWidget *>(QStringLiteral("widget_wayland_note"));
    QVERIFY(note);
    QVERIFY(!note->isHidden());

    // As the main window does at start-up: Ctrl+Shift+J.
    QElapsedTimer took;
    took.start();
    const bool asked = hotkeys::registerHotKey(0x4A, hotkeys::ModControl | hotkeys::ModShift);
    qInfo("the first hot-key registration took %lld ms", took.elapsed());
    QVERIFY2(took.elapsed() < 1000,
             qPrintable(QStringLiteral("the first hot-key registration took %1 ms").arg(took.elapsed())));
    // Taken: bound once the desktop says it binds global shortcuts.
    QVERIFY(asked);
    // As the remote input does when the receiver's first event comes.
    took.restart();
    platform::InputInjector *early = platform::inputInjector();
    qInfo("the first choice of the input's path took %lld ms", took.elapsed());
    QVERIFY2(took.elapsed() < 1000,
             qPrintable(QStringLiteral("the first choice of the input's path took %1 ms").arg(took.elapsed())));
    QVERIFY(early);
    QVERIFY(!dynamic_cast<platform::PortalInputInjector *>(early));
    // Not sent to a desktop it may not reach, and not dropped without a word.
    QVERIFY(!early->moveTo(QPoint(10, 10)));
    QVERIFY(!early->key(0x61, true));
    QCOMPARE(log.count(QStringLiteral("the receiver's input is dropped: the desktop has not said yet")), 1);

    QTest::qWait(kSlowMs);
    // A blocked GUI thread would have stood still for a whole read's wait.
    qInfo("longest pause of the event loop while the portal was still: %lld ms", loop.longestMs());
    QVERIFY2(loop.longestMs() < 1000, qPrintable(QStringLiteral("the event loop stood still for %1 ms")
                                                      .arg(loop.longestMs())));
    QVERIFY(!platform::DesktopProbe::instance()->settled());
    QCOMPARE(changed.count(), 0);
    QVERIFY2(log.count(QStringLiteral("asked again later")) >= 2 * 3,
             "every read timed out at least twice while the portal was still");
    freezeFrontEnd(false);

    QTRY_VERIFY_WITH_TIMEOUT(platform::DesktopProbe::instance()->settled(), 15000);
    const platform::DesktopCapabilities later = platform::desktopCapabilities();
    QVERIFY(later.globalKeys);
    QVERIFY(later.injectInput);
    QVERIFY(later.extendedScreen);
    QVERIFY(!later.liveWindows);
    QVERIFY(changed.count() >= 1);
    QVERIFY(note->isHidden());
    // The hot key asked for meanwhile is bound through the portal.
    QCOMPARE(hotkeys::backend(), hotkeys::Backend::Portal);
    QVERIFY2(m_backEnd.waitForCall(QStringLiteral("GlobalShortcuts.BindShortcuts"), 1, 15000),
             qPrintable(m_backEnd.methods().join(QLatin1Char(' '))));
    // The input goes the portal's way now, the early injector's too (no cast runs:
    // the portal's injector drops it for want of a session, and says so).
    QVERIFY(dynamic_cast<platform::PortalInputInjector *>(platform::inputInjector()));
    QVERIFY(!early->moveTo(QPoint(10, 10)));
    QCOMPARE(log.count(QStringLiteral("no RemoteDesktop session of a whole-desktop cast")), 1);
    qInfo("longest pause of the event loop: %lld ms", loop.longestMs());
    QVERIFY2(loop.longestMs() < 1000, qPrintable(QStringLiteral("the event loop stood still for %1 ms")
                                                      .arg(loop.longestMs())));
    QVERIFY(loop.ticks() > 100);
}

void tst_PortalAsync::castStartOnASlowPortal_data()
{
    QTest::addColumn<Source>("source");
    QTest::addColumn<QString>("lastStep"); // what the back-end is asked last before the stream
    // The whole screen comes with the receiver's input (a RemoteDesktop session).
    QTest::newRow("screen") << Source::Monitor << "RemoteDesktop.Start";
    QTest::newRow("window") << Source::Window << "ScreenCast.Start";
}

// A cast started while the portal is still for 10 s: the start returns at once,
// the GUI thread keeps turning, and once the portal answers the start carries on
// through the desktop's requests.
void tst_PortalAsync::castStartOnASlowPortal()
{
    QFETCH(Source, source);
    QFETCH(QString, lastStep);
    m_backEnd.clearCalls();
    platform::ScreenCast cast;
    QSignalSpy failed(&cast, &platform::ScreenCast::failed);
    freezeFrontEnd(true);
    LoopWatch loop;

    cast.start(source, QString());
    QTest::qWait(kSlowMs);
    qInfo("longest pause of the event loop while the portal was still: %lld ms", loop.longestMs());
    QVERIFY2(loop.longestMs() < 1000, qPrintable(QStringLiteral("the event loop stood still for %1 ms")
                                                      .arg(loop.longestMs())));
    QVERIFY2(failed.isEmpty(), qPrintable(failed.value(0).value(0).toString()));
    freezeFrontEnd(false);

    QVERIFY2(m_backEnd.waitForCall(lastStep, 1, 15000), qPrintable(m_backEnd.methods().join(QLatin1Char(' '))));
    qInfo("longest pause of the event loop: %lld ms", loop.longestMs());
    QVERIFY2(loop.longestMs() < 1000, qPrintable(QStringLiteral("the event loop stood still for %1 ms")
                                                      .arg(loop.longestMs())));
    cast.stop();
}

int main(int argc, char **argv)
{
    // The hot-key dialog is built, never shown: no display needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    tst_PortalAsync tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_portalasync.moc"
