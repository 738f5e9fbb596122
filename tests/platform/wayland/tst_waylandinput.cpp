// The receiver's touch, mouse and keys on a Wayland desktop. The portal tests put the
// real xdg-desktop-portal front-end on the desktop's session bus in front of
// ScreenCast and RemoteDesktop back-ends of the test's own that record what reaches
// them, and check what the client asks and sends; the remote input runs whole, from
// the receiver simulator's 8-byte events to the back-end's Notify calls.

#include "platform/backends.h"
#include "platform/desktopcapabilities.h"
#include "platform/input/portalinputinjector.h"
#include "platform/input/portalnotifyqueue.h"
#include "platform/input/remotedesktopsession.h"
#include "platform/input/waylandinputprobe.h"
#include "platform/input/wlrootsinputinjector.h"
#include "platform/input/wlrootskeymap.h"
#include "platform/screencast/screencastportal.h"
#include "qtlogcapture.h"
#include "receiver_sim/inputevents.h"
#include "receiver_sim/receiversimthread.h"
#include "portaldesktop.h"
#include "sender/input/pointercontrl.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QMutex>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QThread>
#include <QtTest>

#include <xkbcommon/xkbcommon.h>

#include <memory>

using namespace receiversim;
namespace ie = receiversim::inputevents;

// A restore token in the front-end's form (a UUID) that it never gave out.
const QString kUnknownToken = QStringLiteral("5b0d6c1e-8f3a-4c2b-9d7e-2a1f0c3b4d5e");
// A failure row's answer where the back-end never answers.
constexpr uint kNever = 99;

namespace {
const QString kDesktop = QStringLiteral("org.freedesktop.portal.Desktop");

// The desktop's portal for a test: ScreenCast (a window's stream 640 x 360) and,
// unless left out, RemoteDesktop (the whole desktop's stream 1280 x 720).
struct InputDesktop : PortalDesktop
{
    explicit InputDesktop(bool remoteDesktop = true)
    {
        backEnd.screenCast()->sourceTypes = 7;
        backEnd.screenCast()->streams = {portaltest::Stream(77, QSize(640, 360))};
        if (remoteDesktop)
            backEnd.remoteDesktop()->streams = {portaltest::Stream(77, QSize(1280, 720))};
    }
};
} // namespace

class tst_WaylandInput : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void portalSession_data();
    void portalSession();
    void portalFailures_data();
    void portalFailures();
    void receiverInputThroughPortal_data();
    void receiverInputThroughPortal();
    void portalSessionClosedMidCast();

    void keymapTypesAnySymbol();
    void receiverInputOnWlroots();

private:
    bool haveBus() const { return QDBusConnection::sessionBus().interface() != nullptr; }
    bool haveDesktop() const { return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"); }
};

void tst_WaylandInput::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

void tst_WaylandInput::cleanup()
{
    platform::updateBackends([](platform::Backends &b) {
        b.input = nullptr;
        b.displays = nullptr;
    });
}

void tst_WaylandInput::portalSession_data()
{
    QTest::addColumn<int>("source");
    QTest::addColumn<uint>("offered");
    QTest::addColumn<bool>("remote"); // a RemoteDesktop session carries the screen
    QTest::addColumn<uint>("asked");
    QTest::addColumn<bool>("answerFirst"); // each Response before its call's reply
    using S = platform::ScreenCastPortal::Source;
    QTest::newRow("screen, keyboard pointer touch") << int(S::Monitor) << 7u << true << 7u << false;
    QTest::newRow("answers before the replies") << int(S::Monitor) << 7u << true << 7u << true;
    QTest::newRow("screen, keyboard and pointer") << int(S::Monitor) << 3u << true << 3u << false;
    // The monitor the desktop adds for the extended screen: its input has that stream.
    QTest::newRow("added monitor, keyboard pointer touch") << int(S::Virtual) << 7u << true << 7u << false;
    // Input only for the whole desktop: a window keeps its screen-cast session.
    QTest::newRow("one window") << int(S::Window) << 7u << false << 0u << false;
    // Without both keyboard and pointer the screen is cast alone.
    QTest::newRow("pointer and touch only") << int(S::Monitor) << 6u << false << 0u << false;
    QTest::newRow("no remote desktop") << int(S::Monitor) << 0u << false << 0u << false;
}

