// The extended screen on a Wayland desktop whose portal offers a virtual monitor. The
// test runs inside the headless desktop (for its PipeWire) on a session bus of its own
// (dbus-run-session), where a stand-in owns the desktop portal's name: it offers the
// virtual source and names a PipeWire stream of the test's own, whose size is what the
// client negotiates. The cast goes to the receiver simulator as the client sends it.

#include "doubles/recordinginputinjector.h"
#include "logcapture.h"
#include "platform/backends.h"
#include "platform/desktopcapabilities.h"
#include "platform/display/displaydevices.h"
#include "platform/screencast/pipewirestream.h"
#include "platform/screencast/screencast.h"
#include "platform/vdisplay/portalmonitordriver.h"
#include "platform/vdisplay/virtualsourceprobe.h"
#include "receiverthread.h"
#include "sender/desktop_rtsp.h"
#include "sender/input/pointercontrl.h"
#include "sender/portalcastgate.h"
#include "sender/sessioncomponentfactory.h"
#include "sender/vmonitor/desktop_virtual_monitor_manager.h"
#include "sender/vmonitor/monitordriver.h"
#include "shell/sendersettings.h"
#include "standinvirtualportal.h"
#include "testproducer.h"

#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtEndian>
#include <QtTest>

#include <memory>

using namespace receiversim;

namespace {
const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");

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

class tst_VirtualScreen : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home;
    std::unique_ptr<StandInVirtualThread> m_portal;
    platform::RecordingInputInjector m_injector;

    // Starts the test's stream (any size, as an added monitor's) and has the
    // stand-in name it; false when it did not come up.
    bool offer(TestProducer *producer)
    {
        if (!producer->start() || !QTest::qWaitFor([producer] { return producer->node() != 0; }, 10000))
            return false;
        m_portal->portal->node = producer->node();
        return true;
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
            QSKIP("no headless desktop with a bus of the test's own (scripts/wayland-session, dbus-run-session)");
        writeSetting(QStringLiteral("HardwareEncode"), 0);
        writeSetting(QStringLiteral("virtual_audio_enable"), 0);
        // The desktop portal of this bus, before anything asks it.
        m_portal.reset(new StandInVirtualThread(kPortal, QStringLiteral("standin-virtual")));
        QVERIFY2(m_portal->portal->registered(), "the portal's name is taken on the test's bus");
        m_portal->run();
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
            m_portal->onThread([](StandInVirtualPortal *p) {
                p->behaviour = StandInVirtualPortal::Behaviour::Answer;
                p->closes = 0;
                p->selects = 0;
            });
        writeSetting(QStringLiteral("extend_screen_enable"), 1);
        m_injector.clear();
    }
    void cleanup() { platform::ScreenCast::setActiveStream(nullptr); }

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
        static int row = 0;
        const QString service = QStringLiteral("org.palvento.test.VirtualProbe%1").arg(++row);
        std::unique_ptr<StandInVirtualThread> other;
        if (types != 0) {
            other.reset(new StandInVirtualThread(service, QStringLiteral("probe-%1").arg(row)));
            other->portal->sourceTypes = types;
            QVERIFY(other->portal->registered());
            other->run();
        }
        QCOMPARE(platform::offersVirtualSource(service), offers);
    }

    // This desktop's portal offers the virtual source: the extended screen is there.
    void capabilityFollowsPortal()
    {
        QCOMPARE(platform::desktopCapabilities().screen, platform::ScreenSource::Portal);
        QVERIFY(platform::desktopCapabilities().extendedScreen);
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
        QCOMPARE(m_portal->portal->selectedTypes.load(), 4u);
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
        QTRY_COMPARE_WITH_TIMEOUT(m_portal->portal->closes.load(), 1, 10000);
        QVERIFY(ready.wait(20000));
        QCOMPARE(m_portal->portal->selects.load(), 2);
    }

    // The desktop ends the session mid-cast: the cast ends as for a lost stream.
    void desktopClosesSessionMidCast()
    {
        LogCapture log;
        TestProducer producer(platform::PipeWireStream::defaultSize(), QSize(640, 360), QSize(3840, 2160));
        QVERIFY(offer(&producer));
        ReceiverThread r;
        QVERIFY(r.start(1280, 720, 25));
        PortalCastGate gate;
        QSignalSpy ready(&gate, &PortalCastGate::ready);
        QVERIFY(!gate.admit(false));
        QVERIFY(ready.wait(20000));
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

        m_portal->onThread([](StandInVirtualPortal *p) { p->closeSession(); });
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
    // request it has done with.
    void answerBeforeReply()
    {
        m_portal->onThread(
            [](StandInVirtualPortal *p) { p->behaviour = StandInVirtualPortal::Behaviour::EarlyResponses; });
        PortalCastGate gate;
        gate.setAnswerTimeoutMs(10000);
        QSignalSpy ready(&gate, &PortalCastGate::ready);
        QSignalSpy failed(&gate, &PortalCastGate::failed);
        QVERIFY(!gate.admit(false));
        QTRY_VERIFY_WITH_TIMEOUT(ready.count() + failed.count() > 0, 20000);
        QCOMPARE(ready.count(), 1);
        QCOMPARE(m_portal->portal->selectedTypes.load(), 4u);
    }

    // A portal that does not answer, refuses or fails: the start fails with a log
    // line, within the bound, and no monitor is plugged in.
    void portalMisbehaves_data()
    {
        QTest::addColumn<int>("behaviour");
        QTest::addColumn<QString>("line");
        using B = StandInVirtualPortal::Behaviour;
        QTest::newRow("never answers") << int(B::SilentAtSelect) << "the desktop portal did not answer";
        QTest::newRow("error reply") << int(B::ErrorAtStart) << "the stand-in refuses to start";
        QTest::newRow("start failed") << int(B::FailedAtStart) << "the portal answered 2";
    }
    void portalMisbehaves()
    {
        QFETCH(int, behaviour);
        QFETCH(QString, line);
        LogCapture log;
        m_portal->onThread(
            [behaviour](StandInVirtualPortal *p) { p->behaviour = StandInVirtualPortal::Behaviour(behaviour); });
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
