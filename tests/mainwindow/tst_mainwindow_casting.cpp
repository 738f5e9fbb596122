// Casting from the main window end to end: the window in the PC host of a test
// LAN, the receiver simulator in a receiver host on the receivers' fixed ports,
// real port-8121 queries, JSON channel, heartbeat, mirroring-state listener and
// casting session (its pipeline captures a small painted desktop).
#include "sender/fakeenvironment.h"
#include "connect/testenv.h"
#include "connect/desktop_heartbeat.h"
#include "lan/hostedsim.h"
#include "lan/netnsthread.h"
#include "lan/testlan.h"
#include "mainwindow/mainwindowparts.h"
#include "mainwindow/mainwindowsettings.h"
#include "mainwindow/vornixclientmain.h"
#include "pages/dialogpublic.h"
#include "pages/dialogreconnect.h"
#include "pages/dialogshortcut.h"
#include "platform/window/windowcatalog.h"
#include "platform/x11/x11display.h"
#include "receiver_sim/receiversim.h"
#include "sender/desktop_rtsp.h"
#include "sender/frameheader.h"
#include "sender/isessioninput.h"
#include "sender/portalcastgate.h"
#include "session/connectioncontroller.h"
#include "shell/prompttimer.h"
#include "shell/sendersettings.h"
#include "castseen.h"
#include "windowwidgets.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <memory>

using namespace receiversim;
using testlan::HostedSim;
using testlan::NetnsScope;

namespace {
constexpr quint32 JsonChannel = 1u << 20;
constexpr quint32 Professional = 1u << 8;

// Stands in for the desktop's screen-cast dialog: a start asks it and waits
// until the test answers for the user.
class StandInGate : public PortalCastGate
{
public:
    using PortalCastGate::PortalCastGate;
    enum Answer { Ready, Cancelled, Failed };
    bool admit(bool) override
    {
        if (open)
            return true;
        ++asks;
        asking = true;
        return false;
    }
    void end() override
    {
        if (open && order)
            order->append(QStringLiteral("desktop session ended"));
        ++ends;
        asking = false;
        open = false;
    }
    bool isAsking() const override { return asking; }
    void answer(Answer a)
    {
        asking = false;
        open = a == Ready;
        if (a == Ready)
            emit ready();
        else if (a == Cancelled)
            emit cancelled();
        else
            emit failed(QStringLiteral("the stand-in failed"));
    }
    bool open = false;
    bool asking = false;
    int asks = 0;
    int ends = 0;
    QStringList *order = nullptr; // where the end of an open session is noted
};

// The session's input: notes when it goes (it releases what the receiver held then).
class NotingInput : public ISessionInput
{
public:
    explicit NotingInput(QStringList *order) : m_order(order) {}
    ~NotingInput() override { m_order->append(QStringLiteral("input released")); }
    void setMouse(ISessionCursor *) override {}
    void setPause(bool) override {}

private:
    QStringList *m_order;
};

// Counts the times a widget was shown.
// Counts how often a prompt comes up showing an invitation.
class ShowCounter : public QObject
{
public:
    ShowCounter() { qApp->installEventFilter(this); }
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::Show && qobject_cast<DialogPublic *>(o) && o == shownInvitation())
            ++shows;
        return false;
    }
    int shows = 0;
};

// The client's parts with the casting session's pipeline on a painted desktop
// and no audio, cursor or input beside it; no discovery and no stop listener.
class CastParts : public MainWindowParts
{
public:
    FakeEnvironment env{QSize(320, 240)};

    desktop_mdns *createBroadcastDiscovery() override { return nullptr; }
    desktop_mdns_cross *createMdnsDiscovery() override { return nullptr; }
    LocalConmunicationReceiver *createLocalReceiver() override { return nullptr; }
    bool openFolder(const QString &) override { return true; }
    QString pushFile;
    QString choosePushFile(QWidget *, const QString &, const QString &, const QString &) override { return pushFile; }
    desktop_rtsp *createCastingSession(const QByteArray &ip, platform::WindowHandle target, bool noCursorChannel,
                                       bool safeMode) override
    {
        if (target == platform::windowCatalog()->desktopWindow())
            target = FakeEnvironment::Desktop;
        auto *session = new desktop_rtsp(ip, target, noCursorChannel, safeMode);
        session->setPipelineEnvironment(&env);
        // No real audio, cursor or input from these sessions.
        SessionComponentFactory parts;
        if (noteInput)
            parts.createInput = [this](const QString &) -> ISessionInput * { return new NotingInput(&order); };
        session->setComponentFactory(parts);
        return session;
    }
    // Set before the first start: the sessions' input notes its end in order.
    bool noteInput = false;
    QStringList order;
    // Set before the first start: the desktop's dialog is the stand-in's.
    bool standInGate = false;
    StandInGate *gate = nullptr;
    PortalCastGate *createPortalGate(QObject *parent) override
    {
        if (!standInGate)
            return MainWindowParts::createPortalGate(parent);
        gate = new StandInGate(parent);
        gate->order = &order;
        return gate;
    }
};

// Codes the window posted, with the time each was posted.
struct CodeLog
{
    explicit CodeLog(VornixClientMain *w)
    {
        clock.start();
        noteStateCodes(*w, [this](int code) { entries.append({code, clock.elapsed()}); });
    }
    int count(int code) const
    {
        int n = 0;
        for (const auto &e : entries)
            n += e.first == code ? 1 : 0;
        return n;
    }
    qint64 firstAt(int code) const
    {
        for (const auto &e : entries)
            if (e.first == code)
                return e.second;
        return -1;
    }
    QElapsedTimer clock;
    QList<QPair<int, qint64>> entries;
};

QString labelText(QWidget *dialog, const char *name)
{
    auto *label = dialog->findChild<QLabel *>(QLatin1String(name));
    return label ? label->text() : QString();
}

void click(QWidget *dialog, const char *name)
{
    QVERIFY(dialog);
    auto *button = dialog->findChild<QPushButton *>(QLatin1String(name));
    QVERIFY(button);
    button->click();
}