// The calls of one whole-desktop session: RemoteDesktop.CreateSession and
// SelectDevices, ScreenCast.SelectSources on that same session, RemoteDesktop.Start;
// the session is published with the stream's node, its logical size and the devices
// granted, and withdrawn when it closes.
void tst_WaylandInput::portalSession()
{
    if (!haveBus())
        QSKIP("no session bus");
    QFETCH(int, source);
    QFETCH(uint, offered);
    QFETCH(bool, remote);
    QFETCH(uint, asked);
    QFETCH(bool, answerFirst);
    // The real front-end sends each Response after its call's reply: the order the
    // row asked for is up to it.
    Q_UNUSED(answerFirst)
    const QString service = kDesktop;
    InputDesktop desktop(offered != 0); // without: the portal has no RemoteDesktop interface
    if (offered) {
        desktop.backEnd.remoteDesktop()->deviceTypes = offered;
        desktop.backEnd.remoteDesktop()->grantedDevices = int(offered & 3u); // the user left out the touch screen
    }
    QString why;
    QVERIFY2(desktop.start(&why), qPrintable(why));

    platform::ScreenCastPortal client(nullptr, service);
    QSignalSpy started(&client, &platform::ScreenCastPortal::started);
    QSignalSpy failed(&client, &platform::ScreenCastPortal::failed);
    client.start(platform::ScreenCastPortal::Source(source), kUnknownToken);
    QTRY_VERIFY_WITH_TIMEOUT(started.count() + failed.count() == 1, 30000);
    QCOMPARE(started.count(), 1);
    QCOMPARE(client.isRemoteDesktop(), remote);

    const QStringList calls = offered ? desktop.sessionCalls() : QStringList();
    const QString created = offered ? desktop.session() : QString();
    const QStringList foreign = offered ? desktop.foreignSessionCalls() : QStringList();
    const portaltest::Call devices = desktop.backEnd.calls(QStringLiteral("RemoteDesktop.SelectDevices")).value(0);
    const QVariantMap devicesOptions = devices.options();
    const portaltest::Call select = desktop.backEnd.calls(QStringLiteral("ScreenCast.SelectSources")).value(0);
    const QString selectedOn = select.arg(1);
    const QVariantMap sourcesOptions = select.options();
    const platform::RemoteDesktopSession published = platform::activeRemoteDesktop();
    if (!remote) {
        QVERIFY(calls.isEmpty());
        QVERIFY(!published.isValid());
        QCOMPARE(client.streamSize(), QSize(640, 360)); // the screen-cast Start's stream
        return;
    }
    QCOMPARE(calls, (QStringList{"CreateSession", QStringLiteral("SelectDevices %1").arg(asked), "Start"}));
    QVERIFY(foreign.isEmpty());
    QCOMPARE(selectedOn, created);
    QCOMPARE(sourcesOptions.value("types").toUInt(), uint(source));
    // The client asks the choice to persist through the devices step (a remote-desktop
    // screen source cannot); xdg-desktop-portal 1.16 persists no remote-desktop
    // session and hands its back-end neither the mode nor a token's data.
    QCOMPARE(devicesOptions.value("types").toUInt(), asked);
    QVERIFY(!devicesOptions.contains("persist_mode"));
    QVERIFY(!devicesOptions.contains("restore_token"));
    QVERIFY(!devicesOptions.contains("restore_data"));
    QVERIFY(!sourcesOptions.contains("persist_mode"));
    QCOMPARE(client.grantedDevices(), offered & 3u);
    QCOMPARE(client.node(), 77u);
    QCOMPARE(client.streamSize(), QSize(1280, 720));

    QVERIFY(published.isValid());
    QCOMPARE(published.handle, created);
    QCOMPARE(published.service, service);
    QCOMPARE(published.node, 77u);
    QCOMPARE(published.logicalSize, QSize(1280, 720));
    QCOMPARE(published.devices, offered & 3u);
    QCOMPARE(published.addedMonitor, source == int(platform::ScreenCastPortal::Source::Virtual));
    client.close();
    QVERIFY(!platform::activeRemoteDesktop().isValid());
}

