// The extended screen on a Wayland desktop whose portal offers no virtual monitor
// (here: no portal at all): whichever way it is asked for (a saved choice, the start
// argument, the local API), no cast plugs in a virtual monitor there; on X11 each way
// still casts the extended screen. Each way asks the desktop's capabilities, not the
// session kind: a set that says otherwise decides. (A portal that offers one:
// tst_virtualscreen.)

#include "sender/fakeenvironment.h"
#include "api/apicontroller.h"
#include "api/devicesmanager.h"
#include "mainwindow/layoutstatus.h"
#include "mainwindow/mainwindowsettings.h"
#include "platform/backends.h"
#include "receiver_sim/receiversim.h"
#include "sender/audio/audiosettings.h"
#include "sender/defaultpipelineenvironment.h"
#include "sender/desktop_rtsp.h"
#include "sender/portalcastgate.h"
#include "sender/portalpipelineenvironment.h"
#include "sender/sessioncomponentfactory.h"
#include "session/connectioncontroller.h"
#include "shell/sendersettings.h"
#include "shell/socketporttool.h"
#include "receiverthread.h"
#include "support/desktopscope.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace receiversim;

namespace {

void writeSettingsIni(const QString &key, const QVariant &value)
{
    QSettings s(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)
                    + QStringLiteral("/settings.ini"),
                QSettings::IniFormat);
    s.setValue(key, value);
}

// Counts the virtual monitors the pipeline plugs in.
class MonitorCountingEnvironment : public FakeEnvironment
{
public:
    void createVirtualMonitor() override { m_plugs.ref(); }
    int plugs() const { return m_plugs.loadAcquire(); }

private:
    QAtomicInt m_plugs{0};
};

// The desktop's consent on a desktop this machine only pretends to be: it agrees
// at once, and counts the casts that asked it.
class AgreeingGate : public PortalCastGate
{
public:
    AgreeingGate(QObject *parent, int *asks) : PortalCastGate(parent), m_asks(asks) {}
    bool admit(bool) override
    {
        ++*m_asks;
        return true;
    }
    void end() override {}
    bool isAsking() const override { return false; }

private:
    int *m_asks;
};

// The simulator of the tests, with the stream dictionary of its last video SETUP.
class Receiver : public ReceiverThread
{
public:
    bool start() { return ReceiverThread::start(320, 240, 20); }
    // The stream dictionary of the last video SETUP, once one came.
    bool videoSetup(QVariantMap *stream) const
    {
        if (!sim->recorder()->waitFor(Channel::Session, "setup-video", 1, 10000))
            return false;
        *stream = sim->recorder()->last(Channel::Session, "setup-video").fields.value("stream").toMap();
        return true;
    }
};

} // namespace

