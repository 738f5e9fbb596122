// Where two features of the main window meet: a TV-mirror preview and an
// invitation, a safe-mode request and its preview, the reconnect series and
// the end of the session, two file offers, the source menu after a fall-back,
// a second start, the log prompt, discovery and the annotation board. The
// window runs in the PC host of a test LAN against the receiver simulator.
#include "annotation/drawsuspendball.h"
#include "annotation/remotedrawwindow.h"
#include "sender/fakeenvironment.h"
#include "connect/testenv.h"
#include "connect/desktop_mdns.h"
#include "connect/desktop_mdns_cross.h"
#include "connect/messenger.h"
#include "lan/hostedsim.h"
#include "lan/netnsthread.h"
#include "lan/testlan.h"
#include "mainwindow/mainwindowparts.h"
#include "mainwindow/mainwindowsettings.h"
#include "mainwindow/vornixclientmain.h"
#include "pages/deviceswidget.h"
#include "pages/dialogchangename.h"
#include "pages/dialogloading.h"
#include "pages/dialogpublic.h"
#include "pages/dialogreconnect.h"
#include "pages/dialogsavefile.h"
#include "platform/backends.h"
#include "platform/session/sessionevents.h"
#include "platform/window/windowcatalog.h"
#include "receiver_sim/receiversim.h"
#include "receiving/preview/desktop_preview_control.h"
#include "sender/desktop_rtsp.h"
#include "session/connectioncontroller.h"
#include "shell/prompttimer.h"
#include "shell/sendersettings.h"
#include "support/logcapture.h"
#include "testfileserver.h"
#include "castseen.h"
#include "windowwidgets.h"
#include "windowpicker/startmirror.h"

#include <QAction>
#include <QApplication>
#include <QHostInfo>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTranslator>
#include <QtConcurrent>
#include <QtTest>

#include <memory>

using namespace receiversim;
using testlan::HostedSim;
using testlan::NetnsScope;

namespace {
constexpr quint32 JsonChannel = 1u << 20;
constexpr quint32 Professional = 1u << 8;
constexpr quint32 PreviewV2 = 1u << 21;

// Casting on a painted desktop, discovery only when asked for, a network
// reading the test sets, the log archive with a short time-out.
class CrossParts : public MainWindowParts
{
public:
    FakeEnvironment env{QSize(320, 240)};
    bool discovery = false;
    desktop_mdns *broadcast = nullptr;
    desktop_mdns_cross *mdns = nullptr;
    QString localIpText = QStringLiteral("10.0.0.7");
    QStringList opened;