void tst_WaylandInput::portalFailures_data()
{
    QTest::addColumn<uint>("createCode");
    QTest::addColumn<uint>("devicesCode");
    QTest::addColumn<uint>("startCode");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("logged");
    using O = platform::ScreenCastPortal::Outcome;
    const uint silent = kNever;
    QTest::newRow("no answer to CreateSession") << silent << 0u << 0u << int(O::Failed) << "no answer to CreateSession";
    QTest::newRow("no answer to SelectDevices") << 0u << silent << 0u << int(O::Failed) << "no answer to SelectDevices";
    QTest::newRow("no answer to Start") << 0u << 0u << silent << int(O::Failed) << "no answer to Start";
    QTest::newRow("SelectDevices failed") << 0u << 2u << 0u << int(O::Failed) << "answered 2 to SelectDevices";
    QTest::newRow("Start failed") << 0u << 0u << 2u << int(O::Failed) << "answered 2 to Start";
    QTest::newRow("the user refused") << 0u << 0u << 1u << int(O::Cancelled) << "cancelled by the user";
}

// A portal that never answers, answers an error or is refused ends the start with
// the failure (or the cancel) and a log line, never a wait without end.
void tst_WaylandInput::portalFailures()
{
    if (!haveBus())
        QSKIP("no session bus");
    QFETCH(uint, createCode);
    QFETCH(uint, devicesCode);
    QFETCH(uint, startCode);
    QFETCH(int, outcome);
    QFETCH(QString, logged);
    const QString service = kDesktop;
    InputDesktop desktop;
    const auto answer = [](uint code) {
        return code == kNever ? portaltest::Answer::never() : portaltest::Answer{portaltest::Answer::Respond, code, 0, {}};
    };
    desktop.backEnd.setAnswer(QStringLiteral("RemoteDesktop.CreateSession"), answer(createCode));
    desktop.backEnd.setAnswer(QStringLiteral("RemoteDesktop.SelectDevices"), answer(devicesCode));
    desktop.backEnd.setAnswer(QStringLiteral("RemoteDesktop.Start"), answer(startCode));
    QString why;
    QVERIFY2(desktop.start(&why), qPrintable(why));

    QtLogCapture log;
    platform::ScreenCastPortal client(nullptr, service);
    client.setResponseTimeouts(1500, 2500);
    QSignalSpy started(&client, &platform::ScreenCastPortal::started);
    QSignalSpy cancelled(&client, &platform::ScreenCastPortal::cancelled);
    QSignalSpy failed(&client, &platform::ScreenCastPortal::failed);
    client.start(platform::ScreenCastPortal::Source::Monitor, QString());
    QTRY_VERIFY_WITH_TIMEOUT(started.count() + cancelled.count() + failed.count() > 0, 20000);
    QCOMPARE(int(client.outcome()), outcome);
    QVERIFY2(log.contains(logged), qPrintable(logged));
    QVERIFY(!platform::activeRemoteDesktop().isValid());
    // Nothing more comes: one outcome.
    QTest::qWait(200);
    QCOMPARE(started.count() + cancelled.count() + failed.count(), 1);
}

