// The extended screen on a Wayland desktop whose portal offers a virtual monitor. The
// test runs inside the headless desktop (for its PipeWire) on a session bus of its own
// (scripts/private-bus), where the real xdg-desktop-portal front-end stands in front
// of a recording back-end of the test's own: it offers the virtual source and names a
// PipeWire stream of the test's own, whose size is what the client negotiates. The
// cast goes to the receiver simulator as the client sends it.

#include "doubles/recordinginputinjector.h"
#include "logcapture.h"
#include "platform/backends.h"
#include "platform/desktopcapabilities.h"
#include "platform/display/displaydevices.h"
#include "platform/input/portalinputinjector.h"
#include "platform/input/portalnotifyqueue.h"
#include "platform/input/waylandinputprobe.h"
#include "platform/input/wlrootsinputinjector.h"
#include "platform/input/xtestinputinjector.h"
#include "platform/screencast/pipewirestream.h"
#include "platform/screencast/screencast.h"
#include "platform/vdisplay/portalmonitordriver.h"
#include "platform/vdisplay/virtualsourceprobe.h"
#include "qtlogcapture.h"
#include "receiver_sim/inputevents.h"
#include "receiverthread.h"
#include "sender/desktop_rtsp.h"
#include "sender/input/pointercontrl.h"
#include "sender/portalcastgate.h"
#include "sender/sessioncomponentfactory.h"
#include "sender/vmonitor/desktop_virtual_monitor_manager.h"
#include "sender/vmonitor/monitordriver.h"
#include "shell/sendersettings.h"
#include "portaldesktop.h"
#include "testproducer.h"

#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtEndian>
#include <QtTest>

#include <memory>

using namespace receiversim;
namespace ie = receiversim::inputevents;

namespace {
const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
// How the portal misbehaves in a row.
constexpr int kSilentAtSelect = 1, kErrorAtStart = 2, kFailedAtStart = 3;

void writeSetting(const QString &key, const QVariant &value)
{
    QSettings s(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)
                    + QStringLiteral("/settings.ini"),
                QSettings::IniFormat);
    s.setValue(key, value);
}

// The virtual monitor among the display devices; empty when it is not listed.
QSize listedMonitor()
{
    for (const platform::DisplayDevice &d : platform::displayDevices())
        if (d.description == QLatin1String(kVirtualMonitorDescription))
            return QSize(d.width, d.height);
    return QSize();
}

QByteArray touch(int action, int x, int y)
{
    QByteArray m(8, '\0');
    m[0] = 2;
    m[1] = char(action);
    qToBigEndian<quint16>(quint16(x), reinterpret_cast<uchar *>(m.data()) + 2);
    qToBigEndian<quint16>(quint16(y), reinterpret_cast<uchar *>(m.data()) + 4);
    return m;
}

// Frames of one colour at a steady pace, at whatever size was agreed.
class Feeder
{
public:
    explicit Feeder(TestProducer *producer) : m_producer(producer)
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            TestProducer::Frame f;
            f.colour = qRgb(230, 30, 30); // in memory B, G, R, X
            f.cursorShown = false;
            m_producer->send(f);
        });
        m_timer.start(40);
    }

private:
    TestProducer *m_producer;
    QTimer m_timer;
};
} // namespace

// The desktop's portal: ScreenCast with the virtual source (and RemoteDesktop beside
// it where asked), whose Start names the test's stream without a size (an added
// monitor's: its size comes with the negotiation).
struct VirtualDesktop : PortalDesktop
{
    const bool remote;
    explicit VirtualDesktop(bool remoteDesktop, uint sourceTypes = 1 | 4) : remote(remoteDesktop)
    {
        portaltest::Stream added(0, QSize());
        added.sourceType = 4;
        backEnd.screenCast()->sourceTypes = sourceTypes;
        backEnd.screenCast()->streams = {added};
        if (remote)
            backEnd.remoteDesktop()->streams = {added};
    }
    void setNode(uint node)
    {
        portaltest::ScreenCastBackEnd *cast = backEnd.screenCast();
        portaltest::RemoteDesktopBackEnd *rd = remote ? backEnd.remoteDesktop() : nullptr;
        backEnd.edit([&] {
            cast->streams.first().node = node;
            if (rd)
                rd->streams.first().node = node;
        });
    }
    int selects() const { return backEnd.count(QStringLiteral("ScreenCast.SelectSources")); }
    uint selectedTypes() const
    {
        const QList<portaltest::Call> c = backEnd.calls(QStringLiteral("ScreenCast.SelectSources"));
        return c.isEmpty() ? 0u : c.last().options().value(QStringLiteral("types")).toUInt();
    }
    QString selectedSession() const
    {
        const QList<portaltest::Call> c = backEnd.calls(QStringLiteral("ScreenCast.SelectSources"));
        return c.isEmpty() ? QString() : c.last().arg(1);
    }
    int screenCastStarts() const { return backEnd.count(QStringLiteral("ScreenCast.Start")); }
    int closes() const { return backEnd.count(QStringLiteral("Session.Close")); }
    // The desktop ends the session (its user stopped sharing).
    void closeSession()
    {
        const QString cast = backEnd.lastSession(QStringLiteral("ScreenCast"));
        backEnd.closeSession(remote && cast.isEmpty() ? session() : cast);
    }
};