int jsonCount(ReceiverSim *sim, const QString &key, const QJsonValue &value = QJsonValue())
{
    int n = 0;
    for (const QJsonObject &o : sim->jsonReceived())
        if (o.contains(key) && (value.isUndefined() || value.isNull() || o.value(key) == value))
            ++n;
    return n;
}

// Presses a chord as another X client would.
void pressChord(const QList<KeySym> &chord)
{
    Display *dpy = platform::openX11Display();
    QVERIFY(dpy);
    for (KeySym k : chord)
        XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, k), True, CurrentTime);
    for (int i = chord.size() - 1; i >= 0; --i)
        XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, chord.at(i)), False, CurrentTime);
    XSync(dpy, False);
    XCloseDisplay(dpy);
}
} // namespace

// One receiver in the LAN, one window in the PC host.
struct Bench
{
    explicit Bench(testlan::TestLan *lan) : host(lan->receiver(0).netns), inPc(lan->pc().netns), lan(lan) {}

    bool start(int castMode, const std::function<void(ReceiverSim *)> &more = {})
    {
        SimIdentity id;
        id.name = QStringLiteral("Board Room");
        id.feature = Professional | JsonChannel;
        const bool started = host.start(id, [&](ReceiverSim *sim) {
            sim->setCastingParams(320, 240, 20, 1);
            QList<QJsonObject> greeting;
            if (castMode >= 0)
                greeting << QJsonObject{{QStringLiteral("castMode"), castMode}};
            sim->setJsonGreeting(greeting);
            if (more)
                more(sim);
        });
        if (!started || !inPc.ok())
            return false;
        auto p = std::make_unique<CastParts>();
        parts = p.get();
        window = std::make_unique<VornixClientMain>(std::move(p), nullptr);
        log = std::make_unique<CodeLog>(window.get());
        window->show();
        return true;
    }
    QString ip() const { return lan->receiver(0).address.toString(); }
    ReceiverSim *sim() const { return host.sim; }
    bool connectTyped()
    {
        window->ipHistoryItemClickEvent(ip());
        return QTest::qWaitFor(
            [&] { return shownPage(*window) == VornixClientMain::PageConnected && lastLoggedLayoutCode(logged) != 1; },
            15000);
    }
    // Connected, with the receiver's cast mode in.
    bool connectReady()
    {
        return connectTyped()
               && QTest::qWaitFor([&] { return lastLoggedLayoutCode(logged) == STATUS_MIRROR_AUTH_CHANGED; }, 5000);
    }
    bool castNow()
    {
        emit window->signalNotifyStatus(STATUS_START_MIRROR);
        return QTest::qWaitFor([&] { return casting(); }, 15000);
    }
    // The receiver drops the casting session's control connection.
    bool dropSession()
    {
        host.sim->setFault(Channel::Session, Fault::CloseMidStream, 0);
        return QTest::qWaitFor([&] { return log->count(STATUS_MIRROR_ERROR) == 1; }, 15000);
    }
    bool casting() const { return castSeen(*window, *host.sim); }
    int frames() const { return host.sim->framePackets(STREAM_TYPE_FRAME); }
    // The cast paused as the receiver sees it: the pause reached the session (its
    // log line, the pauses-th), and no frame comes in across two heartbeats while
    // the session's connection stays open (a frame already on its way when the
    // pause came may still land within the first two).
    bool paused(int pauses)
    {
        if (!QTest::qWaitFor([&] { return logged.count(QStringLiteral("mirror pause!")) == pauses; }, 5000))
            return false;
        for (int round = 0; round < 5; ++round) {
            const int before = frames();
            const int beats = host.sim->recorder()->count(Channel::Heartbeat, QStringLiteral("options"));
            if (!host.sim->recorder()->waitFor(Channel::Heartbeat, QStringLiteral("options"), beats + 2, 10000))
                return false;
            if (frames() == before)
                return host.sim->connectionCount(Channel::Session) == 1;
        }
        return false;
    }

    LogCapture logged; // the window's state machine codes
    HostedSim host;
    NetnsScope inPc;
    testlan::TestLan *lan;
    CastParts *parts = nullptr;
    std::unique_ptr<VornixClientMain> window;
    std::unique_ptr<CodeLog> log;
};

class TstMainWindowCasting : public QObject
{
    Q_OBJECT
    TestHome home;
    QTranslator translator;

private slots:
    void initTestCase()
    {
        QVERIFY(translator.load(QStringLiteral(":/lang/en.qm")));
        QCoreApplication::installTranslator(&translator);
        QVERIFY(useTemporaryHome(home.runtime()));
        writeClientName(QStringLiteral("Desk PC"));
    }
    void init()
    {
        PromptTimer::setManual(false);
        writeInviteCastAutoAccept(1);
    }
    void cleanup() { PromptTimer::setManual(false); }