void tst_WaylandInput::receiverInputThroughPortal_data()
{
    QTest::addColumn<uint>("granted");
    QTest::addColumn<QByteArray>("events");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("logged");
    // The desktop as the display devices report it is 2560 x 1440 (a scaled output's
    // buffer); the stream's logical size is 1280 x 720: positions go in the latter.
    QTest::newRow("pointer") << 7u
                             << (ie::mouseLE(2, 960, 540) + ie::mouseBE(5, 480, 270) + ie::mouseBE(4, 480, 270)
                                 + ie::mouseLE(2, 1920, 1080))
                             << QStringList{"NotifyPointerMotionAbsolute 77 640.25 360.25",
                                            "NotifyPointerButton 272 1",
                                            "NotifyPointerButton 272 0",
                                            "NotifyPointerButton 273 1",
                                            "NotifyPointerButton 273 0",
                                            "NotifyPointerMotionAbsolute 77 1279.75 719.75"}
                             << QString();
    QTest::newRow("wheel") << 7u
                           << (ie::mouseBE(8, 100, 100, 5) + ie::mouseBE(16, 100, 100, 10)
                               + ie::mouseLE(16, 100, 100, 240))
                           << QStringList{"NotifyPointerAxisDiscrete 0 -1", "NotifyPointerAxisDiscrete 0 2",
                                          "NotifyPointerMotionAbsolute 77 66.75 66.75",
                                          "NotifyPointerAxisDiscrete 0 -1"}
                           << QString();
    QTest::newRow("keys and text")
        << 7u
        << (ie::key(true, 0xFFE1) + ie::key(true, 'K') + ie::key(false, 'K') + ie::key(false, 0xFFE1)
            + ie::unicodeChar(0x263A) + ie::unicodeChar(0x20AC) + ie::unicodeChar(0xE9))
        << QStringList{"NotifyKeyboardKeysym 0xffe1 1",    "NotifyKeyboardKeysym 0x6b 1",
                       "NotifyKeyboardKeysym 0x6b 0",      "NotifyKeyboardKeysym 0xffe1 0",
                       "NotifyKeyboardKeysym 0x100263a 1", "NotifyKeyboardKeysym 0x100263a 0",
                       "NotifyKeyboardKeysym 0x20ac 1",    "NotifyKeyboardKeysym 0x20ac 0",
                       "NotifyKeyboardKeysym 0xe9 1",      "NotifyKeyboardKeysym 0xe9 0"}
        << QString();
    // Two fingers: 0, 2, 5, 3, 1. The first "up" of a finger never down sends nothing.
    QTest::newRow("touch") << 7u
                           << (ie::touch(0, 480, 270) + ie::touch(4, 960, 540) + ie::touch(2, 1440, 810)
                               + ie::touch(5, 1200, 600) + ie::touch(3, 0, 0) + ie::touch(1, 0, 0))
                           << QStringList{"NotifyTouchDown 77 0 320.25 180.25",
                                          "NotifyTouchMotion 77 0 320.25 180.25",
                                          "NotifyTouchMotion 77 0 640.25 360.25",
                                          "NotifyTouchMotion 77 0 640.25 360.25",
                                          "NotifyTouchDown 77 1 960.25 540.25",
                                          "NotifyTouchMotion 77 0 640.25 360.25",
                                          "NotifyTouchMotion 77 1 800.25 400.25",
                                          "NotifyTouchUp 0",
                                          "NotifyTouchUp 1"}
                           << QString();
    // What the user did not grant is dropped, said once in the log.
    QTest::newRow("touch not granted") << 3u
                                       << (ie::touch(0, 480, 270) + ie::touch(1, 0, 0) + ie::key(true, 'a')
                                           + ie::key(false, 'a'))
                                       << QStringList{"NotifyKeyboardKeysym 0x61 1", "NotifyKeyboardKeysym 0x61 0"}
                                       << "the touch screen was not granted";
    QTest::newRow("pointer not granted") << 5u
                                         << (ie::mouseBE(5, 480, 270) + ie::touch(0, 480, 270) + ie::touch(1, 0, 0))
                                         << QStringList{"NotifyTouchDown 77 0 320.25 180.25",
                                                        "NotifyTouchMotion 77 0 320.25 180.25", "NotifyTouchUp 0"}
                                         << "the pointer was not granted";
    QTest::newRow("keyboard not granted")
        << 6u << (ie::key(true, 'a') + ie::unicodeChar(0x41) + ie::mouseLE(2, 0, 0))
        << QStringList{"NotifyPointerMotionAbsolute 77 0.25 0.25"} << "the keyboard was not granted";
}