class tst_VirtualScreen : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home;
    std::unique_ptr<VirtualDesktop> m_portal;
    platform::RecordingInputInjector m_injector;

    // Starts the test's stream (any size, as an added monitor's) and has the
    // stand-in name it; false when it did not come up.
    bool offer(TestProducer *producer)
    {
        if (!producer->start() || !QTest::qWaitFor([producer] { return producer->node() != 0; }, 10000))
            return false;
        m_portal->setNode(producer->node());
        return true;
    }

    // The test's stream offered, and the user's consent to it given through the gate.
    void consent(TestProducer *producer, PortalCastGate *gate)
    {
        QVERIFY(offer(producer));
        QSignalSpy ready(gate, &PortalCastGate::ready);
        QVERIFY(!gate->admit(false));
        QVERIFY(ready.wait(20000));
    }

    // The desktop portal of the test's bus, with the RemoteDesktop interface beside
    // the virtual source or without; replaced when it is the other kind.
    void usePortal(bool remoteDesktop)
    {
        if (m_portal && m_portal->remote == remoteDesktop)
            return;
        m_portal.reset();
        m_portal = std::make_unique<VirtualDesktop>(remoteDesktop);
        QString why;
        QVERIFY2(m_portal->start(&why), qPrintable(why));
    }

    bool haveDesktop() const
    {
        return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
               && QFileInfo::exists(qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/pipewire-0"));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        QVERIFY(QDir::setCurrent(m_home.path()));
        QStandardPaths::setTestModeEnabled(true);
        if (!haveDesktop() || QDBusConnection::sessionBus().interface() == nullptr)
            QSKIP("no headless desktop with a bus of the test's own (scripts/wayland-session, scripts/private-bus)");
        writeSetting(QStringLiteral("HardwareEncode"), 0);
        writeSetting(QStringLiteral("virtual_audio_enable"), 0);
        // The desktop portal of this bus, before anything asks it.
        usePortal(false);
        platform::updateBackends([this](platform::Backends &b) { b.input = &m_injector; });
    }
    void cleanupTestCase()
    {
        platform::updateBackends([](platform::Backends &b) { b.input = nullptr; });
        m_portal.reset();
    }
    void init()
    {
        if (m_portal)
            usePortal(false);
        if (m_portal) {
            m_portal->backEnd.clearAnswers();
            m_portal->backEnd.clearCalls();
        }
        writeSetting(QStringLiteral("extend_screen_enable"), 1);
        m_injector.clear();
    }
    void cleanup()
    {
        platform::ScreenCast::setActiveStream(nullptr);
        platform::updateBackends([this](platform::Backends &b) { b.input = &m_injector; });
    }

    // What the portal lists decides, not the desktop's name.
    void probe_data()
    {
        QTest::addColumn<uint>("types");
        QTest::addColumn<bool>("offers");
        QTest::newRow("monitor only") << 1u << false;
        QTest::newRow("monitor and window") << 3u << false;
        QTest::newRow("monitor and virtual") << 5u << true;
        QTest::newRow("all three") << 7u << true;
        QTest::newRow("no portal on the bus") << 0u << false;
    }
    void probe()
    {
        QFETCH(uint, types);
        QFETCH(bool, offers);
        // The row's own desktop portal instead of the test's, which comes back after.
        m_portal.reset();
        const auto again = qScopeGuard([this] { usePortal(false); });
        std::unique_ptr<VirtualDesktop> other;
        if (types != 0) {
            other = std::make_unique<VirtualDesktop>(false, types);
            QString why;
            QVERIFY2(other->start(&why), qPrintable(why));
        }
        QCOMPARE(platform::offersVirtualSource(kPortal), offers);
    }

    // This desktop's portal offers the virtual source: the extended screen is there.
    void capabilityFollowsPortal()
    {
        QCOMPARE(platform::desktopCapabilities().screen, platform::ScreenSource::Portal);
        QTRY_VERIFY(platform::desktopCapabilities().extendedScreen);
        QCOMPARE(getExtendScreenEnable(), 1);
        QCOMPARE(isMonitorDriverReady(), 1);
    }

    void extendedScreenCast_data()
    {
        QTest::addColumn<int>("maxWidth");
        QTest::addColumn<int>("maxHeight");
        QTest::addColumn<QSize>("monitor");
        // The receiver's largest picture picks the monitor's mode from the table.
        QTest::newRow("1400 x 1000 receiver") << 1400 << 1000 << QSize(1366, 768);
        QTest::newRow("1280 x 720 receiver") << 1280 << 720 << QSize(1280, 720);
    }
    // The user's consent before the session, the monitor plugged in at once, sized by
    // the table, cast at that size, touched in the middle, and its session closed
    // with the plug-out.
    void extendedScreenCast()
    {
        QFETCH(int, maxWidth);
        QFETCH(int, maxHeight);
        QFETCH(QSize, monitor);
        LogCapture log;
        TestProducer producer(platform::PipeWireStream::defaultSize(), QSize(640, 360), QSize(3840, 2160));
        QVERIFY(offer(&producer));
        ReceiverThread r;
        QVERIFY(r.start(maxWidth, maxHeight, 25));

        PortalCastGate gate;
        QSignalSpy ready(&gate, &PortalCastGate::ready);
        QVERIFY(!gate.admit(false));
        QVERIFY(ready.wait(20000));
        QCOMPARE(m_portal->selectedTypes(), 4u);
        QVERIFY(gate.admit(false));
        // Consent given, nothing plugged in yet: the pipeline does that.
        QVERIFY(listedMonitor().isEmpty());

        Feeder feeder(&producer);
        SessionComponentFactory parts;
        parts.createInput = [](const QString &receiver) { return new pointercontrl(receiver); };
        std::unique_ptr<desktop_rtsp> session(new desktop_rtsp("127.0.0.1", 0, true, false));
        session->setComponentFactory(parts);
        QList<int> statuses;
        QObject guard;
        connect(
            session.get(), &desktop_rtsp::notifyStatus, &guard, [&](int s) { statuses << s; }, Qt::QueuedConnection);
        session->startRTSP();
        QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("Create monitor success")), 20000);
        QVERIFY2(!log.contains(QStringLiteral("Create monitor failed")), qPrintable(log.joined()));
        for (const QString &l : log.lines())
            if (l.contains(QStringLiteral("Create monitor success")))
                qInfo("%s", qPrintable(l.mid(l.indexOf(QStringLiteral("Create monitor")))));

        // The stream is renegotiated to the table's entry; the receiver decodes that.
        QTRY_COMPARE_WITH_TIMEOUT(producer.size(), monitor, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(r.sim->videoFrameSize(), monitor, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(statuses.contains(MIRROR_STATUS_SUCCESS), 10000);
        const QImage picture = r.sim->lastPicture();
        const QRgb centre = picture.pixel(picture.width() / 2, picture.height() / 2);
        QVERIFY2(qRed(centre) > 180 && qGreen(centre) < 80 && qBlue(centre) < 80,
                 qPrintable(QString::number(centre, 16)));
        // The monitor's geometry is the stream's size once frames of it came.
        QTRY_COMPARE_WITH_TIMEOUT(listedMonitor(), monitor, 10000);
        qInfo("extended screen decoded at %dx%d, %d frames", r.sim->videoFrameSize().width(),
              r.sim->videoFrameSize().height(), r.sim->videoFramesDecoded());

        // A touch at the middle of the receiver's extended screen: the middle of the stream.
        const platform::ExtendedScreenStream extended = platform::extendedScreenStream();
        QCOMPARE(extended.node, producer.node());
        QCOMPARE(extended.size, monitor);
        QTRY_VERIFY_WITH_TIMEOUT(r.sim->connectionCount(Channel::RemoteInput) > 0, 10000);
        r.sim->sendInputEvent(touch(0, 960, 540));
        const QString middle = QStringLiteral("0:%1,%2:0x10006").arg(monitor.width() / 2).arg(monitor.height() / 2);
        QTRY_VERIFY2_WITH_TIMEOUT(m_injector.calls().join(QLatin1Char('\n')).contains(middle),
                                  qPrintable(m_injector.calls().join(QLatin1Char('\n'))), 10000);

        // Plugging out closes the portal session; the consent was for that monitor,
        // so the next start asks again, also before the session's end got round.
        session->stopRTSP();
        session.reset();
        QVERIFY(listedMonitor().isEmpty());
        QCOMPARE(platform::extendedScreenStream().node, 0u);
        QVERIFY(!gate.admit(false));
        QTRY_COMPARE_WITH_TIMEOUT(m_portal->closes(), 1, 10000);
        QVERIFY(ready.wait(20000));
        QCOMPARE(m_portal->selects(), 2);
    }

    void extendedScreenInput_data()
    {
        QTest::addColumn<uint>("granted");
        QTest::addColumn<QByteArray>("events");
        QTest::addColumn<QStringList>("expected"); // %1: the added monitor's node
        QTest::addColumn<QString>("logged");
        QTest::addColumn<QSize>("startSize"); // the stream's size Start names; none when empty
        // The monitor is 1280 x 720, and Start names that size (the front-end takes no
        // position where it names none): the receiver's 1920 x 1080 space maps onto its
        // own coordinates, at pixel centres.
        const QSize monitor(1280, 720);
        QTest::newRow("touch at the middle")
            << 7u << (ie::touch(0, 960, 540) + ie::touch(1, 960, 540))
            << QStringList{"NotifyTouchDown %1 0 640.50 360.50", "NotifyTouchMotion %1 0 640.50 360.50",
                           "NotifyTouchUp 0"}
            << QString() << monitor;
        // A size named at Start is the stream's before the negotiation: the monitor
        // then has the negotiated one.
        QTest::newRow("Start names the size before the negotiation")
            << 7u << (ie::touch(0, 960, 540) + ie::touch(1, 960, 540))
            << QStringList{"NotifyTouchDown %1 0 640.50 360.50", "NotifyTouchMotion %1 0 640.50 360.50",
                           "NotifyTouchUp 0"}
            << QString() << QSize(2560, 1440);
        QTest::newRow("touch from corner to corner")
            << 7u << (ie::touch(0, 0, 0) + ie::touch(4, 1920, 1080) + ie::touch(1, 1920, 1080))
            << QStringList{"NotifyTouchDown %1 0 0.50 0.50", "NotifyTouchMotion %1 0 0.50 0.50",
                           "NotifyTouchMotion %1 0 1279.50 719.50", "NotifyTouchUp 0"}
            << QString() << monitor;
        QTest::newRow("pointer") << 7u
                                 << (ie::mouseLE(2, 960, 540) + ie::mouseBE(5, 480, 270)
                                     + ie::mouseBE(8, 100, 100, 5) + ie::mouseLE(2, 480, 810))
                                 << QStringList{"NotifyPointerMotionAbsolute %1 640.50 360.50",
                                                "NotifyPointerButton 272 1", "NotifyPointerButton 272 0",
                                                "NotifyPointerAxisDiscrete 0 -1",
                                                "NotifyPointerMotionAbsolute %1 320.50 540.50"}
                                 << QString() << monitor;
        QTest::newRow("keys and text")
            << 7u
            << (ie::key(true, 0xFFE1) + ie::key(true, 'K') + ie::key(false, 'K') + ie::key(false, 0xFFE1)
                + ie::unicodeChar(0xE9))
            << QStringList{"NotifyKeyboardKeysym 0xffe1 1", "NotifyKeyboardKeysym 0x6b 1",
                           "NotifyKeyboardKeysym 0x6b 0",   "NotifyKeyboardKeysym 0xffe1 0",
                           "NotifyKeyboardKeysym 0xe9 1",   "NotifyKeyboardKeysym 0xe9 0"}
            << QString() << QSize();
        // What the user did not grant is dropped, said once in the log.
        QTest::newRow("touch not granted")
            << 3u << (ie::touch(0, 960, 540) + ie::touch(1, 960, 540) + ie::key(true, 'a') + ie::key(false, 'a'))
            << QStringList{"NotifyKeyboardKeysym 0x61 1", "NotifyKeyboardKeysym 0x61 0"}
            << "the touch screen was not granted" << QSize();
        QTest::newRow("pointer not granted")
            << 5u << (ie::mouseLE(2, 960, 540) + ie::touch(0, 960, 540) + ie::touch(1, 960, 540))
            << QStringList{"NotifyTouchDown %1 0 640.50 360.50", "NotifyTouchMotion %1 0 640.50 360.50",
                           "NotifyTouchUp 0"}
            << "the pointer was not granted" << monitor;
        // Where the front-end refuses the monitor's positions, neither they nor a press
        // or the wheel go (a click would land where the pointer is, on the user's own
        // screens), nor the release of a press that never went; keys do.
        // Said once.
        const QByteArray everything = ie::touch(0, 960, 540) + ie::touch(1, 960, 540) + ie::mouseLE(2, 960, 540)
                                      + ie::mouseBE(5, 960, 540) + ie::mouseBE(8, 960, 540, 5)
                                      + ie::key(true, 'a') + ie::key(false, 'a');
        QTest::newRow("Start names no size")
            << 7u << everything
            << QStringList{"NotifyKeyboardKeysym 0x61 1", "NotifyKeyboardKeysym 0x61 0"}
            << "the desktop portal named no size for the screen's stream" << QSize();
        // The monitor negotiated larger than the size Start named: its middle is beyond
        // that size, its upper left quarter within it.
        QTest::newRow("beyond the named size")
            << 7u << (everything + ie::touch(0, 480, 270) + ie::touch(1, 480, 270))
            << QStringList{"NotifyKeyboardKeysym 0x61 1", "NotifyKeyboardKeysym 0x61 0",
                           "NotifyTouchDown %1 0 320.50 180.50", "NotifyTouchMotion %1 0 320.50 180.50",
                           "NotifyTouchUp 0"}
            << "is larger than the" << QSize(640, 360);
    }
    // Where the portal has RemoteDesktop too, the added monitor is selected in a
    // RemoteDesktop session: the user's one dialog (one Start) covers the monitor and
    // the input, and the receiver's input goes to that session on the monitor's own
    // stream, in its coordinates.
    void extendedScreenInput()
    {
        QFETCH(uint, granted);
        QFETCH(QByteArray, events);
        QFETCH(QStringList, expected);
        QFETCH(QString, logged);
        QFETCH(QSize, startSize);
        usePortal(true);
        portaltest::RemoteDesktopBackEnd *rd = m_portal->backEnd.remoteDesktop();
        m_portal->backEnd.edit([&] {
            rd->grantedDevices = int(granted);
            rd->streams.first().size = startSize;
        });
        LogCapture log;
        QtLogCapture platformLog;
        TestProducer producer(platform::PipeWireStream::defaultSize(), QSize(640, 360), QSize(3840, 2160));
        ReceiverThread r;
        QVERIFY(r.start(1280, 720, 25));
        PortalCastGate gate;
        consent(&producer, &gate);
        if (QTest::currentTestFailed())
            return;
        const QStringList calls = m_portal->sessionCalls();
        const QString created = m_portal->session();
        const QString selectedOn = m_portal->selectedSession();
        QCOMPARE(calls, (QStringList{"CreateSession", "SelectDevices 7", "Start"}));
        QCOMPARE(selectedOn, created);
        QCOMPARE(m_portal->selectedTypes(), 4u);
        QCOMPARE(m_portal->screenCastStarts(), 0);

        platform::PortalInputInjector injector;
        platform::updateBackends([&injector](platform::Backends &b) { b.input = &injector; });
        Feeder feeder(&producer);
        SessionComponentFactory parts;
        parts.createInput = [](const QString &receiver) { return new pointercontrl(receiver); };
        std::unique_ptr<desktop_rtsp> session(new desktop_rtsp("127.0.0.1", 0, true, false));
        session->setComponentFactory(parts);
        session->startRTSP();
        QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("Create monitor success")), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(producer.size(), QSize(1280, 720), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(platform::extendedScreenStream().size, QSize(1280, 720), 20000);
        QCOMPARE(platform::extendedScreenStream().node, producer.node());
        QTRY_VERIFY_WITH_TIMEOUT(r.sim->connectionCount(Channel::RemoteInput) > 0, 10000);

        r.sim->sendInputEvent(events);
        for (QString &e : expected)
            e.replace(QLatin1String("%1"), QString::number(producer.node()));
        const QSet<QStringList> allowed = portaltest::mayArrive(expected);
        QStringList seen;
        auto arrived = [&] {
            seen = m_portal->input();
            return allowed.contains(seen);
        };
        QTRY_VERIFY2_WITH_TIMEOUT(arrived(), qPrintable(seen.join(QLatin1Char('\n'))), 10000);
        // And nothing more follows once the client's queue is through (the front-end
        // answers each call as it passes it on: a moment for a stray one to arrive).
        QVERIFY(platform::portalnotify::drain(5000));
        QTest::qWait(200);
        QVERIFY2(arrived(), qPrintable(seen.join(QLatin1Char('\n'))));
        if (!logged.isEmpty())
            QCOMPARE(platformLog.count(logged), 1);
        QVERIFY(m_portal->foreignSessionCalls().isEmpty());

        session->stopRTSP();
        session.reset();
        // The session ends with the monitor: later input is sent nowhere.
        QTRY_COMPARE_WITH_TIMEOUT(m_portal->closes(), 1, 10000);
        QVERIFY(!injector.moveTo(QPoint(10, 10)));
    }

    void addedMonitorInputElsewhere_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("dropped");
        QTest::newRow("wlroots virtual pointer")
            << "wlroots" << "the compositor's virtual pointer cannot be placed on the extended screen's monitor";
        QTest::newRow("XTest on XWayland") << "xtest" << "the X pointer cannot be placed on the extended screen's monitor";
    }
    // Without the portal's RemoteDesktop (a wlroots desktop; XTest on XWayland), the
    // injector cannot put its pointer on the added monitor (no output is known to be
    // it), so while it is plugged in its pointer and touch input is dropped, said
    // once, rather than put on the user's own screen; keys still go to the focused
    // window.
    void addedMonitorInputElsewhere()
    {
        QFETCH(QString, kind);
        QFETCH(QString, dropped);
        std::unique_ptr<platform::InputInjector> in;
        if (kind == QLatin1String("wlroots")) {
            if (!platform::compositorOffersVirtualInput())
                QSKIP("the desktop's compositor offers no virtual pointer and keyboard");
            in.reset(new platform::WlrootsInputInjector);
        } else {
            auto *x = new platform::XTestInputInjector;
            in.reset(x);
            if (!x->isOpen())
                QSKIP("no X display with XTest");
        }
        TestProducer producer(platform::PipeWireStream::defaultSize(), QSize(640, 360), QSize(3840, 2160));
        PortalCastGate gate;
        consent(&producer, &gate);
        if (QTest::currentTestFailed())
            return;
        platform::InputInjector &injector = *in;
        // The whole desktop's input is placed as before the monitor comes.
        QVERIFY(injector.moveTo(QPoint(10, 10)));

        QtLogCapture log;
        QCOMPARE(desktop_virtual_monitor_manager::createVirtualMonitor(), 0);
        QVERIFY(platform::extendedScreenStream().node != 0);
        platform::TouchContact touch;
        touch.location = QPoint(20, 20);
        touch.pointerFlags = platform::TouchDown | platform::TouchInRange | platform::TouchInContact;
        QVERIFY(!injector.moveTo(QPoint(10, 10)));
        QVERIFY(!injector.button(platform::MouseButton::Left, true));
        QVERIFY(!injector.wheel(120));
        QVERIFY(!injector.injectTouch({touch}));
        QVERIFY(injector.key('a', true));
        QVERIFY(injector.key('a', false));
        QCOMPARE(log.count(dropped), 1);

        QCOMPARE(desktop_virtual_monitor_manager::destroyVirtualMonitor(), 0);
        QCOMPARE(platform::extendedScreenStream().node, 0u);
        QVERIFY(injector.moveTo(QPoint(10, 10)));
        QVERIFY(injector.button(platform::MouseButton::Left, true));
        QVERIFY(injector.button(platform::MouseButton::Left, false));
        QCOMPARE(log.count(dropped), 1);
    }

    // The desktop ends the session mid-cast: the cast ends as for a lost stream.
    void desktopClosesSessionMidCast()
    {
        LogCapture log;
        TestProducer producer(platform::PipeWireStream::defaultSize(), QSize(640, 360), QSize(3840, 2160));
        ReceiverThread r;
        QVERIFY(r.start(1280, 720, 25));
        PortalCastGate gate;
        consent(&producer, &gate);
        if (QTest::currentTestFailed())
            return;
        Feeder feeder(&producer);
        desktop_rtsp session("127.0.0.1", 0, true, false);
        session.setComponentFactory(SessionComponentFactory());
        QList<int> statuses;
        QObject guard;
        connect(
            &session, &desktop_rtsp::notifyStatus, &guard, [&](int s) { statuses << s; }, Qt::QueuedConnection);
        session.startRTSP();
        QTRY_VERIFY_WITH_TIMEOUT(statuses.contains(MIRROR_STATUS_SUCCESS), 20000);
        // Cast at the negotiated size, the encoder rebuilt for it.
        QTRY_COMPARE_WITH_TIMEOUT(r.sim->videoFrameSize(), QSize(1280, 720), 20000);

        m_portal->closeSession();
        QTRY_VERIFY_WITH_TIMEOUT(statuses.contains(STATUS_ERROR_STREAM_H264), 15000);
        // The pass that sees it first says so: the grab, or the rebuild that the monitor's
        // leaving the display list starts.
        QVERIFY2(log.contains(QStringLiteral("the portal stream of the cast has ended"))
                     || log.contains(QStringLiteral("no screen-cast stream of the desktop portal for this cast")),
                 qPrintable(log.lines().filter(QStringLiteral("portal")).join(QLatin1Char('\n'))));
        QVERIFY(listedMonitor().isEmpty());
        session.stopRTSP();
    }

    // A request's answer may overtake the call's own reply (both are on their way
    // at once): the client goes on with the next step and is not led back to the
    // request it has done with. (The real front-end sends each reply first: the row
    // takes the order it gives.)
    void answerBeforeReply()
    {
        PortalCastGate gate;
        gate.setAnswerTimeoutMs(10000);
        QSignalSpy ready(&gate, &PortalCastGate::ready);
        QSignalSpy failed(&gate, &PortalCastGate::failed);
        QVERIFY(!gate.admit(false));
        QTRY_VERIFY_WITH_TIMEOUT(ready.count() + failed.count() > 0, 20000);
        QCOMPARE(ready.count(), 1);
        QCOMPARE(m_portal->selectedTypes(), 4u);
    }

    // A portal that does not answer, refuses or fails: the start fails with a log
    // line, within the bound, and no monitor is plugged in.
    void portalMisbehaves_data()
    {
        QTest::addColumn<int>("behaviour");
        QTest::addColumn<QString>("line");
        // A back-end's error reply reaches the client as the front-end's response 2.
        QTest::newRow("never answers") << kSilentAtSelect << "the desktop portal did not answer";
        QTest::newRow("error reply") << kErrorAtStart << "the portal answered 2";
        QTest::newRow("start failed") << kFailedAtStart << "the portal answered 2";
    }
    void portalMisbehaves()
    {
        QFETCH(int, behaviour);
        QFETCH(QString, line);
        LogCapture log;
        if (behaviour == kSilentAtSelect)
            m_portal->backEnd.setAnswer(QStringLiteral("ScreenCast.SelectSources"), portaltest::Answer::never());
        else
            m_portal->backEnd.setAnswer(QStringLiteral("ScreenCast.Start"), behaviour == kErrorAtStart
                                                                                  ? portaltest::Answer::error()
                                                                                  : portaltest::Answer::failed());
        PortalCastGate gate;
        gate.setAnswerTimeoutMs(3000);
        QSignalSpy ready(&gate, &PortalCastGate::ready);
        QSignalSpy failed(&gate, &PortalCastGate::failed);
        QVERIFY(!gate.admit(false));
        QVERIFY(failed.wait(15000));
        QCOMPARE(ready.count(), 0);
        QVERIFY2(log.contains(line), qPrintable(log.joined()));
        QVERIFY(!gate.isAsking());
        // The pipeline's plug-in then finds no consent and fails at once.
        QCOMPARE(desktop_virtual_monitor_manager::createVirtualMonitor(), -1);
        QVERIFY(log.contains(QStringLiteral("Create monitor failed")));
        QVERIFY(listedMonitor().isEmpty());
    }
};

QTEST_GUILESS_MAIN(tst_VirtualScreen)
#include "tst_virtualscreen.moc"