    // Share: both SETUPs, the codec configuration before the frames, the window
    // minimised behind the casting bar. Pause stops the frames while OPTIONS go
    // on; resume sends again; Stop tears the session down and shows the idle bar.
    void shareThenPauseResumeAndStop()
    {
        TESTLAN_CREATE_OR_SKIP(lan, 1);
        Bench b(lan.get());
        QVERIFY(b.start(1));
        QVERIFY(b.connectReady());

        QTest::mouseClick(windowWidget<QPushButton>(*b.window, "btn_screen_share"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(b.casting(), 15000);
        QVERIFY(b.window->isMinimized());
        QCOMPARE(windowWidget<QLabel>(*b.window, "label_connected_state")->text(), QStringLiteral("Sharing"));
        QVERIFY(!windowWidget<QWidget>(*b.window, "widget_connectedPage_main_bottom")->isVisibleTo(b.window.get()));
        QTRY_VERIFY_WITH_TIMEOUT(b.frames() > 3, 10000);
        QCOMPARE(b.sim()->recorder()->count(Channel::Session, QStringLiteral("setup-video")), 1);
        QCOMPARE(b.sim()->recorder()->count(Channel::Session, QStringLiteral("setup-audio")), 1);
        const QVector<SimEvent> packets = b.sim()->recorder()->events(Channel::Frames, QStringLiteral("packet"));
        QVERIFY(!packets.isEmpty());
        QCOMPARE(packets.first().fields.value(QStringLiteral("type")).toInt(), int(STREAM_TYPE_CONFIG));
        // The heartbeat tells the receiver that this client casts: it keeps beating.
        QCOMPARE(b.sim()->connectionCount(Channel::Heartbeat), 1);
        QVERIFY(b.sim()->recorder()->waitFor(Channel::Heartbeat, QStringLiteral("options"),
                                             b.sim()->recorder()->count(Channel::Heartbeat, QStringLiteral("options")) + 1, 10000));

        b.window->showNormal();
        QTest::mouseClick(windowWidget<QPushButton>(*b.window, "btn_share_pause"), Qt::LeftButton);
        QCOMPARE(windowWidget<QLabel>(*b.window, "label_connected_state")->text(), QStringLiteral("Paused"));
        QVERIFY(windowWidget<QPushButton>(*b.window, "btn_share_pause")->isChecked());
        QVERIFY(b.paused(1));
        QTest::qWait(400); // a frame already on its way may still land
        const int pausedFrames = b.frames();
        const int options = b.sim()->recorder()->count(Channel::Session, QStringLiteral("options"));
        QTRY_VERIFY_WITH_TIMEOUT(b.sim()->recorder()->count(Channel::Session, QStringLiteral("options")) >= options + 2,
                                 15000);
        QCOMPARE(b.frames(), pausedFrames);

        b.window->showNormal();
        QTest::mouseClick(windowWidget<QPushButton>(*b.window, "btn_share_pause"), Qt::LeftButton);
        QCOMPARE(windowWidget<QLabel>(*b.window, "label_connected_state")->text(), QStringLiteral("Sharing"));
        // The receiver gets frames again.
        QTRY_VERIFY_WITH_TIMEOUT(b.frames() > pausedFrames + 3, 10000);

        QTest::mouseClick(windowWidget<QPushButton>(*b.window, "btn_share_stop"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(b.sim()->recorder()->count(Channel::Session, QStringLiteral("teardown")) == 1, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(b.sim()->connectionCount(Channel::Session), 0, 5000);
        QCOMPARE(castHeard(*b.sim()), 0);
        QVERIFY(windowWidget<QWidget>(*b.window, "widget_connectedPage_main_bottom")->isVisibleTo(b.window.get()));
        QVERIFY(!windowWidget<QWidget>(*b.window, "widget_connectedPage_share_bottom")->isVisibleTo(b.window.get()));
        QCOMPARE(windowWidget<QLabel>(*b.window, "label_connected_state")->text(), QStringLiteral("Ready to share"));
    }

    // A pause cancelled by a resume within 300 ms never reaches the session, and
    // an unrelated report within 300 ms does not cancel it: the label never says
    // "Paused" while the screen is still sent.
    void pauseIsWithdrawnOnlyByAResume()
    {
        TESTLAN_CREATE_OR_SKIP(lan, 1);
        Bench b(lan.get());
        QVERIFY(b.start(1));
        QVERIFY(b.connectReady());
        QVERIFY(b.castNow());

        emit b.window->signalNotifyStatus(STATUS_MIRROR_PAUSE);
        emit b.window->signalNotifyStatus(STATUS_MIRROR_RESUME);
        QTest::qWait(700);
        // The pause never reached the session: the receiver still gets frames.
        QCOMPARE(b.logged.count(QStringLiteral("mirror pause!")), 0);
        const int frames = b.frames();
        QTRY_VERIFY_WITH_TIMEOUT(b.frames() > frames + 3, 10000);
        QCOMPARE(windowWidget<QLabel>(*b.window, "label_connected_state")->text(), QStringLiteral("Sharing"));

        emit b.window->signalNotifyStatus(STATUS_MIRROR_PAUSE);
        emit b.window->signalNotifyStatus(STATUS_FULLSCREEN_AUTH_CHANGED);
        emit b.window->signalNotifyStatus(STATUS_NETWORK_OK);
        QVERIFY(b.paused(1));
        QCOMPARE(windowWidget<QLabel>(*b.window, "label_connected_state")->text(), QStringLiteral("Paused"));
    }

    // With the ask mode a share sends the request and waits behind a prompt; the
    // receiver allows, denies or stays silent (the 11 s timer, driven here), or
    // the user cancels. An answer after Cancel or after the time-out starts nothing.
    void castRequest_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("casts");
        QTest::addColumn<QString>("message");
        QTest::newRow("allowed") << "answer" << 1 << true << QString();
        QTest::newRow("denied") << "answer" << 0 << false << QStringLiteral("Request is denied!");
        QTest::newRow("receiver times out") << "answer" << 2 << false << QStringLiteral("Request timeout!");
        QTest::newRow("silence: 11 s, then a late allow") << "silence" << -1 << false << QStringLiteral("Request timeout!");
        QTest::newRow("cancel, then a late allow") << "cancel" << -1 << false << QString();
    }
    void castRequest()
    {
        QFETCH(QString, how);
        QFETCH(int, answer);
        QFETCH(bool, casts);
        QFETCH(QString, message);
        TESTLAN_CREATE_OR_SKIP(lan, 1);
        Bench b(lan.get());
        QVERIFY(b.start(2, [&](ReceiverSim *sim) { sim->setCastRequestAnswer(answer); }));
        QVERIFY(b.connectReady());
        PromptTimer::setManual(true);

        QTest::mouseClick(windowWidget<QPushButton>(*b.window, "btn_screen_share"), Qt::LeftButton);
        QVERIFY(shownWaiting());
        QCOMPARE(labelText(shownWaiting(), "label_request_msg"), QStringLiteral("Wait for permission…"));
        // The wait runs from the click: nothing ends it before 11 s (the
        // receiver's answer cannot have come in yet); the silent row sees it end.
        PromptTimer::advance(10999);
        QVERIFY(shownWaiting());
        QCOMPARE(b.log->count(STATUS_REQUEST_TIMEOUT), 0);
        QTRY_COMPARE_WITH_TIMEOUT(jsonCount(b.sim(), QStringLiteral("requestCast"), 7), 1, 5000);

        if (how == "silence") {
            QTest::qWait(300);
            QVERIFY(shownWaiting());
            PromptTimer::advance(1);
            QCOMPARE(b.log->count(STATUS_REQUEST_TIMEOUT), 1);
        } else if (how == "cancel") {
            click(shownWaiting(), "btn_cancel_request");
            QTRY_COMPARE_WITH_TIMEOUT(jsonCount(b.sim(), QStringLiteral("cancelCastRequest")), 1, 5000);
        }
        if (how != "answer") {
            QVERIFY(!shownWaiting());
            // The request is over: the receiver's late yes below starts nothing.
            b.sim()->pushJson(QJsonObject{{QStringLiteral("replyCastRequest"), 1}});
            QTRY_VERIFY_WITH_TIMEOUT(b.log->count(STATUS_REQUEST_ALLOW) == 1, 5000);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(!shownWaiting(), 5000);
        }
        if (casts) {
            QTRY_VERIFY_WITH_TIMEOUT(b.casting(), 15000);
            QVERIFY(!shownMessage());
        } else {
            QTest::qWait(1500);
            QCOMPARE(castHeard(*b.sim()), 0);
            QCOMPARE(b.sim()->recorder()->count(Channel::Session, QStringLiteral("setup-video")), 0);
            QCOMPARE(shownMessage() != nullptr, !message.isEmpty());
            if (!message.isEmpty())
                QCOMPARE(labelText(shownMessage(), "label_msg_msg"), message);
        }
        // Whatever ended the request stopped its wait: it never runs out later.
        const int timeouts = b.log->count(STATUS_REQUEST_TIMEOUT);
        PromptTimer::advance(20000);
        QCOMPARE(b.log->count(STATUS_REQUEST_TIMEOUT), timeouts);
    }

    // A file push in the ask mode asks first ({"requestCast": 7}); only the
    // receiver's yes announces the file on 8121.
    void filePushAsksFirst_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("pushes");
        QTest::newRow("allowed") << 1 << true;
        QTest::newRow("denied") << 0 << false;
    }
    void filePushAsksFirst()
    {
        QFETCH(int, answer);
        QFETCH(bool, pushes);
        TESTLAN_CREATE_OR_SKIP(lan, 1);
        Bench b(lan.get());
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/slides.pdf");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("%PDF-1.4 test");
        f.close();
        QVERIFY(b.start(2, [&](ReceiverSim *sim) { sim->setCastRequestAnswer(answer); }));
        b.parts->pushFile = path;
        QVERIFY(b.connectReady());
        PromptTimer::setManual(true);

        QTest::mouseClick(windowWidget<QPushButton>(*b.window, "btn_doc"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(jsonCount(b.sim(), QStringLiteral("requestCast"), 7), 1, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!shownWaiting(), 5000);
        if (pushes) {
            QTRY_VERIFY_WITH_TIMEOUT(!b.sim()->commands(QStringLiteral("Openfile")).isEmpty(), 10000);
        } else {
            QTest::qWait(1500);
            QVERIFY(b.sim()->commands(QStringLiteral("Openfile")).isEmpty());
        }
    }

    // Invitations: accepted at once by default; with "Notify me" the prompt's
    // Accept, Deny, its 10 s timer and the receiver's withdrawal each end it with
    // their answer exactly once; one that arrives while casting gets no answer.
    void invitation_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("reply"); // replyCastInvite, -1: none
        QTest::addColumn<bool>("casts");
        QTest::newRow("auto-accepted") << "auto" << 1 << true;
        QTest::newRow("accepted") << "accept" << 1 << true;
        QTest::newRow("denied") << "deny" << 0 << false;
        QTest::newRow("timed out") << "timeout" << 2 << false;
        QTest::newRow("withdrawn") << "withdraw" << -1 << false;
        QTest::newRow("while casting") << "casting" << -1 << true;
    }
    void invitation()
    {
        QFETCH(QString, how);
        QFETCH(int, reply);
        QFETCH(bool, casts);
        TESTLAN_CREATE_OR_SKIP(lan, 1);
        writeInviteCastAutoAccept(how == "auto" || how == "casting" ? 1 : 0);
        Bench b(lan.get());
        QVERIFY(b.start(1));
        QVERIFY(b.connectReady());
        if (how == "casting") {
            emit b.window->signalNotifyStatus(STATUS_START_MIRROR);
            QTRY_VERIFY_WITH_TIMEOUT(b.casting(), 15000);
        }
        PromptTimer::setManual(true);

        b.sim()->pushJson(QJsonObject{{QStringLiteral("inviteCast"), QStringLiteral("Board Room")}});
        QTRY_VERIFY_WITH_TIMEOUT(b.log->count(STATUS_INVITE_CAST) == 1, 5000);
        const bool prompted = how != "auto" && how != "casting";
        QCOMPARE(shownInvitation() != nullptr, prompted);
        if (prompted) {
            QCOMPARE(labelText(shownInvitation(), "label_msg"),
                     QStringLiteral("Board Room is inviting you to share screen"));
            // The page's 10 s: still up just before, gone at 10 s (the timed-out row).
            PromptTimer::advance(9999);
            QVERIFY(shownInvitation());
            QCOMPARE(b.log->count(STATUS_INVITE_TIMEOUT), 0);
        }
        if (how == "accept")
            click(shownInvitation(), "btn_ok");
        else if (how == "deny")
            click(shownInvitation(), "btn_cancel");
        else if (how == "timeout")
            PromptTimer::advance(1);
        else if (how == "withdraw")
            b.sim()->pushJson(QJsonObject{{QStringLiteral("cancelCastInvite"), 1}});
        QTRY_VERIFY_WITH_TIMEOUT(!shownInvitation(), 5000);
        const int timeouts = b.log->count(STATUS_INVITE_TIMEOUT);
        QCOMPARE(timeouts, how == "timeout" ? 1 : 0);

        if (casts)
            QTRY_VERIFY_WITH_TIMEOUT(b.casting(), 15000);
        // The timer must not fire again and nothing more is answered.
        PromptTimer::advance(20000);
        QCOMPARE(b.log->count(STATUS_INVITE_TIMEOUT), timeouts);
        QTest::qWait(1000);
        QCOMPARE(castHeard(*b.sim()), int(casts));
        QCOMPARE(jsonCount(b.sim(), QStringLiteral("replyCastInvite")), reply < 0 ? 0 : 1);
        if (reply >= 0)
            QCOMPARE(jsonCount(b.sim(), QStringLiteral("replyCastInvite"), reply), 1);
        if (how == "casting")
            QCOMPARE(b.sim()->recorder()->count(Channel::Session, QStringLiteral("setup-video")), 1);
    }

    // A page left up from an ended session: the next session's invitation or
    // start request gets a page that names its own receiver and its own 10 s,
    // and Accept answers and casts for that session only.
    void newSessionGetsItsOwnPage_data()
    {
        QTest::addColumn<bool>("byHeartbeat"); // the new session asks by {"command":768}
        QTest::newRow("invitation") << false;
        QTest::newRow("start request") << true;
    }
    void newSessionGetsItsOwnPage()
    {
        QFETCH(bool, byHeartbeat);
        TESTLAN_CREATE_OR_SKIP(lan, 1);
        writeInviteCastAutoAccept(0);
        Bench b(lan.get());
        QVERIFY(b.start(1));
        QVERIFY(b.connectReady());
        PromptTimer::setManual(true);
        b.sim()->pushJson(QJsonObject{{QStringLiteral("inviteCast"), QStringLiteral("Board Room")}});
        QTRY_VERIFY_WITH_TIMEOUT(shownInvitation(), 5000);
        QCOMPARE(labelText(shownInvitation(), "label_msg"),
                 QStringLiteral("Board Room is inviting you to share screen"));
        b.window->disconnectServer();
        QVERIFY(shownInvitation());
        QTRY_COMPARE_WITH_TIMEOUT(b.sim()->connectionCount(Channel::Json), 0, 5000);
        // The same address, now a receiver of another name.
        SimIdentity renamed = b.sim()->identity();
        renamed.name = QStringLiteral("Side Room");
        b.sim()->setIdentity(renamed);
        QVERIFY(b.connectReady());
        QTRY_COMPARE_WITH_TIMEOUT(shownPage(*b.window), VornixClientMain::PageConnected, 5000);
        PromptTimer::advance(6000); // the old page's 10 s run on
        QVERIFY(shownInvitation());
        const int answersBefore = jsonCount(b.sim(), QStringLiteral("replyCastInvite"));
        if (byHeartbeat)
            b.sim()->queueHeartbeatCommand(768);
        else
            b.sim()->pushJson(QJsonObject{{QStringLiteral("inviteCast"), QStringLiteral("Side Room")}});
        QTRY_COMPARE_WITH_TIMEOUT(labelText(shownInvitation(), "label_msg"),
                                  QStringLiteral("Side Room is inviting you to share screen"), 20000);
        // The new request's own 10 s.
        PromptTimer::advance(9999);
        QVERIFY(shownInvitation());
        QCOMPARE(b.log->count(STATUS_INVITE_TIMEOUT), 0);
        click(shownInvitation(), "btn_ok");
        QTRY_VERIFY_WITH_TIMEOUT(!shownInvitation(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(b.casting(), 15000);
        // One control-channel heartbeat after the end: anything sent before it is in.
        const int channelBeats = jsonCount(b.sim(), QStringLiteral("heartbeat"));
        QTRY_VERIFY_WITH_TIMEOUT(jsonCount(b.sim(), QStringLiteral("heartbeat")) > channelBeats, 10000);
        // The old session's invitation is never answered; a start request never is.
        QCOMPARE(jsonCount(b.sim(), QStringLiteral("replyCastInvite")), answersBefore + (byHeartbeat ? 0 : 1));
        if (!byHeartbeat)
            QCOMPARE(jsonCount(b.sim(), QStringLiteral("replyCastInvite"), 1), 1);
        QCOMPARE(b.sim()->recorder()->count(Channel::Session, QStringLiteral("setup-video")), 1);
    }

    // The receiver asks on its heartbeat for the cast ({"command":768}). With
    // "Notify me" the invitation page asks first: nothing is cast before Accept,
    // and no way out of the page answers the receiver; with automatic
    // acceptance the cast starts at once.
    void receiverStartRequest_data()
    {
        QTest::addColumn<int>("autoAccept");
        QTest::addColumn<QString>("answer"); // accept, deny, "" (automatic)
        QTest::newRow("setting 1: cast at once") << 1 << "";
        QTest::newRow("setting 0: cast after Accept") << 0 << "accept";
        QTest::newRow("setting 0: nothing on Deny") << 0 << "deny";
    }
    void receiverStartRequest()
    {
        QFETCH(int, autoAccept);
        QFETCH(QString, answer);
        TESTLAN_CREATE_OR_SKIP(lan, 1);
        writeInviteCastAutoAccept(autoAccept);
        Bench b(lan.get());
        QVERIFY(b.start(1));
        QVERIFY(b.connectReady());
        b.sim()->queueHeartbeatCommand(768);
        if (autoAccept) {
            QTRY_VERIFY_WITH_TIMEOUT(b.casting(), 20000);
            QVERIFY(!shownInvitation());
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(shownInvitation(), 20000);
            QCOMPARE(labelText(shownInvitation(), "label_msg"),
                     QStringLiteral("Board Room is inviting you to share screen"));
            // Two more heartbeat exchanges: the client says it does not cast.
            const int beats = b.sim()->recorder()->count(Channel::Heartbeat, QStringLiteral("options"));
            QVERIFY(b.sim()->recorder()->waitUntil(
                [&] { return b.sim()->recorder()->count(Channel::Heartbeat, QStringLiteral("options")) >= beats + 2; },
                10000));
            QCOMPARE(castHeard(*b.sim()), 0);
            QCOMPARE(b.sim()->recorder()->count(Channel::Session, QStringLiteral("setup-video")), 0);
            click(shownInvitation(), answer == "accept" ? "btn_ok" : "btn_cancel");
            QVERIFY(!shownInvitation());
            if (answer == "accept")
                QTRY_VERIFY_WITH_TIMEOUT(b.casting(), 15000);
        }
        // One control-channel heartbeat after the end: anything sent before it is in.
        const int channelBeats = jsonCount(b.sim(), QStringLiteral("heartbeat"));
        QTRY_VERIFY_WITH_TIMEOUT(jsonCount(b.sim(), QStringLiteral("heartbeat")) > channelBeats, 10000);
        QCOMPARE(jsonCount(b.sim(), QStringLiteral("replyCastInvite")), 0);
        QCOMPARE(castHeard(*b.sim()), int(answer != "deny"));
        QCOMPARE(b.sim()->recorder()->count(Channel::Session, QStringLiteral("setup-video")), answer == "deny" ? 0 : 1);
    }

    // A receiver that asks in every heartbeat reply (about every 500 ms): one
    // page; after Deny it is not asked again while its replies keep asking, and
    // asks anew once a reply without the request has come.
    void receiverStartRepeated()
    {
        TESTLAN_CREATE_OR_SKIP(lan, 1);
        writeInviteCastAutoAccept(0);
        Bench b(lan.get());
        QVERIFY(b.start(1));
        ShowCounter pages;
        QVERIFY(b.connectReady());
        const auto beats = [&] { return b.sim()->recorder()->count(Channel::Heartbeat, QStringLiteral("options")); };
        const auto waitBeats = [&](int n) {
            const int from = beats();
            return b.sim()->recorder()->waitUntil([&] { return beats() >= from + n; }, 20000);
        };
        b.sim()->setHeartbeatReplyBody(R"({"command":768})");
        QTRY_VERIFY_WITH_TIMEOUT(shownInvitation(), 20000);
        QVERIFY(waitBeats(6));
        QCOMPARE(pages.shows, 1);
        click(shownInvitation(), "btn_cancel");
        QVERIFY(waitBeats(6));
        QCOMPARE(pages.shows, 1);
        QVERIFY(!shownInvitation());
        b.sim()->setHeartbeatReplyBody("{}");
        QVERIFY(waitBeats(2));
        b.sim()->setHeartbeatReplyBody(R"({"command":768})");
        QTRY_VERIFY_WITH_TIMEOUT(pages.shows == 2, 20000);
        QVERIFY(shownInvitation());
        QCOMPARE(castHeard(*b.sim()), 0);
        QCOMPARE(b.sim()->recorder()->count(Channel::Session, QStringLiteral("setup-video")), 0);
        QCOMPARE(jsonCount(b.sim(), QStringLiteral("replyCastInvite")), 0);
    }

    // On a desktop whose own screen-cast dialog must agree first, an accepted
    // invitation is answered with that dialog's outcome: open stream 1,
    // cancelled or failed 0; still open when the invitation's 10 s run out 2,
    // and the start waiting for it is withdrawn.
    void invitationAnswerFollowsTheDesktop_data()
    {
        QTest::addColumn<int>("autoAccept");
        QTest::addColumn<int>("outcome"); // StandInGate::Answer, -1: none within the 10 s
        QTest::addColumn<int>("reply");
        QTest::newRow("stream open") << 1 << int(StandInGate::Ready) << 1;
        QTest::newRow("accepted on the page, stream open") << 0 << int(StandInGate::Ready) << 1;
        QTest::newRow("cancelled") << 1 << int(StandInGate::Cancelled) << 0;
        QTest::newRow("failed") << 1 << int(StandInGate::Failed) << 0;
        QTest::newRow("still open after 10 s") << 1 << -1 << 2;
        QTest::newRow("accepted on the page, still open after 10 s") << 0 << -1 << 2;
    }
    void invitationAnswerFollowsTheDesktop()
    {
        QFETCH(int, autoAccept);
        QFETCH(int, outcome);
        QFETCH(int, reply);
        TESTLAN_CREATE_OR_SKIP(lan, 1);
        writeInviteCastAutoAccept(autoAccept);
        Bench b(lan.get());
        QVERIFY(b.start(1));
        b.parts->standInGate = true;
        QVERIFY(b.connectReady());
        PromptTimer::setManual(true);
        b.sim()->pushJson(QJsonObject{{QStringLiteral("inviteCast"), QStringLiteral("Board Room")}});
        if (!autoAccept) {
            QTRY_VERIFY_WITH_TIMEOUT(shownInvitation(), 5000);
            PromptTimer::advance(4000);
            click(shownInvitation(), "btn_ok");
        }
        QTRY_VERIFY_WITH_TIMEOUT(b.parts->gate && b.parts->gate->asks == 1, 5000);
        // The control channel's next heartbeat: an answer sent with the
        // acceptance would have come before it.
        const int channelBeats = jsonCount(b.sim(), QStringLiteral("heartbeat"));
        QTRY_VERIFY_WITH_TIMEOUT(jsonCount(b.sim(), QStringLiteral("heartbeat")) > channelBeats, 10000);
        QCOMPARE(jsonCount(b.sim(), QStringLiteral("replyCastInvite")), 0);
        QCOMPARE(b.logged.count(QStringLiteral("the invitation's answer waits for the desktop's screen-cast dialog")), 1);
        if (outcome >= 0)
            b.parts->gate->answer(StandInGate::Answer(outcome));
        else
            PromptTimer::advance(autoAccept ? 10000 : 6000);
        QTRY_COMPARE_WITH_TIMEOUT(jsonCount(b.sim(), QStringLiteral("replyCastInvite")), 1, 5000);
        QCOMPARE(jsonCount(b.sim(), QStringLiteral("replyCastInvite"), reply), 1);
        // No answer waits any more: the 20 s below bring no second one.
        if (reply == 1)
            QTRY_VERIFY_WITH_TIMEOUT(b.casting(), 15000);
        if (outcome < 0)
            QCOMPARE(b.parts->gate->ends, 1); // withdrawn
        // Nothing more is answered, and only an open stream casts.
        PromptTimer::advance(20000);
        const int after = jsonCount(b.sim(), QStringLiteral("heartbeat"));
        QTRY_VERIFY_WITH_TIMEOUT(jsonCount(b.sim(), QStringLiteral("heartbeat")) > after, 10000);
        QCOMPARE(jsonCount(b.sim(), QStringLiteral("replyCastInvite")), 1);
        QCOMPARE(castHeard(*b.sim()), int(reply == 1));
        QCOMPARE(b.sim()->recorder()->count(Channel::Session, QStringLiteral("setup-video")), reply == 1 ? 1 : 0);
    }

    // A dropped stream: the reconnect prompt, and a new session no sooner than a
    // second later that ends the series with its first frame.
    void droppedStreamReconnects()
    {
        TESTLAN_CREATE_OR_SKIP(lan, 1);
        Bench b(lan.get());
        QVERIFY(b.start(1));
        QVERIFY(b.connectReady());
        QVERIFY(b.castNow());

        QVERIFY(b.dropSession());
        b.sim()->clearFaults();
        const qint64 lostAt = b.log->firstAt(STATUS_MIRROR_ERROR);
        // The lost session is ended at once (the only session so far): the casting
        // bar goes, the session has stopped.
        QVERIFY(!castingBarShown(*b.window));
        QVERIFY(b.logged.contains(QStringLiteral("stopRTSP over")));
        QTRY_VERIFY_WITH_TIMEOUT(topLevelOf<DialogReconnect>()->isVisible(), 5000);
        QCOMPARE(topLevelOf<DialogReconnect>()->attemptCount(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(b.sim()->recorder()->count(Channel::Session, QStringLiteral("setup-video")) == 2, 15000);
        QVERIFY(b.log->firstAt(STATUS_RECONNECT_MIRROR) - lostAt >= 1000);
        QTRY_VERIFY_WITH_TIMEOUT(b.casting(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!topLevelOf<DialogReconnect>()->isVisible(), 5000);
        QVERIFY(!topLevelOf<DialogReconnect>()->isReconnecting());
    }

    // Every way a cast ends releases what the receiver holds first, then ends the
    // desktop's session (with it the remote desktop): the user's, the receiver's and
    // the hot key's stop, the disconnect, the lost session, the reconnect given up,
    // the exit.
    void castEndReleasesThenEndsDesktopSession_data()
    {
        QTest::addColumn<QString>("how");
        // The receiver's stop as it comes over the wire: its heartbeat command, and its
        // stop notice followed by the end of the session's connection.
        for (const char *how : {"stop", "receiver's stop", "receiver's stop command", "receiver's stop notice",
                                "hot key", "disconnect", "mirror error", "reconnect cancelled", "exit"})
            QTest::newRow(how) << QString::fromLatin1(how);
    }
    void castEndReleasesThenEndsDesktopSession()
    {
        QFETCH(QString, how);
        TESTLAN_CREATE_OR_SKIP(lan, 1);
        Bench b(lan.get());
        QVERIFY(b.start(1));
        b.parts->standInGate = true;
        b.parts->noteInput = true;
        QVERIFY(b.connectReady());
        emit b.window->signalNotifyStatus(STATUS_START_MIRROR);
        QTRY_VERIFY_WITH_TIMEOUT(b.parts->gate && b.parts->gate->asks == 1, 5000);
        b.parts->gate->answer(StandInGate::Ready);
        QTRY_VERIFY_WITH_TIMEOUT(b.casting(), 15000);
        QVERIFY(b.parts->order.isEmpty());

        if (how == QLatin1String("stop"))
            emit b.window->signalNotifyStatus(STATUS_STOP_MIRROR);
        else if (how == QLatin1String("receiver's stop"))
            emit b.window->signalNotifyStatus(STATUS_STOP_MIRROR_BY_RECEIVER);
        else if (how == QLatin1String("receiver's stop command"))
            b.sim()->queueHeartbeatCommand(769);
        else if (how == QLatin1String("receiver's stop notice")) {
            QTRY_VERIFY_WITH_TIMEOUT(b.sim()->connectionCount(Channel::MirrorState) == 1, 5000);
            b.sim()->sendStopMirror();
            QTRY_VERIFY_WITH_TIMEOUT(b.logged.count(QStringLiteral("STOP_MIRROR")) > 0, 5000);
            QVERIFY(b.dropSession());
        } else if (how == QLatin1String("hot key"))
            emit b.window->signalNotifyStatus(STATUS_STOP_MIRROR_HOTKEY);
        else if (how == QLatin1String("disconnect"))
            b.window->disconnectServer();
        else if (how == QLatin1String("mirror error"))
            QVERIFY(b.dropSession());
        else if (how == QLatin1String("reconnect cancelled"))
            b.window->cancelReconnectEvent();
        else
            b.window->exitApp();
        QTRY_COMPARE_WITH_TIMEOUT(b.parts->order,
                                  (QStringList{QStringLiteral("input released"), QStringLiteral("desktop session ended")}),
                                  5000);
    }

    // A receiver that stays away: ten restarts, then the prompt closes and
    // casting stays stopped.
    void reconnectGivesUpAfterTenAttempts()
    {
        TESTLAN_CREATE_OR_SKIP(lan, 1);
        Bench b(lan.get());
        QVERIFY(b.start(1));
        QVERIFY(b.connectReady());
        QVERIFY(b.castNow());

        QVERIFY(b.dropSession());
        b.sim()->setFault(Channel::Session, Fault::RefuseConnections);
        QTRY_VERIFY_WITH_TIMEOUT(b.log->count(STATUS_RECONNECT_MIRROR) == 10, 120000);
        QTRY_VERIFY_WITH_TIMEOUT(!topLevelOf<DialogReconnect>()->isReconnecting(), 20000);
        QVERIFY(!topLevelOf<DialogReconnect>()->isVisible());
        QTest::qWait(3000);
        QCOMPARE(b.log->count(STATUS_RECONNECT_MIRROR), 10);
        QCOMPARE(castHeard(*b.sim()), 0);
        // Each restart came at least a second after the one before.
        qint64 last = -1;
        for (const auto &e : b.log->entries) {
            if (e.first != STATUS_RECONNECT_MIRROR)
                continue;
            QVERIFY(last < 0 || e.second - last >= 1000);
            last = e.second;
        }
    }

    // The receiver's STOP_MIRROR within the wait after a lost stream: casting ends
    // quietly, without the prompt and without a restart.
    void stopMirrorNoticeEndsQuietly()
    {
        TESTLAN_CREATE_OR_SKIP(lan, 1);
        Bench b(lan.get());
        QVERIFY(b.start(1));
        QVERIFY(b.connectReady());
        QVERIFY(b.castNow());
        QTRY_VERIFY_WITH_TIMEOUT(b.sim()->connectionCount(Channel::MirrorState) == 1, 5000);

        b.sim()->sendStopMirror();
        QVERIFY(b.dropSession());
        b.sim()->clearFaults();
        QTest::qWait(2500);
        QVERIFY(!topLevelOf<DialogReconnect>()->isVisible());
        QCOMPARE(b.log->count(STATUS_RECONNECT_MIRROR), 0);
        QCOMPARE(castHeard(*b.sim()), 0);
        QCOMPARE(b.sim()->recorder()->count(Channel::Session, QStringLiteral("setup-video")), 1);
        QVERIFY(windowWidget<QWidget>(*b.window, "widget_connectedPage_main_bottom")->isVisibleTo(b.window.get()));
    }

    // "ADDRESS sharescreen" on the command line: the connected page at once, and
    // casting about a second after the receiver reports connected.
    void commandLineSharesTheScreen()
    {
        TESTLAN_CREATE_OR_SKIP(lan, 1);
        Bench b(lan.get());
        QVERIFY(b.start(1));
        QByteArray program("PalventoClient"), address = b.ip().toLatin1(), word("SHARESCREEN");
        char *argv[] = {program.data(), address.data(), word.data()};
        b.window->dealStartCmd(3, argv);
        QCOMPARE(shownPage(*b.window), VornixClientMain::PageConnected);
        QTRY_VERIFY_WITH_TIMEOUT(b.log->count(STATUS_CONNECTED) == 1, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(b.log->count(STATUS_START_MIRROR) == 1, 5000);
        // The code log hears "connected" after the window's own slot, which starts the
        // one-second timer and then builds the connected page: the time measured here
        // falls short of the timer's by that page's set-up (16 ms on a loaded two-core
        // machine), so the lower bound leaves it a tenth of the second.
        const qint64 delay = b.log->firstAt(STATUS_START_MIRROR) - b.log->firstAt(STATUS_CONNECTED);
        QVERIFY2(delay >= 900 && delay < 2500, qPrintable(QString::number(delay)));
        QTRY_VERIFY_WITH_TIMEOUT(b.casting(), 15000);
    }

    // Heartbeat command 768 starts casting without asking, even with sharing
    // disabled by the receiver; 769 stops it.
    void heartbeatCommandsStartAndStop()
    {
        TESTLAN_CREATE_OR_SKIP(lan, 1);
        Bench b(lan.get());
        QVERIFY(b.start(0));
        QVERIFY(b.connectReady());
        b.sim()->queueHeartbeatCommand(768);
        QTRY_VERIFY_WITH_TIMEOUT(b.casting(), 20000);
        QVERIFY(!shownWaiting());
        QCOMPARE(jsonCount(b.sim(), QStringLiteral("requestCast")), 0);
        b.sim()->queueHeartbeatCommand(769);
        QTRY_VERIFY_WITH_TIMEOUT(b.sim()->recorder()->count(Channel::Session, QStringLiteral("teardown")) == 1, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(b.sim()->connectionCount(Channel::Session), 0, 5000);
        QCOMPARE(castHeard(*b.sim()), 0);
        QVERIFY(windowWidget<QWidget>(*b.window, "widget_connectedPage_main_bottom")->isVisibleTo(b.window.get()));
    }

    // The start/stop hot key pressed by another X client: nothing off the connected
    // page; there it starts casting, and pressed again stops it.
    void hotKeyTogglesCasting()
    {
        TESTLAN_CREATE_OR_SKIP(lan, 1);
        Bench b(lan.get());
        QVERIFY(b.start(1));
        QSignalSpy startKey(topLevelOf<DialogShortcut>(), &DialogShortcut::signal_start_cast);
        pressChord({XK_Control_L, XK_E});
        QTRY_COMPARE_WITH_TIMEOUT(startKey.count(), 1, 5000);
        QCOMPARE(b.log->count(STATUS_START_MIRROR), 0);

        QVERIFY(b.connectReady());
        pressChord({XK_Control_L, XK_E});
        QTRY_VERIFY_WITH_TIMEOUT(b.casting(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(b.frames() > 2, 10000);
        pressChord({XK_Control_L, XK_P});
        QVERIFY(b.paused(1));
        pressChord({XK_Control_L, XK_E});
        QTRY_COMPARE_WITH_TIMEOUT(b.sim()->connectionCount(Channel::Session), 0, 10000);
        QCOMPARE(b.sim()->recorder()->count(Channel::Session, QStringLiteral("teardown")), 1);
        QCOMPARE(castHeard(*b.sim()), 0);
        QCOMPARE(b.log->count(STATUS_STOP_MIRROR_HOTKEY), 1);
        QVERIFY(!b.window->isMinimized());
    }
};

QTEST_MAIN(TstMainWindowCasting)
#include "tst_mainwindow_casting.moc"