// The receiver's events, through the remote input and the portal's injector, arrive
// at the desktop's back-end as the portal's calls on the session and its stream.
void tst_WaylandInput::receiverInputThroughPortal()
{
    if (!haveBus())
        QSKIP("no session bus");
    QFETCH(uint, granted);
    QFETCH(QByteArray, events);
    QFETCH(QStringList, expected);
    QFETCH(QString, logged);
    const QString service = kDesktop;
    InputDesktop desktop;
    desktop.backEnd.remoteDesktop()->grantedDevices = int(granted);
    QString why;
    QVERIFY2(desktop.start(&why), qPrintable(why));
    platform::ScreenCastPortal client(nullptr, service);
    QSignalSpy started(&client, &platform::ScreenCastPortal::started);
    client.start(platform::ScreenCastPortal::Source::Monitor, QString());
    QVERIFY(started.wait(30000));

    platform::PortalInputInjector injector;
    platform::updateBackends([&injector](platform::Backends &b) {
        b.input = &injector;
        b.displays = [] {
            platform::DisplayDevice d;
            d.width = 2560;
            d.height = 1440;
            d.primary = true;
            return QList<platform::DisplayDevice>{d};
        };
    });
    QtLogCapture log;
    {
        ReceiverSimThread host;
        host.sim()->setPorts(SimPorts::ephemeral());
        QVERIFY(host.start());
        PointerControlEndpoints e;
        e.remotePort = host.sim()->boundPorts().remoteInput;
        pointercontrl input(QStringLiteral("127.0.0.1"), e);
        QTRY_VERIFY_WITH_TIMEOUT(input.isConnected(), 10000);
        host.sim()->sendInputEvent(events);
        const QSet<QStringList> allowed = portaltest::mayArrive(expected);
        QStringList seen;
        auto arrived = [&] {
            seen = desktop.input();
            return allowed.contains(seen);
        };
        QTRY_VERIFY2_WITH_TIMEOUT(arrived(), qPrintable(seen.join(QLatin1Char('|'))), 10000);
        // And nothing more follows once the client's queue is through (the front-end
        // answers each call as it passes it on: a moment for a stray one to arrive).
        QVERIFY(platform::portalnotify::drain(5000));
        QTest::qWait(200);
        QVERIFY2(arrived(), qPrintable(seen.join(QLatin1Char('|'))));
    }
    if (!logged.isEmpty()) {
        QVERIFY2(log.contains(logged), qPrintable(logged));
        QCOMPARE(log.count(logged), 1);
    }
    QVERIFY(desktop.foreignSessionCalls().isEmpty());
}

// The desktop ends the session mid-cast: the client hears it, the session is
// withdrawn and later input is dropped with a log line, sent nowhere.
void tst_WaylandInput::portalSessionClosedMidCast()
{
    if (!haveBus())
        QSKIP("no session bus");
    const QString service = kDesktop;
    InputDesktop desktop;
    QString why;
    QVERIFY2(desktop.start(&why), qPrintable(why));
    platform::ScreenCastPortal client(nullptr, service);
    QSignalSpy started(&client, &platform::ScreenCastPortal::started);
    QSignalSpy closed(&client, &platform::ScreenCastPortal::closed);
    client.start(platform::ScreenCastPortal::Source::Monitor, QString());
    QVERIFY(started.wait(30000));
    platform::PortalInputInjector injector;
    injector.setDesktopArea(QRect(0, 0, 1280, 720));
    QVERIFY(injector.moveTo(QPoint(10, 20)));
    QVERIFY(injector.button(platform::MouseButton::Left, true));
    // Both reach the desktop before it ends the session: a call still queued then
    // would find no session at the front-end. (The front-end answers a Notify* as it
    // passes it on, so the client's queue may be through before the desktop has it.)
    QVERIFY(platform::portalnotify::drain(10000));
    QTRY_COMPARE_WITH_TIMEOUT(desktop.input().size(), 2, 10000);

    QtLogCapture log;
    desktop.backEnd.closeSession(desktop.session());
    QVERIFY(closed.wait(10000));
    QVERIFY(!platform::activeRemoteDesktop().isValid());
    QVERIFY(!injector.button(platform::MouseButton::Left, false));
    QVERIFY(!injector.key('a', true));
    QVERIFY(log.contains("the receiver's input ends with the remote-desktop session"));
    QCOMPARE(log.count("no RemoteDesktop session"), 1);
    // The calls so far, and nothing sent later.
    QVERIFY(platform::portalnotify::drain(10000));
    QCOMPARE(desktop.input(),
             (QStringList{"NotifyPointerMotionAbsolute 77 10.50 20.50", "NotifyPointerButton 272 1"}));
}