class tst_WaylandExtend : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home;

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        QVERIFY(QDir::setCurrent(m_home.path()));
        QStandardPaths::setTestModeEnabled(true);
        // The tests' own session: an X display (Xvfb), no Wayland.
        qunsetenv("WAYLAND_DISPLAY");
        qunsetenv("XDG_SESSION_TYPE");
        ApiController *c = ApiController::instance();
        c->setDevices(new DevicesManager(false, 3600 * 1000, this));
        c->setSettingWriters({&writeVolumeSetting, &writeExtendScreenEnable, &writeVirtualAudioEnable});
    }
    void cleanupTestCase() { ApiController::instance()->shutdown(); }
    void init()
    {
        writeSettingsIni(QStringLiteral("extend_screen_enable"), 0);
        writeSettingsIni(QStringLiteral("HardwareEncode"), 0);
    }
    void cleanup()
    {
        ApiController::instance()->stopMirror();
        ApiController::instance()->setSessionFactory(nullptr);
        qunsetenv("XDG_SESSION_TYPE");
    }

    // The production answer in that session.
    void testSessionIsX11()
    {
        QVERIFY(!qEnvironmentVariableIsEmpty("DISPLAY"));
        QCOMPARE(platform::desktopCapabilities(), platform::DesktopCapabilities());
        QCOMPARE(platform::desktopCapabilities().screen, platform::ScreenSource::X11);
        QVERIFY(platform::desktopCapabilities().extendedScreen);
    }

    // The pipeline's environment follows the desktop's screen source, whatever the
    // session says.
    void pipelineEnvironmentFollowsScreenSource_data()
    {
        QTest::addColumn<bool>("wayland");
        QTest::addColumn<bool>("portal");
        QTest::newRow("X11 session, portal screen") << false << true;
        QTest::newRow("Wayland session, X11 screen") << true << false;
    }
    void pipelineEnvironmentFollowsScreenSource()
    {
        QFETCH(bool, wayland);
        QFETCH(bool, portal);
        DesktopScope desktop(wayland);
        desktop.install([&](platform::DesktopCapabilities &c) {
            c.screen = portal ? platform::ScreenSource::Portal : platform::ScreenSource::X11;
        });
        DefaultPipelineEnvironment *env = DefaultPipelineEnvironment::instance();
        QCOMPARE(env == PortalPipelineEnvironment::instance(), portal);
    }

    void extendedScreenRequests_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<bool>("wayland");  // the session kind
        QTest::addColumn<int>("installed"); // the set's extended screen: -1 none installed, 0 off, 1 on
        QTest::addColumn<bool>("extended"); // an extended screen is cast
        const struct
        {
            const char *name;
            bool wayland;
            int installed;
            bool extended;
        } desktops[] = {
            {"Wayland", true, -1, false},
            {"X11", false, -1, true},
            {"X11 session, a desktop without one", false, 0, false},
            {"Wayland session, a desktop that offers one", true, 1, true},
        };
        for (const char *route : {"saved setting", "start argument", "API request"})
            for (const auto &d : desktops)
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(route), QLatin1String(d.name))))
                    << QString::fromLatin1(route) << d.wayland << d.installed << d.extended;
    }
    void extendedScreenRequests()
    {
        QFETCH(QString, route);
        QFETCH(bool, wayland);
        QFETCH(int, installed);
        QFETCH(bool, extended);
        DesktopScope desktop(wayland);
        if (installed >= 0)
            desktop.install([&](platform::DesktopCapabilities &c) { c.extendedScreen = installed == 1; });
        Receiver r;
        QVERIFY(r.start());
        MonitorCountingEnvironment env;
        auto makeSession = [&env](const QString &address) {
            auto *s = new desktop_rtsp(address.toLatin1(), FakeEnvironment::Desktop, false, false);
            s->setPipelineEnvironment(&env);
            s->setComponentFactory(SessionComponentFactory());
            return s;
        };

        // The API's cast ends before the machine it captures with.
        struct ApiCastStop
        {
            ~ApiCastStop()
            {
                ApiController::instance()->stopMirror();
                ApiController::instance()->setPortalGateMaker(nullptr);
            }
        } apiCastStop;
        std::unique_ptr<desktop_rtsp> session;
        if (route == QLatin1String("API request")) {
            ApiController *c = ApiController::instance();
            QList<int> results;
            connect(c, &ApiController::sendMsg, this, [&results](const QByteArray &line) {
                const QJsonObject o = QJsonDocument::fromJson(line).object();
                if (o.contains(QStringLiteral("replyStartShareScreen")))
                    results << o.value(QStringLiteral("result")).toInt(-99);
            });
            int sessionsMade = 0;
            c->setSessionFactory([&](const QString &address, platform::WindowHandle, bool, bool) {
                ++sessionsMade;
                return makeSession(address);
            });
            int consentAsks = 0;
            c->setPortalGateMaker([&consentAsks](QObject *parent) { return new AgreeingGate(parent, &consentAsks); });
            c->dispatch(QStringLiteral("startShareScreen"),
                        {{"startShareScreen", 1}, {"IP", "127.0.0.1"}, {"extendScreen", true}});
            if (!extended) {
                // What a request for an extended screen the machine cannot give gets.
                QTRY_COMPARE_WITH_TIMEOUT(results, QList<int>{4}, 10000);
                QCOMPARE(sessionsMade, 0);
                QCOMPARE(getExtendScreenEnable(), 0);
                QCOMPARE(env.plugs(), 0);
                disconnect(c, &ApiController::sendMsg, this, nullptr);
                return;
            }
            // The first frame's success (a reply of the last row's stop may come first).
            QTRY_VERIFY_WITH_TIMEOUT(results.contains(1), 20000);
            QVERIFY(!results.contains(4));
            QCOMPARE(sessionsMade, 1);
            // The cast passed the desktop's consent step first.
            QCOMPARE(consentAsks, 1);
            disconnect(c, &ApiController::sendMsg, this, nullptr);
        } else {
            if (route == QLatin1String("saved setting")) {
                writeSettingsIni(QStringLiteral("extend_screen_enable"), 1);
            } else {
                ConnectionController connection(nullptr, nullptr);
                QVERIFY(connection.classifyStartArgument(QStringLiteral("127.0.0.1")));
                QVERIFY(connection.classifyStartArgument(QStringLiteral("ShareExtendScreen")));
                const int command = connection.pendingCommandFor(QStringLiteral("127.0.0.1"), true);
                QCOMPARE(command, int(PendingShareExtendScreen));
                writeExtendScreenEnable(1); // the window's share mode for that command
            }
            session.reset(makeSession(QStringLiteral("127.0.0.1")));
            QSignalSpy status(session.get(), &desktop_rtsp::notifyStatus);
            session->startRTSP();
            QTRY_VERIFY_WITH_TIMEOUT(status.contains(QVariantList{0}), 20000); // first frame
        }

        QVariantMap stream;
        QVERIFY(r.videoSetup(&stream));
        QCOMPARE(stream.contains(QStringLiteral("extend_screen")), extended);
        QCOMPARE(env.plugs(), extended ? 1 : 0);
        if (session)
            session->stopRTSP();
    }
};

QTEST_MAIN(tst_WaylandExtend)
#include "tst_waylandextend.moc"