    desktop_mdns *createBroadcastDiscovery() override
    {
        return broadcast = discovery ? MainWindowParts::createBroadcastDiscovery() : nullptr;
    }
    desktop_mdns_cross *createMdnsDiscovery() override
    {
        return mdns = discovery ? MainWindowParts::createMdnsDiscovery() : nullptr;
    }
    LocalConmunicationReceiver *createLocalReceiver() override { return nullptr; }
    bool openFolder(const QString &path) override
    {
        opened << path;
        return true;
    }
    QString networkName() override { return QStringLiteral("Office"); }
    QString localIp() override { return localIpText; }
    int receiverLogTimeoutMs() const override { return 1500; }
    desktop_rtsp *createCastingSession(const QByteArray &ip, platform::WindowHandle target, bool noCursorChannel,
                                       bool safeMode) override
    {
        if (target == platform::windowCatalog()->desktopWindow())
            target = FakeEnvironment::Desktop;
        auto *session = new desktop_rtsp(ip, target, noCursorChannel, safeMode);
        session->setPipelineEnvironment(&env);
        // No real audio, cursor or input from these sessions.
        session->setComponentFactory(SessionComponentFactory());
        return session;
    }
};

int jsonCount(ReceiverSim *sim, const QString &key, const QJsonValue &value = QJsonValue())
{
    int n = 0;
    for (const QJsonObject &o : sim->jsonReceived())
        if (o.contains(key) && (value.isUndefined() || value.isNull() || o.value(key) == value))
            ++n;
    return n;
}

QString labelText(QWidget *dialog, const char *name)
{
    auto *label = dialog->findChild<QLabel *>(QLatin1String(name));
    return label ? label->text() : QString();
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

struct Bench
{
    explicit Bench(testlan::TestLan *lan) : host(lan->receiver(0).netns), inPc(lan->pc().netns), lan(lan) {}

    bool start(const QList<QJsonObject> &greeting, bool discovery = false)
    {
        SimIdentity id;
        id.name = QStringLiteral("Board Room");
        id.feature = Professional | JsonChannel | PreviewV2;
        const bool started = host.start(id, [&](ReceiverSim *sim) {
            sim->setCastingParams(320, 240, 20, 1);
            sim->setJsonGreeting(greeting);
        });
        if (!started || !inPc.ok())
            return false;
        auto p = std::make_unique<CrossParts>();
        p->discovery = discovery;
        parts = p.get();
        window = std::make_unique<VornixClientMain>(std::move(p), nullptr);
        noteStateCodes(*window, [this](int code) { posted << code; });
        window->show();
        return true;
    }
    QString ip() const { return lan->receiver(0).address.toString(); }
    ReceiverSim *sim() const { return host.sim; }
    // Connected, with the last greeting report (code) handled.
    bool connect(int lastReport)
    {
        posted.clear();
        window->ipHistoryItemClickEvent(ip());
        return QTest::qWaitFor(
                   [&] {
                       return shownPage(*window) == VornixClientMain::PageConnected
                              && lastLoggedLayoutCode(logged) != 1;
                   },
                   15000)
               && (lastReport < 0 || QTest::qWaitFor([&] { return posted.contains(lastReport); }, 5000));
    }
    bool casting() const { return castSeen(*window, *host.sim); }
    bool castNow()
    {
        emit window->signalNotifyStatus(STATUS_START_MIRROR);
        return QTest::qWaitFor([&] { return casting(); }, 15000);
    }
    bool previewing() const { return previewShown(); }
    bool startPreview()
    {
        windowWidget<QPushButton>(*window, "btn_tv_mirror")->click();
        return QTest::qWaitFor([&] { return previewing(); }, 10000);
    }
    // Casting, then the receiver drops the stream and refuses every restart:
    // the reconnect prompt counts its attempts.
    bool reconnecting()
    {
        if (!castNow())
            return false;
        host.sim->setFault(Channel::Session, Fault::CloseMidStream, 0);
        // The window takes the lost stream (and stops its session) before the
        // code is posted on.
        if (!QTest::qWaitFor([&] { return posted.contains(STATUS_MIRROR_ERROR); }, 15000))
            return false;
        host.sim->setFault(Channel::Session, Fault::RefuseConnections);
        return QTest::qWaitFor([&] { return topLevelOf<DialogReconnect>()->isVisible(); }, 5000);
    }
    bool messageShows(const QString &text) const
    {
        return shownMessage() && labelText(shownMessage(), "label_msg_msg") == text;
    }

    LogCapture logged; // the window's state machine codes
    HostedSim host;
    NetnsScope inPc;
    testlan::TestLan *lan;
    CrossParts *parts = nullptr;
    std::unique_ptr<VornixClientMain> window;
    QList<int> posted;
};

class TstMainWindowCrossings : public QObject
{
    Q_OBJECT
    TestHome home;
    QTranslator translator;
    platform::SimulatedSessionEvents session;

    static QJsonObject report(const char *key, int value) { return QJsonObject{{QLatin1String(key), value}}; }

private slots:
    void initTestCase()
    {
        QVERIFY(translator.load(QStringLiteral(":/lang/en.qm")));
        QCoreApplication::installTranslator(&translator);
        QVERIFY(useTemporaryHome(home.runtime()));
        platform::updateBackends([&](platform::Backends &b) { b.sessionEvents = &session; });
    }
    void init()
    {
        writeClientName(QStringLiteral("Desk PC"));
        writeInviteCastAutoAccept(1);
        PromptTimer::setManual(false);
    }
    void cleanup()
    {
        PromptTimer::setManual(false);
        DialogSaveFile::setFileChooser({});
    }

    // The first start with no client name saves the host name and asks for a
    // better one with the change-name dialog, modal and prefilled.
    void firstStartAsksForAName()
    {
        writeClientName(QString());
        VornixClientMain w(std::make_unique<CrossParts>(), nullptr);
        const QString host = QHostInfo::localHostName().left(13);
        QCOMPARE(readClientName(), host);
        QVERIFY(topLevelOf<DialogChangeName>()->isVisible());
        QVERIFY(topLevelOf<DialogChangeName>()->testAttribute(Qt::WA_ShowModal));
        QCOMPARE(topLevelOf<DialogChangeName>()->findChild<QLineEdit *>()->text(), host);
        topLevelOf<DialogChangeName>()->hide();
        // A saved name is kept and nobody is asked.
        writeClientName(QStringLiteral("Desk PC"));
        VornixClientMain again(std::make_unique<CrossParts>(), nullptr);
        QVERIFY(shownWindowsOf<DialogChangeName>().isEmpty());
        QCOMPARE(readClientName(), QStringLiteral("Desk PC"));
    }

    // An accepted invitation stops a running preview and casts; the receiver
    // hears "allowed" only for a cast that starts.
    void invitationDuringAPreview()
    {
        TESTLAN_CREATE_OR_SKIP(lan, 1);
        Bench b(lan.get());
        QVERIFY(b.start({report("castMode", 1), report("mirrorMode", 1)}));
        QVERIFY(b.connect(STATUS_TV_MIRROR_AUTH_CHANGED));
        QVERIFY(b.startPreview());

        b.sim()->pushJson(QJsonObject{{QStringLiteral("inviteCast"), QStringLiteral("Board Room")}});
        QTRY_VERIFY_WITH_TIMEOUT(b.posted.contains(STATUS_INVITE_ACCEPT), 5000);
        QVERIFY(!b.previewing());
        QTRY_VERIFY_WITH_TIMEOUT(b.casting(), 15000);
        QVERIFY(!b.messageShows(QStringLiteral("Please stop TV Mirror first!")));
        QTRY_COMPARE_WITH_TIMEOUT(jsonCount(b.sim(), QStringLiteral("replyCastInvite"), 1), 1, 5000);
    }

    // A safe-mode TV-mirror request shows the receiver's screen at once; when
    // the receiver refuses or the wait runs out, that preview stops with the
    // message.
    void safeModeRequestEndsItsPreview_data()
    {
        QTest::addColumn<bool>("timeout");
        QTest::addColumn<QString>("message");
        QTest::newRow("refused") << false << QStringLiteral("Request is denied!");
        QTest::newRow("timed out") << true << QStringLiteral("Request timeout!");
    }
    void safeModeRequestEndsItsPreview()
    {
        QFETCH(bool, timeout);
        QFETCH(QString, message);
        TESTLAN_CREATE_OR_SKIP(lan, 1);
        Bench b(lan.get());
        QVERIFY(b.start({report("safeMode", 1), report("mirrorMode", 3)}));
        QVERIFY(b.connect(STATUS_TV_MIRROR_AUTH_CHANGED));
        PromptTimer::setManual(true);
        QVERIFY(b.startPreview());
        QVERIFY(!shownWaiting());
        // The request's 11 s run from the start: the preview stays until then.
        PromptTimer::advance(10999);
        QVERIFY(b.previewing());
        QVERIFY(!b.posted.contains(STATUS_REQUEST_TIMEOUT));

        if (timeout)
            PromptTimer::advance(1);
        else
            b.sim()->pushJson(report("replySafeModeCastRequest", 0));
        QTRY_VERIFY_WITH_TIMEOUT(b.messageShows(message), 5000);
        QVERIFY(!b.previewing());
        QCOMPARE(b.posted.count(STATUS_REQUEST_TIMEOUT), timeout ? 1 : 0);
        // The wait is over either way: it never runs out later.
        PromptTimer::advance(20000);
        QCOMPARE(b.posted.count(STATUS_REQUEST_TIMEOUT), timeout ? 1 : 0);
    }

    // Whatever ends the session or keeps a restart from starting ends the
    // reconnect series with its prompt; the next session starts without one.
    void reconnectSeriesEndsWithItsSession_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("disconnect button") << "disconnect";
        QTest::newRow("network lost") << "network";
        QTest::newRow("session locked") << "lock";
        QTest::newRow("a preview blocks the restart") << "preview";
        QTest::newRow("TV mirror opened meanwhile: the next restart cannot start") << "tv mirror";
    }
    void reconnectSeriesEndsWithItsSession()
    {
        QFETCH(QString, how);
        TESTLAN_CREATE_OR_SKIP(lan, 1);
        Bench b(lan.get());
        QVERIFY(b.start({report("castMode", 1), report("mirrorMode", 1)}));
        QVERIFY(b.connect(STATUS_TV_MIRROR_AUTH_CHANGED));
        QVERIFY(b.reconnecting());
        QVERIFY(topLevelOf<DialogReconnect>()->isReconnecting());

        if (how == "disconnect") {
            b.window->on_btn_disconnect_device_clicked();
        } else if (how == "network") {
            b.parts->localIpText.clear();
            for (int i = 0; i < 3; ++i)
                b.window->checkNetwork();
        } else if (how == "lock") {
            session.simulateLock();
        } else if (how == "preview") {
            // The receiver asks for its screen on the PC: the preview takes over.
            b.sim()->pushJson(report("mirrorControl", 1));
            QTRY_VERIFY_WITH_TIMEOUT(b.previewing(), 10000);
        } else {
            // The user opens TV mirror: the series goes on until its next
            // restart finds the preview running and starts nothing.
            QVERIFY(b.startPreview());
        }
        QTRY_VERIFY_WITH_TIMEOUT(!topLevelOf<DialogReconnect>()->isVisible(), 5000);
        QVERIFY(!topLevelOf<DialogReconnect>()->isReconnecting());
        // The receiver is back: a restart from a series still running would reach it.
        b.sim()->setFault(Channel::Session, Fault::None);
        const int restarts = b.posted.count(STATUS_RECONNECT_MIRROR);
        const int setups = b.sim()->recorder()->count(Channel::Session, QStringLiteral("setup-video"));
        QTest::qWait(2500);
        QVERIFY(!topLevelOf<DialogReconnect>()->isVisible());
        QCOMPARE(b.posted.count(STATUS_RECONNECT_MIRROR), restarts);
        QCOMPARE(b.sim()->recorder()->count(Channel::Session, QStringLiteral("setup-video")), setups);
        QCOMPARE(b.sim()->connectionCount(Channel::Session), 0);
        QVERIFY(!castingBarShown(*b.window));
        if (how != "preview" && how != "tv mirror")
            QCOMPARE(shownPage(*b.window) == VornixClientMain::PageConnected, false);
        // No series is counted any more: a report of missed heartbeat replies is
        // not tolerated, it disconnects.
        const int disconnects = b.posted.count(STATUS_DISCONNECT);
        b.window->dealCMD(short(MessengerCmdCode::HeartbeatMissed));
        QTRY_COMPARE_WITH_TIMEOUT(b.posted.count(STATUS_DISCONNECT), disconnects + 1, 5000);
    }

    // Heartbeat misses during a reconnect series are tolerated as while casting.
    void heartbeatMissesWhileReconnecting()
    {
        TESTLAN_CREATE_OR_SKIP(lan, 1);
        Bench b(lan.get());
        QVERIFY(b.start({report("castMode", 1)}));
        QVERIFY(b.connect(STATUS_MIRROR_AUTH_CHANGED));
        QVERIFY(b.reconnecting());
        // Every restart so far has failed: no session runs (a cast would tolerate
        // the misses by itself).
        QTRY_VERIFY_WITH_TIMEOUT(b.posted.count(STATUS_MIRROR_ERROR) > b.posted.count(STATUS_RECONNECT_MIRROR), 5000);
        QCOMPARE(b.sim()->connectionCount(Channel::Json), 1);
        const int closed = b.sim()->recorder()->count(Channel::Json, QStringLiteral("disconnected"));
        const int widened = b.logged.count(QStringLiteral("Messenger::addTimeOutCount"));
        // The channel's report of missed heartbeat replies: tolerated while
        // reconnecting, the channel is told to allow more.
        b.window->dealCMD(short(MessengerCmdCode::HeartbeatMissed));
        QCOMPARE(shownPage(*b.window), VornixClientMain::PageConnected);
        QTRY_COMPARE_WITH_TIMEOUT(b.logged.count(QStringLiteral("Messenger::addTimeOutCount")), widened + 1, 5000);
        QCOMPARE(b.sim()->connectionCount(Channel::Json), 1);
        QCOMPARE(b.sim()->recorder()->count(Channel::Json, QStringLiteral("disconnected")), closed);
        QVERIFY(!b.posted.contains(STATUS_DISCONNECT));
        QVERIFY(topLevelOf<DialogReconnect>()->isReconnecting());
    }

    // A second file offer while the save prompt is open replaces the first:
    // the first is answered "not accepted", the prompt names the second, and
    // Save downloads the second.
    void secondFileOfferReplacesTheFirst()
    {
        TESTLAN_CREATE_OR_SKIP(lan, 1);
        Bench b(lan.get());
        QVERIFY(b.start({report("castMode", 1)}));
        QVERIFY(b.connect(STATUS_MIRROR_AUTH_CHANGED));
        // The servers stand at the receiver's own address: offers naming this PC are refused.
        std::unique_ptr<TestFileServer> first, second;
        {
            NetnsScope inReceiver(lan->receiver(0).netns);
            QVERIFY(inReceiver.ok());
            first = std::make_unique<TestFileServer>(QByteArray("first offer"), TestFileServer::Ranged,
                                                     lan->receiver(0).address);
            second = std::make_unique<TestFileServer>(QByteArray("the second offer"), TestFileServer::Ranged,
                                                      lan->receiver(0).address);
        }
        const QString target = home.path() + QStringLiteral("/offered.bin");
        QFile::remove(target);
        DialogSaveFile::setFileChooser([&](const QString &, const QString &, const QString &) { return target; });

        b.sim()->sendFileOffer(QStringLiteral("http://%1:%2/one.bin").arg(b.ip()).arg(first->port()));
        QTRY_VERIFY_WITH_TIMEOUT(topLevelOf<DialogSaveFile>()->isVisible(), 10000);
        QCOMPARE(topLevelOf<DialogSaveFile>()->fileName(), QStringLiteral("one.bin"));
        b.sim()->sendFileOffer(QStringLiteral("http://%1:%2/two.bin").arg(b.ip()).arg(second->port()));
        QTRY_COMPARE_WITH_TIMEOUT(jsonCount(b.sim(), QStringLiteral("replyShareFile"), 2), 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(topLevelOf<DialogSaveFile>()->fileName(), QStringLiteral("two.bin"), 5000);
        QVERIFY(topLevelOf<DialogSaveFile>()->isVisible());

        topLevelOf<DialogSaveFile>()->findChild<QPushButton *>(QStringLiteral("btn_save"))->click();
        QTRY_COMPARE_WITH_TIMEOUT(jsonCount(b.sim(), QStringLiteral("replyShareFile"), 1), 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(jsonCount(b.sim(), QStringLiteral("shareFileStatus"), 1), 1, 15000);
        QCOMPARE(fileBytes(target), QByteArray("the second offer"));
        QCOMPARE(jsonCount(b.sim(), QStringLiteral("replyShareFile"), 2), 1);
    }

    // The source menu's check mark follows the source: after the cast window
    // closed (-261) and after a new connection both say "whole screen".
    void sourceMenuFollowsAFallBack()
    {
        TESTLAN_CREATE_OR_SKIP(lan, 1);
        Bench b(lan.get());
        QVERIFY(b.start({report("castMode", 1)}));
        QVERIFY(b.connect(STATUS_MIRROR_AUTH_CHANGED));
        const QList<QAction *> sources = windowMenu(*b.window, "MirrorContent")->actions();
        QCOMPARE(sources.size(), 3);
        QVERIFY(sources.at(0)->isChecked());

        sources.at(1)->trigger(); // share an application window
        QVERIFY(sources.at(1)->isChecked());
        topLevelOf<StartMirror>()->hide();
        b.window->mirroringStatus(MIRROR_STATUS_WINDOW_CLOSED);
        QCOMPARE(windowWidget<QPushButton>(*b.window, "btn_mirror_select_text")->text(), QStringLiteral("Share full screen"));
        QVERIFY(sources.at(0)->isChecked());

        sources.at(1)->trigger();
        topLevelOf<StartMirror>()->hide();
        b.window->on_btn_disconnect_device_clicked();
        QTRY_VERIFY_WITH_TIMEOUT(shownPage(*b.window) != VornixClientMain::PageConnected, 5000);
        QVERIFY(b.connect(STATUS_MIRROR_AUTH_CHANGED));
        QCOMPARE(windowWidget<QPushButton>(*b.window, "btn_mirror_select_text")->text(), QStringLiteral("Share full screen"));
        QVERIFY(sources.at(0)->isChecked());
    }

    // A second start's delayed connect after a manual connect to the same
    // receiver: one session's workers at a time, the old heartbeat is gone.
    void secondStartAndAManualConnect()
    {
        TESTLAN_CREATE_OR_SKIP(lan, 1);
        Bench b(lan.get());
        QVERIFY(b.start({report("castMode", 1)}));
        LogCapture log;
        b.window->dealCmdRunning(QStringLiteral("startArg&&") + b.ip());
        QVERIFY(b.connect(STATUS_MIRROR_AUTH_CHANGED));
        QTRY_COMPARE_WITH_TIMEOUT(b.sim()->connectionCount(Channel::Heartbeat), 1, 10000);
        // The command's own connect comes two seconds after the second start: it
        // connects again, or, when the manual connect is still running then (a
        // loaded machine), it is ignored. Either way one session is left.
        const QString ignored = QStringLiteral("a connect attempt is already running; command line ignored");
        QTRY_VERIFY_WITH_TIMEOUT(b.posted.count(STATUS_CONNECTED) == 2 || log.contains(ignored), 15000);
        QCOMPARE(b.posted.count(STATUS_CONNECTED), log.contains(ignored) ? 1 : 2);
        QTRY_COMPARE_WITH_TIMEOUT(b.sim()->connectionCount(Channel::Heartbeat), 1, 10000);
        QTest::qWait(3000);
        QCOMPARE(b.sim()->connectionCount(Channel::Heartbeat), 1);
        QCOMPARE(b.sim()->connectionCount(Channel::Json), 1);
        QCOMPARE(shownPage(*b.window), VornixClientMain::PageConnected);
    }

    // Escape on the log prompt before its download job runs: the job must not
    // touch the closed prompt, and our own archive is still made.
    void escapeOnTheLogPrompt()
    {
        TESTLAN_CREATE_OR_SKIP(lan, 1);
        Bench b(lan.get());
        QVERIFY(b.start({report("castMode", 1)}));
        QVERIFY(b.connect(STATUS_MIRROR_AUTH_CHANGED));
        b.sim()->setFault(Channel::Logs, Fault::Silence);
        // Hold every pool thread so the download job waits in the queue.
        QThreadPool *pool = QThreadPool::globalInstance();
        const int threads = pool->maxThreadCount();
        struct Hold
        {
            QSemaphore hold, held;
            int count = 0;
            ~Hold() { hold.release(count); }
        } busy;
        busy.count = threads;
        for (int i = 0; i < threads; ++i)
            QtConcurrent::run(pool, [&busy] {
                busy.held.release();
                busy.hold.acquire();
            });
        QVERIFY(busy.held.tryAcquire(threads, 5000));

        b.window->showLogDir();
        DialogLoading *prompt = shownBusy();
        QVERIFY(prompt);
        const QPointer<DialogLoading> watch(prompt);
        QTest::keyClick(prompt, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!watch, 5000);
        busy.hold.release(threads);
        busy.count = 0;
        QTRY_COMPARE_WITH_TIMEOUT(b.parts->opened.size(), 1, 20000);
    }

    // An early return of the cast start leaves discovery and the list's clear
    // timer running.
    void discoveryRunsAfterAnEarlyReturn()
    {
        TESTLAN_CREATE_OR_SKIP(lan, 1);
        Bench b(lan.get());
        QVERIFY(b.start({report("castMode", 1), report("mirrorMode", 1)}, true));
        QVERIFY(b.parts->broadcast && b.parts->mdns);
        QVERIFY(b.connect(STATUS_TV_MIRROR_AUTH_CHANGED));
        QVERIFY(b.startPreview());
        b.window->startMirror();
        QVERIFY(b.messageShows(QStringLiteral("Please stop TV Mirror first!")));
        QVERIFY(!b.parts->broadcast->isPaused());
        QVERIFY(!b.parts->mdns->isPaused());
        QVERIFY(windowChild<DevicesWidget>(*b.window)->clearTimer().isActive());
        QCOMPARE(castHeard(*b.sim()), 0);
    }

    // Every way a cast starts meets a running preview the same way: the
    // message, no cast, no request to the receiver, the preview stays.
    void previewBlocksEveryCastStart_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("castMode");
        QTest::newRow("the user, free mode") << int(STATUS_START_MIRROR) << 1;
        QTest::newRow("the user, ask mode") << int(STATUS_START_MIRROR) << 2;
        QTest::newRow("the receiver") << int(STATUS_START_MIRROR_BY_RECEIVER) << 2;
    }
    void previewBlocksEveryCastStart()
    {
        QFETCH(int, code);
        QFETCH(int, castMode);
        TESTLAN_CREATE_OR_SKIP(lan, 1);
        Bench b(lan.get());
        QVERIFY(b.start({report("castMode", castMode), report("mirrorMode", 1)}));
        QVERIFY(b.connect(STATUS_TV_MIRROR_AUTH_CHANGED));
        QVERIFY(b.startPreview());
        emit b.window->signalNotifyStatus(code);
        QTRY_VERIFY_WITH_TIMEOUT(b.messageShows(QStringLiteral("Please stop TV Mirror first!")), 5000);
        QVERIFY(b.previewing());
        QCOMPARE(castHeard(*b.sim()), 0);
        QVERIFY(!shownWaiting());
        QCOMPARE(jsonCount(b.sim(), QStringLiteral("requestCast")), 0);
        // Nothing was left asked: a yes from the receiver now answers nothing.
        b.sim()->pushJson(QJsonObject{{QStringLiteral("replyCastRequest"), 1}});
        QTRY_VERIFY_WITH_TIMEOUT(b.posted.contains(STATUS_REQUEST_ALLOW), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(b.logged.count(QStringLiteral("RequestFlow an answer after the request ended is ignored")), 1,
                                  5000);
        QVERIFY(b.previewing());
        QCOMPARE(b.sim()->recorder()->count(Channel::Session, QStringLiteral("setup-video")), 0);
    }

    // A board opened from the pen ball (not from the draw button) goes at a
    // disconnect too.
    void boardFromTheBallEndsWithTheSession()
    {
        TESTLAN_CREATE_OR_SKIP(lan, 1);
        Bench b(lan.get());
        QVERIFY(b.start({report("castMode", 1)}));
        QVERIFY(b.connect(STATUS_MIRROR_AUTH_CHANGED));
        QVERIFY(!RemoteDrawWindow::instance()->isVisible()); // the draw button opened nothing
        DrawSuspendBall::instance()->show();
        QVERIFY(DrawSuspendBall::instance()->isVisible());
        b.window->on_btn_disconnect_device_clicked();
        QTRY_VERIFY_WITH_TIMEOUT(shownPage(*b.window) != VornixClientMain::PageConnected, 5000);
        QVERIFY(!DrawSuspendBall::instance()->isVisible());
    }
};

QTEST_MAIN(TstMainWindowCrossings)
#include "tst_mainwindow_crossings.moc"