// Every symbol gets a key of its own; a letter's key gives its capital with Shift, a
// capital typed by itself has a key that gives it without; modifiers set their bits.
void tst_WaylandInput::keymapTypesAnySymbol()
{
    platform::WlrootsKeymap map;
    if (!map.isValid())
        QSKIP("no XKB data on this machine");
    bool changed = false;
    const uint a = map.keyFor('a', &changed);
    QVERIFY(changed);
    QVERIFY(a >= platform::WlrootsKeymap::kFirstKey);
    QCOMPARE(map.keyFor('a', &changed), a);
    QVERIFY(!changed);
    const uint shift = map.keyFor(XKB_KEY_Shift_L, &changed);
    const uint smiley = map.keyFor(0x100263A, &changed);
    const uint capital = map.keyFor('A', &changed);
    QVERIFY(changed);
    QCOMPARE(QSet<uint>({a, shift, smiley, capital}).size(), 4);
    QCOMPARE(map.symbolAt(a), quint32('a'));
    QCOMPARE(map.symbolAt(smiley), quint32(0x100263A));
    QCOMPARE(map.symbolAt(capital), quint32('A'));
    // The text handed to the compositor is the compiled map, ending in its NUL.
    QVERIFY(map.text().size() > 1 && map.text().back() == '\0');

    QVERIFY(map.update(shift, true));
    uint dep = 0, lat = 0, lock = 0, group = 0;
    map.modifiers(&dep, &lat, &lock, &group);
    QCOMPARE(dep, 1u); // Shift
    QCOMPARE(map.symbolNow(a), quint32('A'));
    QCOMPARE(map.symbolNow(capital), quint32('A'));
    // A key added while Shift is held keeps the state.
    const uint b = map.keyFor('b', &changed);
    QCOMPARE(map.symbolNow(b), quint32('B'));
    QVERIFY(map.update(shift, false));
    QCOMPARE(map.symbolNow(a), quint32('a'));
    QVERIFY(!map.update(a, true));
}

