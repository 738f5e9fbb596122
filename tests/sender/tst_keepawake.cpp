// While a session casts, neither the display nor the system may sleep: the session
// holds the desktop's screen saver inhibitor (a stand-in service on a private bus
// here), or suspends the X screen saver where no bus service exists, and gives it back
// when casting stops.

#include "fakeenvironment.h"
#include "platform/power/idleinhibitor.h"
#include "platform/x11/x11display.h"
#include "receiver_sim/receiversim.h"
#include "sender/defaultsessioncomponents.h"
#include "sender/desktop_rtsp.h"
#include "shell/socketporttool.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

using namespace receiversim;

namespace {
// The desktop's screen saver service as the session sees it on the bus.
class FakeScreenSaver : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    // The slots run in the service's thread while the test reads from its own, hence the atomic
    // counters.
    QAtomicInt inhibits{0};
    QAtomicInt uninhibits{0};
    QAtomicInt lastReleased{0};
    // A plain string, but Inhibit() writes it before raising inhibits, so a test that has seen the
    // count at 1 through loadAcquire() also sees the name.
    QString application;

public slots:
    uint Inhibit(const QString &app, const QString &reason)
    {
        Q_UNUSED(reason);
        application = app;
        inhibits.ref();
        // A fixed cookie: the same 4242 has to come back through UnInhibit(), which shows that the
        // inhibition released is the one granted here.
        return 4242;
    }
    void UnInhibit(uint cookie)
    {
        // Stored before the count goes up, so whoever sees uninhibits at 1 reads the cookie that
        // belongs to it.
        lastReleased.storeRelease(int(cookie));
        uninhibits.ref();
    }
};

// A session bus of our own with the stand-in service, served from its own thread
// (the session's calls block until they are answered).
class PrivateBus
{
public:
    // The order matters. The connection goes first so no new calls arrive, then the service is
    // deleted in its own thread while that thread's event loop still runs; after quit() the
    // blocking call would never return. A null service means start() gave up before the thread
    // ran.
    ~PrivateBus()
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-screensaver"));
        if (service)
            QMetaObject::invokeMethod(service, [this] { delete service; }, Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
        if (daemon.state() != QProcess::NotRunning) {
            daemon.kill();
            daemon.waitForFinished(3000);
        }
    }

    bool start()
    {
        // With --nofork the daemon stays our direct child, so kill() reaches it; --print-address=1
        // writes the address to its standard output, which is read below.
        daemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!daemon.waitForStarted(5000))
            return false;
        QElapsedTimer t;
        t.start();
        // Output may arrive in pieces, so wait in 200 ms steps for a whole line, for about 10
        // seconds at most.
        while (!daemon.canReadLine() && t.elapsed() < 10000)
            daemon.waitForReadyRead(200);
        address = QString::fromLatin1(daemon.readLine()).trimmed();
        if (address.isEmpty())
            return false;
        thread.start();
        // The service lives in the thread; the bus hands it its calls there.
        service = new FakeScreenSaver;
        service->moveToThread(&thread);
        QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("fake-screensaver"));
        return bus.isConnected() && bus.registerService(QStringLiteral("org.freedesktop.ScreenSaver"))
               && bus.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), service,
                                     QDBusConnection::ExportAllSlots);
    }

    QProcess daemon;
    QThread thread;
    QString address;
    FakeScreenSaver *service = nullptr;
};

// What the X server says about its screen saver.
int xScreenSaverState()
{
    // Each query opens and closes its own connection. -1 stands for no display or a failed query
    // and equals none of the server's states.
    Display *dpy = platform::openX11Display();
    if (!dpy)
        return -1;
    XScreenSaverInfo *info = XScreenSaverAllocInfo();
    int state = -1;
    if (info && XScreenSaverQueryInfo(dpy, DefaultRootWindow(dpy), info))
        state = info->state;
    XFree(info);
    XCloseDisplay(dpy);
    return state;
}
} // namespace

class tst_KeepAwake : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void castHoldsScreenSaverService();
    void castSuspendsXScreenSaverWithoutBus();

private:
    void cast(const std::function<void()> &whileCasting);
    QTemporaryDir m_workDir;
};

void tst_KeepAwake::initTestCase()
{
    QVERIFY(m_workDir.isValid());
    QVERIFY(QDir::setCurrent(m_workDir.path()));
    // Must come before writableLocation() is asked, or the settings below would land in the user's
    // real ones.
    QStandardPaths::setTestModeEnabled(true);
    QSettings s(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + "/settings.ini",
                QSettings::IniFormat);
    s.setValue("HardwareEncode", 0);
    s.setValue("extend_screen_enable", 0);
}

// Runs one whole cast against a simulated receiver and calls whileCasting once the session has
// reported status 0. A failed check inside the callback only leaves the callback, so the session
// and the simulator are still shut down in order.
void tst_KeepAwake::cast(const std::function<void()> &whileCasting)
{
    QThread simThread;
    simThread.start();
    auto *sim = new ReceiverSim;
    sim->moveToThread(&simThread);
    sim->setPorts(SimPorts::ephemeral());
    QVERIFY(sim->start(QHostAddress::LocalHost));
    socketPortTool::getInstance()->resetPorts();
    // The simulator listens on ports the system picked, known only after start(). The table pairs
    // the fixed numbers 51040 and 51030 with the ports really bound for this cast.
    const QJsonObject table{{"hasChanged", true},
                            {"ports", QJsonObject{{"51040", sim->boundPorts().session},
                                                  {"51030", sim->boundPorts().frames}}}};
    socketPortTool::getInstance()->pausePortJson(QJsonDocument(table).toJson());
    {
        // Declared before the session, which keeps a pointer to it, and so destroyed after it. The
        // block ends both before the simulator stops.
        FakeEnvironment env;
        desktop_rtsp session("127.0.0.1", FakeEnvironment::Desktop, true, false);
        session.setPipelineEnvironment(&env);
        // Only the keep-awake part of the machine's own session parts: no sound or pointer.
        SessionComponentFactory f;
        f.keepAwake = defaultSessionComponents().keepAwake;
        session.setComponentFactory(f);
        // Listens before the start, so an early status cannot be missed.
        QSignalSpy status(&session, &desktop_rtsp::notifyStatus);
        session.startRTSP();
        QTRY_VERIFY_WITH_TIMEOUT(status.contains(QVariantList{0}), 15000);
        whileCasting();
        session.stopRTSP();
    }
    sim->stop();
    // Deleted in its own thread, which needs the event loop still running, so quit() comes after.
    QMetaObject::invokeMethod(sim, [sim] { delete sim; }, Qt::BlockingQueuedConnection);
    simThread.quit();
    simThread.wait();
}

void tst_KeepAwake::castHoldsScreenSaverService()
{
    PrivateBus bus;
    if (!bus.start())
        QSKIP("dbus-daemon could not be started here");
    platform::IdleInhibitor::instance()->setBusAddresses(bus.address, QStringLiteral("none"));
    FakeScreenSaver *saver = bus.service;
    cast([&] {
        QTRY_COMPARE_WITH_TIMEOUT(saver->inhibits.loadAcquire(), 1, 5000);
        QCOMPARE(saver->uninhibits.loadAcquire(), 0);
        QCOMPARE(platform::IdleInhibitor::instance()->mechanism(), platform::IdleInhibitor::Mechanism::ScreenSaver);
    });
    // The release crosses the bus to another thread and may arrive after cast() has returned, so
    // wait for it before reading the cookie.
    QTRY_COMPARE_WITH_TIMEOUT(saver->uninhibits.loadAcquire(), 1, 5000);
    QCOMPARE(saver->lastReleased.loadAcquire(), 4242);
    QCOMPARE(saver->inhibits.loadAcquire(), 1);
    QCOMPARE(saver->application, QStringLiteral("PalventoClient"));
    QCOMPARE(platform::IdleInhibitor::instance()->holds(), 0);
}

void tst_KeepAwake::castSuspendsXScreenSaverWithoutBus()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs an X display");
    Display *dpy = platform::openX11Display();
    QVERIFY(dpy);
    int timeout = 0, interval = 0, blanking = 0, exposures = 0;
    // These settings belong to the whole X server, so they are kept here and put back at the end.
    XGetScreenSaver(dpy, &timeout, &interval, &blanking, &exposures);
    // The server's own screen saver comes on after one idle second.
    XSetScreenSaver(dpy, 1, 0, DontPreferBlanking, AllowExposures);
    const auto restartIdle = [dpy] {
        XForceScreenSaver(dpy, ScreenSaverReset);
        // Xlib buffers requests; without the sync the idle time might restart later than the waits
        // that follow assume.
        XSync(dpy, False);
    };
    restartIdle();
    QTRY_COMPARE_WITH_TIMEOUT(xScreenSaverState(), int(ScreenSaverOn), 10000); // the check can see it

    platform::IdleInhibitor::instance()->setBusAddresses(QStringLiteral("none"), QStringLiteral("none"));
    // Stays -1 if the callback gives up early, which cannot pass for ScreenSaverOff below.
    int stateWhileCasting = -1;
    cast([&] {
        QTRY_COMPARE_WITH_TIMEOUT(platform::IdleInhibitor::instance()->mechanism(),
                                  platform::IdleInhibitor::Mechanism::X11, 5000);
        restartIdle();
        // The saver is due after 1 second idle, so after 2.5 seconds it would be on unless the
        // cast holds it off.
        QTest::qWait(2500);
        stateWhileCasting = xScreenSaverState();
    });
    QCOMPARE(platform::IdleInhibitor::instance()->holds(), 0);
    restartIdle();
    // Kept in a variable and checked last, since a failing check returns at once and would skip
    // restoring the server's settings.
    const bool comesOnAgain = QTest::qWaitFor([] { return xScreenSaverState() == ScreenSaverOn; }, 10000);
    XSetScreenSaver(dpy, timeout, interval, blanking, exposures);
    restartIdle();
    XCloseDisplay(dpy);
    QCOMPARE(stateWhileCasting, int(ScreenSaverOff));
    QVERIFY(comesOnAgain);
}

QTEST_GUILESS_MAIN(tst_KeepAwake)
#include "tst_keepawake.moc"