// On the headless sway desktop (no RemoteDesktop portal) the compositor's virtual
// pointer and keyboard are chosen, and the receiver's touch, mouse, keys and text
// reach a client of the test's own as that client sees them.
void tst_WaylandInput::receiverInputOnWlroots()
{
    if (!haveDesktop())
        QSKIP("no Wayland desktop: run through scripts/wayland-session (the test command does)");
    QCOMPARE(platform::waylandInput(), platform::WaylandInput::Wlroots);
    QTRY_VERIFY(platform::desktopCapabilities().injectInput);
    QVERIFY(dynamic_cast<platform::WlrootsInputInjector *>(platform::inputInjector()));

    QProcess recorder;
    recorder.setProgram(QStringLiteral(WAYLAND_INPUT_RECORDER));
    recorder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    recorder.start();
    QVERIFY(recorder.waitForStarted(5000));
    QStringList lines;
    auto read = [&] {
        while (recorder.canReadLine())
            lines << QString::fromUtf8(recorder.readLine()).trimmed();
    };
    QTRY_VERIFY_WITH_TIMEOUT((read(), !lines.isEmpty()), 10000);
    QCOMPARE(lines.first(), QStringLiteral("ready 1920x1080"));
    lines.clear();
    const auto stop = qScopeGuard([&] {
        recorder.terminate();
        if (!recorder.waitForFinished(5000))
            recorder.kill();
    });

    ReceiverSimThread host;
    host.sim()->setPorts(SimPorts::ephemeral());
    QVERIFY(host.start());
    PointerControlEndpoints e;
    e.remotePort = host.sim()->boundPorts().remoteInput;
    pointercontrl input(QStringLiteral("127.0.0.1"), e);
    QTRY_VERIFY_WITH_TIMEOUT(input.isConnected(), 10000);

    // What the recorder saw up to the line wanted, with the pointer's entry counted
    // as the move it is and the seat's set-up lines left out.
    auto seenUpTo = [&](const QString &last) {
        read();
        QStringList out;
        for (QString l : qAsConst(lines)) {
            if (l.startsWith(QLatin1String("pointer-enter ")))
                l.replace(0, 13, QStringLiteral("motion"));
            if (l == QLatin1String("keyboard-enter"))
                continue;
            out << l;
        }
        return out.contains(last) ? out : QStringList();
    };
    auto expect = [&](const QByteArray &events, const QStringList &wanted) {
        lines.clear();
        host.sim()->sendInputEvent(events);
        QStringList seen;
        if (!QTest::qWaitFor([&] { return !(seen = seenUpTo(wanted.last())).isEmpty(); }, 10000))
            seen = seenUpTo(QString());
        read();
        if (seen != wanted)
            qWarning() << "seen:" << lines;
        return seen == wanted;
    };

    // The first event sets the devices up: the pointer enters the window (where the
    // compositor had its cursor) and moves, the keyboard reaches the window.
    host.sim()->sendInputEvent(ie::mouseLE(2, 960, 540));
    QTRY_VERIFY2_WITH_TIMEOUT(
        (read(), lines.contains("keyboard-enter")
                     && (lines.contains("motion 960 540") || lines.contains("pointer-enter 960 540"))),
        qPrintable(lines.join(QLatin1Char('|'))), 10000);

    QVERIFY(expect(ie::mouseBE(5, 480, 270), {"button 272 1", "button 272 0"}));
    QVERIFY(expect(ie::mouseLE(0, 1440, 810) + ie::mouseLE(1, 1500, 900),
                   {"motion 1440 810", "button 272 1", "motion 1500 900", "button 272 0"}));
    QVERIFY(expect(ie::mouseBE(4, 0, 0), {"button 273 1", "button 273 0"}));
    // The wheel towards the user, two notches: down.
    QVERIFY(expect(ie::mouseLE(3, 100, 100, 240), {"motion 100 100", "axis-discrete 0 2"}));
    QVERIFY(expect(ie::key(true, 0xFFE1) + ie::key(true, 'a') + ie::key(false, 'a') + ie::key(false, 0xFFE1)
                       + ie::key(true, 0xFF0D) + ie::key(false, 0xFF0D),
                   // The key of a new symbol comes with a new keymap, after which the
                   // modifiers held are told again.
                   {"key Shift_L 1", "modifiers Shift", "modifiers none", "modifiers Shift", "key A 1", "text A",
                    "key A 0", "key Shift_L 0", "modifiers none", "key Return 1", "key Return 0"}));
    // Text the receiver types, whatever it is: each character its own key.
    QVERIFY(expect(ie::unicodeChar('h') + ie::unicodeChar('I') + ie::unicodeChar(0xE9) + ie::unicodeChar(0x263A),
                   {"key h 1", "text h", "key h 0", "key I 1", "text I", "key I 0", "key eacute 1",
                    QStringLiteral("text ") + QChar(0xE9), "key eacute 0", "key U263A 1",
                    QStringLiteral("text ") + QChar(0x263A), "key U263A 0"}));
    // No touch in these protocols: the first finger drives the pointer.
    QVERIFY(expect(ie::touch(0, 480, 270) + ie::touch(4, 600, 300) + ie::touch(1, 0, 0),
                   // (the contact's update at the place it went down moves nothing)
                   {"motion 480 270", "button 272 1", "motion 600 300", "button 272 0"}));
}

QTEST_GUILESS_MAIN(tst_WaylandInput)
#include "tst_waylandinput.moc"
