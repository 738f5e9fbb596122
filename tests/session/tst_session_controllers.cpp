// The session controllers without a window: the cast's lost-stream wait and
// restart series on the 32-bit tick (across its wrap), the permission gates
// (the TV mirror's among them) and the request flow with a preview, and the
// connection's workers from one session to the next.
#include "connect/connectserverhelper.h"
#include "connect/desktop_connect_manager_old.h"
#include "connect/desktop_heartbeat.h"
#include "connect/desktop_mdns.h"
#include "connect/desktop_mdns_cross.h"
#include "connect/messenger.h"
#include "platform/backends.h"
#include "platform/osversion/osversion.h"
#include "platform/tick.h"
#include "receiving/media/camerepromonitor.h"
#include "receiving/preview/desktop_preview_control.h"
#include "sender/desktop_rtsp.h"
#include "sender/portalcastgate.h"
#include "session/cameraflow.h"
#include "session/castingcontroller.h"
#include "session/connectioncontroller.h"
#include "session/discoveryfeed.h"
#include "session/fileofferflow.h"
#include "session/receivingports.h"
#include "session/requestflow.h"
#include "session/sessioncontrollers.h"
#include "session/tvmirrorcontroller.h"
#include "shell/prompttimer.h"
#include "shell/socketporttool.h"

#include <QElapsedTimer>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QThread>
#include <QtTest>

namespace {
// The tick the controllers read, moved by the test. Casting sessions' own
// threads keep a running clock: their waits end in their own time.
struct ManualTick
{
    explicit ManualTick(quint32 start) : now(start)
    {
        platform::updateBackends([&](platform::Backends &b) {
            b.tick = [this, owner = QThread::currentThread()] {
                if (QThread::currentThread() != owner) {
                    QElapsedTimer running;
                    running.start();
                    return quint32(running.msecsSinceReference());
                }
                return now;
            };
        });
    }
    ~ManualTick() { platform::updateBackends([&](platform::Backends &b) { b.tick = {}; }); }
    quint32 now;
};

class FakePreview : public desktop_preview_control
{
public:
    bool running = false;
    bool touch = false;
    bool reconnect = true;
    int stops = 0;
    int touchChecks = 0;
    QString started; // ip|second|hideBack|hideToolbar of the last start
    void startPreview(QString ip, QString second, bool hideBack, bool hideToolbar) override
    {
        running = true;
        started = QStringLiteral("%1|%2|%3|%4").arg(ip, second).arg(hideBack).arg(hideToolbar);
    }
    void setTouchEnabled(bool enabled) override { touch = enabled; }
    void setReconnectEnabled(bool enabled) override { reconnect = enabled; }
    void setRotation(int) override {}
    QList<int> rotations; // the receiver's, as they reached the window
    void resetServerRotation(int degrees) override { rotations << degrees; }
    void stopPreview() override
    {
        running = false;
        ++stops;
    }
    void setMainWindow(void *) override {}
    bool isPreviewing() override { return running; }
    void checkTouchPermission() override { ++touchChecks; }
    int shownNormal = 0;
    void showPreviewNormal() override { ++shownNormal; }
    WId previewWinId() override { return 0; }
};

// The PC's virtual camera as the camera flow drives it: it notes what it is
// asked and opens where it may.
class FakeCamera : public QObject
{
public:
    explicit FakeCamera(QStringList *events) : events(events) {}
    bool ready = false;
    bool opens = true;
    QStringList *events;
    bool isCameraReady() { return ready; }
    bool setCameraReady(QString ip, bool on)
    {
        *events << QStringLiteral("camera %1 %2").arg(on ? "on" : "off", ip).trimmed();
        ready = on && opens;
        return ready;
    }
};

class FakePrompts : public RequestPrompts
{
public:
    bool waiting = false;
    bool invitation = false;
    int invitationsShown = 0;
    QStringList ends;
    void showWaiting(int) override { waiting = true; }
    bool isWaitingShown() const override { return waiting; }
    void closeWaiting(bool) override { waiting = false; }
    void showRequestEnd(bool timedOut) override { ends << (timedOut ? QStringLiteral("timeout") : QStringLiteral("refused")); }
    void showInvitation() override
    {
        invitation = true;
        ++invitationsShown;
    }
    bool isInvitationShown() const override { return invitation; }
    void closeInvitation(bool) override { invitation = false; }
};

// A request flow with fake prompts, a counted cast start and a control channel
// (aimed at a closed local port) whose invitation answers are read off its
// outgoing messages. The invitation page's timer runs on the manual clock.
struct InviteBench
{
    static quint16 closedPort()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        return probe.serverPort();
    }
    InviteBench()
    {
        PromptTimer::setManual(true);
        flow.setChannel([this] { return &channel; });
        flow.setPreview([this] { return &preview; });
        flow.setCaster([this] {
            ++casts;
            return desktopAsks;
        });
        QObject::connect(flow.inviteTimer(), &PromptTimer::timeout, &flow, &RequestFlow::inviteTimedOut);
        QObject::connect(&flow, &RequestFlow::acceptInvitation, &flow, &RequestFlow::inviteAccepted);
        QObject::connect(&flow, &RequestFlow::invitedStartWithdrawn, &flow, [this] { ++withdrawn; });
    }
    ~InviteBench() { PromptTimer::setManual(false); }
    // The values of every replyCastInvite sent, in order.
    QList<int> answers() const
    {
        QList<int> out;
        for (const QList<QVariant> &message : sent) {
            const QJsonObject o = QJsonDocument::fromJson(message.value(0).toByteArray()).object();
            if (o.contains(QLatin1String("replyCastInvite")))
                out << o.value(QLatin1String("replyCastInvite")).toInt(-1);
        }
        return out;
    }

    FakePrompts prompts;
    FakePreview preview;
    RequestFlow flow{&prompts};
    Messenger channel{QStringLiteral("127.0.0.1"), closedPort(), MessengerTiming()};
    QSignalSpy sent{&channel, &Messenger::send};
    bool desktopAsks = false;
    int casts = 0;
    int withdrawn = 0;
};

// Stands in for the desktop's screen-cast dialog: the first start asks it, the
// test answers for the user; an open stream lets later starts through.
class AskingGate : public PortalCastGate
{
public:
    using PortalCastGate::PortalCastGate;
    bool admit(bool oneWindow) override
    {
        if (open)
            return true;
        if (asking) // as the portal's gate: one question at a time
            return false;
        ++asks;
        lastOneWindow = oneWindow;
        asking = true;
        return false;
    }
    void end() override
    {
        ++ends;
        asking = false;
        open = false;
    }
    bool isAsking() const override { return asking; }
    void answer(const QString &how)
    {
        asking = false;
        open = how == QLatin1String("ready");
        if (open)
            emit ready();
        else if (how == QLatin1String("cancelled"))
            emit cancelled();
        else
            emit failed(QStringLiteral("the stand-in failed"));
    }
    bool open = false;
    bool asking = false;
    bool lastOneWindow = false;
    int asks = 0;
    int ends = 0;
};

// Workers aimed at a local port that accepts and stays silent.
class LocalParts : public ConnectionParts
{
public:
    quint16 port = 0;
    Messenger *createMessenger(const QString &) override
    {
        return new Messenger(QStringLiteral("127.0.0.1"), port, MessengerTiming());
    }
    desktop_heartbeat *createHeartbeat(const QString &) override { return new desktop_heartbeat("127.0.0.1", port); }
    desktop_connect_manager_old *createLegacyManager(const QString &) override
    {
        return new desktop_connect_manager_old(QStringLiteral("127.0.0.1"), port);
    }
    QString networkName() override { return QStringLiteral("Office"); }
    QString localIp() override { return ip; }
    quint16 commandPort() const override { return port; }
    void allowPeer(const QString &peer) override { ++allowed[peer]; }
    void revokePeer(const QString &peer) override
    {
        if (--allowed[peer] <= 0)
            allowed.remove(peer);
    }
    // A camera link that finds no camera service on this host and gives up.
    CamereProMonitor *createCameraLink(const QString &peer) override
    {
        cameraLinksFor << peer;
        return new CamereProMonitor(QStringLiteral("127.0.0.1"));
    }
    QStringList cameraLinksFor;
    platform::OsVersion compatibilityVersion() const override { return version; }
    platform::OsVersion version{6, 2, 9200};
    QString ip = QStringLiteral("10.0.0.7");
    // The receiving service's allowances as counted.
    QHash<QString, int> allowed;
};

// Casting sessions aimed at a local port nobody listens on: they run (and
// fail at once, on their own thread) without a receiver, capture or sound.
struct NoReceiver
{
    NoReceiver()
    {
        QTcpServer probe;
        listening = probe.listen(QHostAddress::LocalHost);
        const quint16 port = probe.serverPort();
        probe.close();
        socketPortTool::getInstance()->pausePortJson(QJsonDocument(QJsonObject{
            {QStringLiteral("hasChanged"), true},
            {QStringLiteral("ports"), QJsonObject{{QString::number(socketPortTool::DefaultRtspPort), int(port)}}}})
                                                         .toJson());
    }
    ~NoReceiver() { socketPortTool::getInstance()->resetPorts(); }
    void aim(CastingController &casting)
    {
        casting.setSessionMaker([](const QString &address, platform::WindowHandle target, bool noCursor, bool safe) {
            auto *session = new desktop_rtsp(address.toLatin1(), target, noCursor, safe);
            session->setComponentFactory(SessionComponentFactory());
            return session;
        });
        casting.setListenerMaker([](const QString &) { return nullptr; });
    }
    // Starts a whole-screen cast to the receiver that is not there.
    static bool startCast(CastingController &casting)
    {
        return casting.start(QStringLiteral("127.0.0.1"), platform::WindowHandle(0), true, false);
    }
    bool listening = false;
};

// One session's three controllers wired together: the connection's workers
// aimed at a silent local port (a session to "10.1.1.1" runs), the cast at a
// receiver that is not there.
struct WiredControllers
{
    WiredControllers()
    {
        listening = receiver.listening && peer.listen(QHostAddress::LocalHost);
        parts.port = peer.serverPort();
        receiver.aim(casting);
        connection.start(QStringLiteral("10.1.1.1"), true, QStringLiteral("A"), false, QString(), false, 1);
    }
    NoReceiver receiver;
    QTcpServer peer;
    LocalParts parts;
    ConnectionController connection{&parts, nullptr};
    FakePrompts prompts;
    RequestFlow flow{&prompts};
    CastingController casting{10, true};
    SessionControllers controllers{&connection, &flow, &casting};
    bool listening = false;
};
} // namespace

class TstSessionControllers : public QObject
{
    Q_OBJECT

private slots:
    // The wait after a lost stream lasts its 1000 ms on the tick, also when the
    // tick wraps meanwhile; then the first restart of a series is due.
    void lostStreamWait_data()
    {
        QTest::addColumn<quint32>("start");
        QTest::newRow("plain") << quint32(5000);
        QTest::newRow("across the wrap") << quint32(0xFFFFFF00u);
    }
    void lostStreamWait()
    {
        QFETCH(quint32, start);
        ManualTick tick(start);
        CastingController casting(10, true);
        QSignalSpy due(&casting, &CastingController::attemptDue);
        casting.handleFailure(259);
        tick.now = start + 999;
        QTest::qWait(200);
        QCOMPARE(due.count(), 0);
        tick.now = start + 1000;
        QTRY_COMPARE(due.count(), 1);
        QCOMPARE(due.first().at(0).toInt(), 1);
        QVERIFY(casting.isReconnecting());
    }

    // A deliberate end withdraws the wait.
    void endWithdrawsTheWait()
    {
        ManualTick tick(100);
        CastingController casting(10, true);
        QSignalSpy due(&casting, &CastingController::attemptDue);
        casting.handleFailure(259);
        casting.end();
        tick.now += 5000;
        QTest::qWait(300);
        QCOMPARE(due.count(), 0);
    }

    // The prompt's series (ten, new at every loss) and the API's (three, counted
    // across losses until a success or a new start).
    void series_data()
    {
        QTest::addColumn<int>("limit");
        QTest::addColumn<bool>("perLoss");
        QTest::addColumn<QList<int>>("codes");
        QTest::addColumn<QList<int>>("attempts"); // attempt due after each code, 0: none
        QTest::addColumn<int>("failures");        // castFailed count at the end
        QTest::newRow("prompt: a restart fails twice") << 10 << true << QList<int>{259, 260, 256} << QList<int>{1, 2, 3} << 0;
        QTest::newRow("prompt: a failure outside a series") << 10 << true << QList<int>{260} << QList<int>{0} << 1;
        QTest::newRow("prompt: a second loss starts over") << 10 << true << QList<int>{259, 260, 259} << QList<int>{1, 2, 1} << 0;
        QTest::newRow("api: three restarts, then the result")
            << 3 << false << QList<int>{259, 260, 260, 260} << QList<int>{1, 2, 3, 0} << 1;
        QTest::newRow("api: a loss after three") << 3 << false << QList<int>{259, 260, 260, 259} << QList<int>{1, 2, 3, 0} << 1;
    }
    void series()
    {
        QFETCH(int, limit);
        QFETCH(bool, perLoss);
        QFETCH(QList<int>, codes);
        QFETCH(QList<int>, attempts);
        QFETCH(int, failures);
        ManualTick tick(1);
        CastingController casting(limit, perLoss);
        QSignalSpy due(&casting, &CastingController::attemptDue);
        QSignalSpy failed(&casting, &CastingController::castFailed);
        for (int i = 0; i < codes.size(); ++i) {
            const int before = due.count();
            casting.handleFailure(codes.at(i));
            if (codes.at(i) == 259) {
                tick.now += 1000;
                QTRY_VERIFY(due.count() > before || failed.count() > 0);
            }
            const int expected = attempts.at(i);
            QCOMPARE(due.count() > before ? due.last().at(0).toInt() : 0, expected);
        }
        QCOMPARE(failed.count(), failures);
    }

    // The tenth failed restart of the prompt's series ends it.
    void promptSeriesEndsAfterTen()
    {
        ManualTick tick(1);
        CastingController casting(10, true);
        QSignalSpy due(&casting, &CastingController::attemptDue);
        QSignalSpy ended(&casting, &CastingController::reconnectEnded);
        casting.handleFailure(259);
        tick.now += 1000;
        QTRY_COMPARE(due.count(), 1);
        for (int i = 0; i < 9; ++i)
            casting.handleFailure(260);
        QCOMPARE(due.count(), 10);
        QCOMPARE(ended.count(), 0);
        casting.handleFailure(260);
        QCOMPARE(due.count(), 10);
        QCOMPARE(ended.count(), 1);
        QVERIFY(!casting.isReconnecting());
    }

    // A restart waits until it is spacingMs clear of the last start (here the
    // tick's zero: nothing was started), comes at once when it is already, and
    // the end of the series or a newer attempt withdraws one still waiting.
    void restartSpacing_data()
    {
        QTest::addColumn<int>("spacing");
        QTest::addColumn<QString>("then");
        QTest::addColumn<int>("restarts");
        QTest::newRow("clear already: at once") << 1000 << QString() << 1;
        QTest::newRow("400 ms short: after them") << 5400 << QString() << 1;
        QTest::newRow("the series ends meanwhile") << 5400 << QStringLiteral("end series") << 0;
        QTest::newRow("a deliberate end meanwhile") << 5400 << QStringLiteral("end") << 0;
        QTest::newRow("a newer attempt: one restart") << 5400 << QStringLiteral("again") << 1;
    }
    void restartSpacing()
    {
        QFETCH(int, spacing);
        QFETCH(QString, then);
        QFETCH(int, restarts);
        ManualTick tick(4000);
        CastingController casting(10, true);
        QSignalSpy due(&casting, &CastingController::attemptDue);
        QSignalSpy restart(&casting, &CastingController::restartDue);
        casting.handleFailure(259);
        tick.now = 5000;
        QTRY_COMPARE(due.count(), 1);
        QElapsedTimer clock;
        qint64 firstAt = -1;
        connect(&casting, &CastingController::restartDue, this, [&] {
            if (firstAt < 0)
                firstAt = clock.elapsed();
        });
        clock.start();
        casting.restartAfterSpacing(spacing);
        const int left = spacing - 5000;
        QCOMPARE(restart.count(), left < 0 ? 1 : 0);
        if (then == QLatin1String("end series"))
            casting.endSeries();
        else if (then == QLatin1String("end"))
            casting.end();
        else if (then == QLatin1String("again"))
            casting.restartAfterSpacing(spacing);
        if (left >= 0)
            QTest::qWait(left + 300);
        QCOMPARE(restart.count(), restarts);
        if (restarts > 0 && left >= 0)
            QVERIFY2(firstAt >= left, qPrintable(QString::number(firstAt)));
    }

    // Discovery rests exactly while a session runs: a start that makes one
    // pauses it, whatever ends the session resumes it, and a start that makes
    // none (or a stop with nothing running) leaves it as it was. Through a
    // restart series it follows each restart's session.
    void discoveryFollowsTheSession_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("calls"); // the hook's calls: p paused, r resumed
        QTest::newRow("start") << QStringList{"start"} << "p";
        QTest::newRow("start, stop") << QStringList{"start", "stop"} << "pr";
        QTest::newRow("start, deliberate end") << QStringList{"start", "end"} << "pr";
        QTest::newRow("stop without a start") << QStringList{"stop"} << "";
        QTest::newRow("end without a start") << QStringList{"end"} << "";
        QTest::newRow("no address: no session") << QStringList{"start none"} << "";
        QTest::newRow("a second start while one runs") << QStringList{"start", "start"} << "p";
        QTest::newRow("stopped twice") << QStringList{"start", "stop", "stop"} << "pr";
        QTest::newRow("a restart series to its end")
            << QStringList{"start", "stop", "lost", "start", "stop", "fail", "start", "stop", "end series"} << "prprpr";
        QTest::newRow("a series ended while a restart runs")
            << QStringList{"start", "stop", "lost", "start", "end series"} << "prp";
        QTest::newRow("a deliberate end while a restart runs")
            << QStringList{"start", "stop", "lost", "start", "end"} << "prpr";
    }
    void discoveryFollowsTheSession()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, calls);
        NoReceiver receiver;
        QVERIFY(receiver.listening);
        ManualTick tick(1);
        CastingController casting(10, true);
        receiver.aim(casting);
        QString got;
        casting.setDiscoveryPause([&](bool paused) { got += paused ? QLatin1Char('p') : QLatin1Char('r'); });
        QSignalSpy due(&casting, &CastingController::attemptDue);
        for (const QString &step : steps) {
            if (step == QLatin1String("start")) {
                NoReceiver::startCast(casting);
            } else if (step == QLatin1String("start none")) {
                QVERIFY(!casting.start(QString(), platform::WindowHandle(0), true, false));
            } else if (step == QLatin1String("stop")) {
                casting.stop();
            } else if (step == QLatin1String("end")) {
                casting.end();
            } else if (step == QLatin1String("lost")) {
                const int before = due.count();
                casting.handleFailure(STATUS_ERROR_STREAM_H264);
                tick.now += 1000;
                QTRY_COMPARE(due.count(), before + 1);
            } else if (step == QLatin1String("fail")) {
                const int before = due.count();
                casting.handleFailure(MIRROR_STATUS_STREAM_CONNECT_FAILED);
                QCOMPARE(due.count(), before + 1);
            } else if (step == QLatin1String("end series")) {
                casting.endSeries();
            }
        }
        QCOMPARE(got, calls);
        QCOMPARE(casting.isDiscoveryPaused(), casting.isCasting());
        QCOMPARE(casting.isDiscoveryPaused(), calls.endsWith(QLatin1Char('p')));
        // A new hook replaces the old one: the old one hears nothing more, and the
        // new one hears the end of a session that still holds discovery paused.
        QString later;
        casting.setDiscoveryPause([&](bool paused) { later += paused ? QLatin1Char('p') : QLatin1Char('r'); });
        casting.end();
        QCOMPARE(got, calls);
        QCOMPARE(later, calls.endsWith(QLatin1Char('p')) ? QStringLiteral("r") : QString());
    }

    // Every start passes the desktop's consent first: a start the desktop must
    // agree to starts nothing and waits; the answer is given once, to that start
    // only (a stop withdraws it); an open stream lets the next start, a restart
    // among them, through without asking again; a refusal starts nothing.
    void consentStep_data()
    {
        QTest::addColumn<QString>("answer"); // ready, cancelled, failed
        QTest::addColumn<bool>("withdrawn"); // stopped before the answer
        QTest::addColumn<bool>("oneWindow");
        QTest::newRow("stream open") << "ready" << false << false;
        QTest::newRow("one window's stream open") << "ready" << false << true;
        QTest::newRow("cancelled") << "cancelled" << false << false;
        QTest::newRow("failed") << "failed" << false << false;
        QTest::newRow("stream open after a stop") << "ready" << true << false;
        QTest::newRow("cancelled after a stop") << "cancelled" << true << false;
    }
    void consentStep()
    {
        QFETCH(QString, answer);
        QFETCH(bool, withdrawn);
        QFETCH(bool, oneWindow);
        NoReceiver receiver;
        QVERIFY(receiver.listening);
        CastingController casting(10, true);
        receiver.aim(casting);
        AskingGate *gate = nullptr;
        casting.setGateMaker([&gate](QObject *parent) { return gate = new AskingGate(parent); });
        QString paused;
        casting.setDiscoveryPause([&](bool p) { paused += p ? QLatin1Char('p') : QLatin1Char('r'); });
        QSignalSpy given(&casting, &CastingController::consentGiven);
        QSignalSpy refused(&casting, &CastingController::consentRefused);

        QVERIFY(!casting.start(QStringLiteral("127.0.0.1"), platform::WindowHandle(0), true, false, oneWindow));
        QVERIFY(gate);
        QCOMPARE(gate->asks, 1);
        QCOMPARE(gate->lastOneWindow, oneWindow);
        QVERIFY(casting.isAwaitingConsent());
        QVERIFY(casting.isAskingDesktop());
        QVERIFY(!casting.isCasting());
        QCOMPARE(paused, QString()); // no session: discovery goes on
        // A second start while the desktop is asked asks nothing new.
        QVERIFY(!NoReceiver::startCast(casting));
        if (withdrawn) {
            casting.stop();
            QVERIFY(!casting.isAwaitingConsent());
        }
        gate->answer(answer);
        QVERIFY(!casting.isAwaitingConsent());
        QVERIFY(!casting.isAskingDesktop());
        QCOMPARE(given.count(), int(!withdrawn && answer == QLatin1String("ready")));
        QCOMPARE(refused.count(), int(!withdrawn && answer != QLatin1String("ready")));
        if (!refused.isEmpty())
            QCOMPARE(refused.first().at(0).toBool(), answer == QLatin1String("cancelled"));
        QVERIFY(!casting.isCasting());

        const bool open = answer == QLatin1String("ready");
        QCOMPARE(NoReceiver::startCast(casting), open);
        QCOMPARE(casting.isCasting(), open);
        QCOMPARE(gate->asks, open ? 1 : 2);
        if (open) {
            // A restart of the series passes the same step: the stream is still open.
            casting.stop();
            casting.setRestarter([&] { NoReceiver::startCast(casting); });
            casting.restart();
            QVERIFY(casting.isCasting());
            QCOMPARE(gate->asks, 1);
        }
        // The end of the cast closes the desktop's stream: the next start asks again.
        casting.end();
        casting.endConsent();
        QVERIFY(!gate->open);
        QVERIFY(!NoReceiver::startCast(casting));
        QCOMPARE(gate->asks, open ? 2 : 3);
        // A new maker: the gate made before goes, and the start waiting for it.
        QPointer<AskingGate> old(gate);
        casting.setGateMaker([&gate](QObject *parent) { return gate = new AskingGate(parent); });
        QVERIFY(!old);
        QVERIFY(!casting.isAwaitingConsent());
    }

    // Wired together, the controllers drive one another without their owner:
    // the heartbeat tells the receiver whether a cast runs (also a heartbeat
    // made while one runs, and after a failed session), and a due restart of
    // the series restarts.
    void controllersDriveOneAnother()
    {
        ManualTick tick(50000);
        WiredControllers wired;
        QVERIFY(wired.listening);
        CastingController &casting = wired.casting;
        ConnectionController &connection = wired.connection;
        int restarts = 0;
        casting.setRestarter([&] { ++restarts; });
        QVERIFY(!connection.heartbeat()->status());

        QVERIFY(NoReceiver::startCast(casting));
        QVERIFY(connection.heartbeat()->status());
        // A new session's heartbeat hears of the running cast at once.
        connection.start(QStringLiteral("10.1.1.2"), true, QStringLiteral("B"), false, QString(), false, 1);
        QVERIFY(connection.heartbeat()->status());
        casting.stop();
        QVERIFY(!connection.heartbeat()->status());
        QVERIFY(NoReceiver::startCast(casting));
        casting.handleReport(MIRROR_STATUS_STREAM_CONNECT_FAILED);
        QVERIFY(!casting.isCasting());
        QVERIFY(!connection.heartbeat()->status());

        // A lost stream: the restart once its wait is over.
        casting.handleFailure(STATUS_ERROR_STREAM_H264);
        tick.now += CastingController::LostStreamWaitMs;
        QTRY_VERIFY(casting.isReconnecting());
        QCOMPARE(restarts, 0);
        casting.restartAfterSpacing(1000);
        QTRY_COMPARE(restarts, 1);
        casting.endSeries();
        QVERIFY(!casting.isReconnecting());
    }

    // An accepted invitation casts through the owner's start; while the
    // desktop's consent is asked its answer waits, and the desktop's answer
    // first reaches the owner (who starts again or shows the refusal), then
    // the receiver: 1 for an open stream, 0 otherwise.
    void invitationFollowsTheConsent_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("stream open") << "ready" << QStringList{"start", "consented", "answer 1"};
        QTest::newRow("cancelled") << "cancelled" << QStringList{"start", "refused cancelled", "answer 0"};
        QTest::newRow("failed") << "failed" << QStringList{"start", "refused", "answer 0"};
    }
    void invitationFollowsTheConsent()
    {
        QFETCH(QString, answer);
        QFETCH(QStringList, order);
        WiredControllers wired;
        QVERIFY(wired.listening);
        CastingController &casting = wired.casting;
        ConnectionController &connection = wired.connection;
        RequestFlow &flow = wired.flow;
        SessionControllers &controllers = wired.controllers;
        AskingGate *gate = nullptr;
        casting.setGateMaker([&gate](QObject *parent) { return gate = new AskingGate(parent); });
        QStringList got;
        controllers.setCaster([&] {
            got << QStringLiteral("start");
            NoReceiver::startCast(casting);
        });
        connect(&controllers, &SessionControllers::castConsented, this, [&] {
            got << QStringLiteral("consented");
            QVERIFY(NoReceiver::startCast(casting));
        });
        connect(&controllers, &SessionControllers::castRefused, this, [&](bool cancelled) {
            got << (cancelled ? QStringLiteral("refused cancelled") : QStringLiteral("refused"));
        });
        connect(connection.messenger(), &Messenger::send, this, [&](const QByteArray &message) {
            const QJsonObject o = QJsonDocument::fromJson(message).object();
            if (o.contains(QLatin1String("replyCastInvite")))
                got << QStringLiteral("answer %1").arg(o.value(QLatin1String("replyCastInvite")).toInt(-1));
        });

        flow.invited(false, true);
        QCOMPARE(got, QStringList{QStringLiteral("start")});
        QVERIFY(gate && gate->asks == 1);
        QVERIFY(flow.isAnswerAwaitingDesktop());
        gate->answer(answer);
        QCOMPARE(got, order);
        QVERIFY(!flow.isAnswerAwaitingDesktop());
        QCOMPARE(casting.isCasting(), answer == QLatin1String("ready"));
        QCOMPARE(connection.heartbeat()->status(), casting.isCasting());
    }

    // The receiver's reports that decide a request, an invitation or the cast
    // go from the connection to the request flow and the cast without an
    // owner's state machine: the request's answers end its wait, an
    // invitation shows its page (or casts at once) and its withdrawal closes
    // it, the heartbeat's start asks the request flow and its stop ends the cast.
    void receiverReportsReachTheOtherControllers_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("report");
        QTest::addColumn<bool>("autoAccept");
        QTest::addColumn<QStringList>("seen");
        QTest::newRow("request allowed") << "request" << "answer 1" << false << QStringList{"granted"};
        QTest::newRow("request refused") << "request" << "answer 0" << false << QStringList{"end refused"};
        QTest::newRow("request timed out on the receiver")
            << "request" << "answer 2" << false << QStringList{"end timeout"};
        QTest::newRow("invitation, notify me") << "" << "invite" << false << QStringList{"invitation"};
        QTest::newRow("invitation, accepted at once") << "" << "invite" << true << QStringList{"start"};
        QTest::newRow("invitation withdrawn") << "invite" << "withdraw" << false << QStringList{};
        QTest::newRow("heartbeat start, notify me") << "" << "heartbeat 34" << false << QStringList{"invitation"};
        QTest::newRow("heartbeat start, at once") << "" << "heartbeat 34" << true << QStringList{"start"};
        QTest::newRow("heartbeat stop while casting") << "cast" << "heartbeat 35" << false << QStringList{"stopped"};
    }
    void receiverReportsReachTheOtherControllers()
    {
        QFETCH(QString, before);
        QFETCH(QString, report);
        QFETCH(bool, autoAccept);
        QFETCH(QStringList, seen);
        WiredControllers wired;
        QVERIFY(wired.listening);
        ConnectionController &connection = wired.connection;
        RequestFlow &flow = wired.flow;
        FakePrompts &prompts = wired.prompts;
        int starts = 0;
        wired.controllers.setCaster([&] { ++starts; });
        wired.controllers.setAutoAccept([&] { return autoAccept; });
        QSignalSpy grants(&flow, &RequestFlow::granted);
        QSignalSpy stopped(&wired.controllers, &SessionControllers::castStoppedByReceiver);
        QVERIFY(connection.messenger() && connection.heartbeat());
        const QString name = connection.session().serverName;
        if (before == QLatin1String("request")) {
            flow.begin(RequestFlow::Cast);
            QVERIFY(prompts.waiting);
        } else if (before == QLatin1String("invite")) {
            connection.dealCMD(short(MessengerCmdCode::InviteCast), name);
            QVERIFY(prompts.invitation);
        } else if (before == QLatin1String("cast")) {
            QVERIFY(NoReceiver::startCast(wired.casting));
            QVERIFY(wired.casting.isCasting());
        }
        prompts.ends.clear();

        if (report.startsWith(QLatin1String("answer ")))
            connection.dealCMD(short(MessengerCmdCode::ReplyCastRequest), short(report.section(' ', 1).toInt()));
        else if (report == QLatin1String("invite"))
            connection.dealCMD(short(MessengerCmdCode::InviteCast), name);
        else if (report == QLatin1String("withdraw"))
            connection.dealCMD(short(MessengerCmdCode::CancelCastInvite));
        else if (report.startsWith(QLatin1String("heartbeat ")))
            emit connection.heartbeat()->signalCmdFromAirplay(report.section(' ', 1).toInt());

        QStringList got;
        for (int i = 0; i < grants.count(); ++i)
            got << QStringLiteral("granted");
        for (const QString &end : prompts.ends)
            got << QStringLiteral("end ") + end;
        if (prompts.invitation)
            got << QStringLiteral("invitation");
        for (int i = 0; i < starts; ++i)
            got << QStringLiteral("start");
        for (int i = 0; i < stopped.count(); ++i)
            got << QStringLiteral("stopped");
        QCOMPARE(got, seen);
        QVERIFY(!prompts.waiting);
        QVERIFY(!flow.isPending());
        QVERIFY(!wired.casting.isCasting());
    }

    // The connection's file offers reach the file-offer flow, and its TV-mirror
    // reports reach the TV-mirror preview through the request flow, with no
    // owner in between: a withdrawn permission stops the preview and is said,
    // a wanted screen takes the cast's place on the preview.
    void previewAndFileReportsReachTheFlows_data()
    {
        QTest::addColumn<QString>("report");
        QTest::addColumn<bool>("running");
        QTest::addColumn<QString>("seen"); // preview running/touch/stops/start | disabled | replaced | offer
        QTest::newRow("file offered") << "file" << false << "-/-/0/|0|0|a.pdf@10.1.1.1";
        QTest::newRow("permission withdrawn while previewing") << "mode 0" << true << "-/-/1/|1|0|";
        QTest::newRow("free with touch") << "mode 1" << true << "run/touch/0/|0|0|";
        QTest::newRow("receiver wants its screen here")
            << "control 1" << false << "run/-/0/10.1.1.1|10.0.0.7|0|0|0|1|";
        QTest::newRow("receiver no longer wants it") << "control 0" << true << "-/-/1/|0|0|";
    }
    void previewAndFileReportsReachTheFlows()
    {
        QFETCH(QString, report);
        QFETCH(bool, running);
        QFETCH(QString, seen);
        struct Offers : FileOfferPrompt {
            QString shown;
            void showFileOffer(const QString &, const QString &name, const QString &host) override
            {
                shown = name + QLatin1Char('@') + host;
            }
        } offers;
        WiredControllers wired;
        QVERIFY(wired.listening);
        ConnectionController &connection = wired.connection;
        FileOfferFlow files(&offers, [&]() -> const ReceiverSession & { return connection.session(); },
                            [&] { return connection.messenger(); });
        files.takeOffersFrom(&connection);
        FakePreview preview;
        preview.running = running;
        wired.flow.setPreview([&]() -> desktop_preview_control * { return &preview; });
        TvMirrorController tv;
        tv.setPreview(&preview);
        wired.controllers.setTvMirror(&tv, [] { return QStringLiteral("10.0.0.7"); });
        QSignalSpy disabled(&wired.controllers, &SessionControllers::tvMirrorDisabled);
        QSignalSpy replaced(&wired.controllers, &SessionControllers::castReplacedByPreview);
        QSignalSpy codes(&connection, &ConnectionController::status);

        const int value = report.section(' ', 1).toInt();
        if (report == QLatin1String("file"))
            connection.dealCMD(short(MessengerCmdCode::RequestShareFile), QStringLiteral("http://10.1.1.1:8080/a.pdf"));
        else if (report.startsWith(QLatin1String("mode ")))
            connection.dealCMD(short(MessengerCmdCode::MirrorMode), short(value));
        else
            connection.dealCMD(short(MessengerCmdCode::MirrorControl), short(value));

        const QString got = QStringLiteral("%1/%2/%3/%4|%5|%6|%7")
                                .arg(preview.running ? QStringLiteral("run") : QStringLiteral("-"))
                                .arg(preview.touch ? QStringLiteral("touch") : QStringLiteral("-"))
                                .arg(preview.stops)
                                .arg(preview.started)
                                .arg(disabled.count())
                                .arg(replaced.count())
                                .arg(offers.shown);
        QCOMPARE(got, seen);
        // None of them is a window's code any more, and the connecting state ends.
        QCOMPARE(codes.count(), 0);
        QVERIFY(!connection.isConnecting());
        tv.setPreview(nullptr);
    }

    // The receiver's rotation reaches the TV mirror's preview while it shows,
    // once per change; without a preview or while it is stopped it goes nowhere.
    void rotationReachesTheShownPreview()
    {
        WiredControllers wired;
        QVERIFY(wired.listening);
        ConnectionController &connection = wired.connection;
        const auto rotate = [&](short degrees) { connection.dealCMD(short(MessengerCmdCode::Rotation), degrees); };
        FakePreview preview;
        TvMirrorController tv;
        wired.controllers.setTvMirror(&tv, [] { return QStringLiteral("10.0.0.7"); });
        preview.running = true;
        rotate(90); // no preview window chosen yet
        tv.setPreview(&preview);
        preview.running = false;
        rotate(180); // chosen, not showing
        preview.running = true;
        rotate(270);
        rotate(270); // no change
        rotate(0);
        QCOMPARE(preview.rotations, (QList<int>{270, 0}));
        // The request flow sees the same preview, and none without it.
        QVERIFY(wired.flow.hasPreview());
        QVERIFY(wired.flow.previewing());
        tv.setPreview(nullptr);
        QVERIFY(!wired.flow.hasPreview());
    }

    // The product kind picked with a receiver is the session's: a start without
    // one takes the kind picked last, a start with one takes that.
    void chosenReceiverKindIsTheSessions()
    {
        QTcpServer peer;
        QVERIFY(peer.listen(QHostAddress::LocalHost));
        LocalParts parts;
        parts.port = peer.serverPort();
        ConnectionController connection(&parts, nullptr);
        QCOMPARE(connection.chosenReceiverKind(), int(ProductUnknown));
        connection.chooseReceiverKind(0);
        connection.start(QStringLiteral("10.1.1.1"), true, QStringLiteral("A"), false, QString(), false);
        QCOMPARE(int(connection.session().productType), 0);
        connection.end();
        QCOMPARE(int(connection.session().productType), int(ProductUnknown));
        connection.start(QStringLiteral("10.1.1.1"), true, QStringLiteral("A"), false, QString(), false);
        QCOMPARE(int(connection.session().productType), 0);
        connection.chooseReceiverKind(ProductUnknown);
        connection.start(QStringLiteral("10.1.1.2"), true, QStringLiteral("B"), false, QString(), false);
        QCOMPARE(int(connection.session().productType), int(ProductUnknown));
        connection.start(QStringLiteral("10.1.1.2"), true, QStringLiteral("B"), false, QString(), false, 1);
        QCOMPARE(int(connection.session().productType), 1);
    }

    // The discovery feed owns both workers: a pause rests both (and the
    // broadcast list's clear timer, only where that worker exists), each
    // worker's list reaches its own signal, and a list that is not there
    // (its worker went first) arrives empty.
    void discoveryFeed_data()
    {
        QTest::addColumn<bool>("broadcast");
        QTest::addColumn<bool>("mdns");
        QTest::newRow("both") << true << true;
        QTest::newRow("broadcast only") << true << false;
        QTest::newRow("mdns only") << false << true;
        QTest::newRow("none") << false << false;
    }
    void discoveryFeed()
    {
        QFETCH(bool, broadcast);
        QFETCH(bool, mdns);
        DiscoveryFeed feed(broadcast ? new desktop_mdns : nullptr, mdns ? new desktop_mdns_cross : nullptr);
        QCOMPARE(feed.broadcast() != nullptr, broadcast);
        QCOMPARE(feed.mdns() != nullptr, mdns);
        QSignalSpy clearTimer(&feed, &DiscoveryFeed::broadcastPaused);
        QList<DiscoveredDeviceList> listed;
        QList<DiscoveredDeviceList> crossListed;
        connect(&feed, &DiscoveryFeed::devicesListed, this, [&](const DiscoveredDeviceList &l) { listed << l; });
        connect(&feed, &DiscoveryFeed::crossDevicesListed, this,
                [&](const DiscoveredDeviceList &l) { crossListed << l; });
        feed.setPause(true);
        if (broadcast)
            QVERIFY(feed.broadcast()->isPaused());
        if (mdns)
            QVERIFY(feed.mdns()->isPaused());
        feed.setPause(false);
        if (broadcast)
            QVERIFY(!feed.broadcast()->isPaused());
        if (mdns)
            QVERIFY(!feed.mdns()->isPaused());
        QCOMPARE(clearTimer.count(), broadcast ? 2 : 0);
        if (broadcast) {
            QCOMPARE(clearTimer.at(0).at(0).toBool(), true);
            QCOMPARE(clearTimer.at(1).at(0).toBool(), false);
        }

        auto *list = new DiscoveredDeviceList;
        DiscoveredDevice found;
        found.name = QStringLiteral("Room 20");
        found.ip = QStringLiteral("10.0.0.20");
        list->append(found);
        feed.takeCrossList(list);
        feed.takeBroadcastList(nullptr);
        QCOMPARE(listed.size(), 1);
        QVERIFY(listed.at(0).isEmpty());
        QCOMPARE(crossListed.size(), 1);
        const DiscoveredDeviceList &shown = crossListed.at(0);
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.at(0).ip, found.ip);
    }

    // A report of the session as the window takes it: the first frame; any
    // failure ends the session (its discovery pause with it) and is shown;
    // on the connected page a closed cast window falls back to the whole
    // screen and anything else goes to the series (a lost stream begins one);
    // off the connected page nothing follows.
    void reports_data()
    {
        QTest::addColumn<bool>("page");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("outcome"); // frame / failed / closed / restart / result / nothing
        QTest::newRow("the first frame") << true << int(MIRROR_STATUS_SUCCESS) << "frame";
        QTest::newRow("the first frame, another page") << false << int(MIRROR_STATUS_SUCCESS) << "frame";
        QTest::newRow("no control connection") << true << int(MIRROR_STATUS_CONNECT_FAILED) << "result";
        QTest::newRow("no frame connection") << true << int(MIRROR_STATUS_STREAM_CONNECT_FAILED) << "result";
        QTest::newRow("the stream lost: a restart") << true << int(STATUS_ERROR_STREAM_H264) << "restart";
        QTest::newRow("the cast window closed") << true << int(MIRROR_STATUS_WINDOW_CLOSED) << "closed";
        QTest::newRow("no control connection, another page") << false << int(MIRROR_STATUS_CONNECT_FAILED) << "nothing";
        QTest::newRow("the stream lost, another page") << false << int(STATUS_ERROR_STREAM_H264) << "nothing";
        QTest::newRow("the cast window closed, another page") << false << int(MIRROR_STATUS_WINDOW_CLOSED) << "nothing";
    }
    void reports()
    {
        QFETCH(bool, page);
        QFETCH(int, code);
        QFETCH(QString, outcome);
        NoReceiver receiver;
        QVERIFY(receiver.listening);
        ManualTick tick(1);
        CastingController casting(10, true);
        receiver.aim(casting);
        bool paused = false;
        casting.setDiscoveryPause([&](bool p) { paused = p; });
        casting.setConnectedPage([&] { return page; });
        QSignalSpy frames(&casting, &CastingController::firstFrameSent);
        QSignalSpy failures(&casting, &CastingController::sessionFailed);
        QSignalSpy closed(&casting, &CastingController::sourceWindowClosed);
        QSignalSpy due(&casting, &CastingController::attemptDue);
        QSignalSpy results(&casting, &CastingController::castFailed);
        // The owner sees the session still running when it hears of the failure.
        bool castingAtFailure = false;
        connect(&casting, &CastingController::sessionFailed, this, [&] { castingAtFailure = casting.isCasting(); });
        QVERIFY(NoReceiver::startCast(casting));
        QVERIFY(paused);

        casting.handleReport(code);
        tick.now += 1000; // past a lost stream's wait
        QTest::qWait(CastingController::LostStreamPollMs * 4);
        const bool frame = outcome == QLatin1String("frame");
        QCOMPARE(frames.count(), frame ? 1 : 0);
        QCOMPARE(failures.count(), frame ? 0 : 1);
        if (!frame)
            QCOMPARE(failures.first().at(0).toInt(), code);
        QCOMPARE(castingAtFailure, !frame);
        QCOMPARE(casting.isCasting(), frame);
        QCOMPARE(paused, frame);
        QCOMPARE(closed.count(), outcome == QLatin1String("closed") ? 1 : 0);
        QCOMPARE(due.count(), outcome == QLatin1String("restart") ? 1 : 0);
        QCOMPARE(results.count(), outcome == QLatin1String("result") ? 1 : 0);
    }

    // The restart of a series: off the connected page the series ends; with a
    // session running nothing happens; otherwise the owner's start runs, and a
    // start that made no session (a preview runs) ends the series with its
    // prompt, while one that did leaves it to the session's reports.
    void restart_data()
    {
        QTest::addColumn<bool>("page");
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("starts"); // the owner's start makes a session
        QTest::addColumn<int>("starterCalls");
        QTest::addColumn<bool>("seriesAfter");
        QTest::newRow("the start happens") << true << false << true << 1 << true;
        QTest::newRow("a start that did not happen") << true << false << false << 1 << false;
        QTest::newRow("a session runs already") << true << true << true << 0 << true;
        QTest::newRow("another page") << false << false << true << 0 << false;
        QTest::newRow("another page, a session runs") << false << true << true << 0 << false;
    }
    void restart()
    {
        QFETCH(bool, page);
        QFETCH(bool, running);
        QFETCH(bool, starts);
        QFETCH(int, starterCalls);
        QFETCH(bool, seriesAfter);
        NoReceiver receiver;
        QVERIFY(receiver.listening);
        ManualTick tick(1);
        CastingController casting(10, true);
        receiver.aim(casting);
        casting.setConnectedPage([&] { return page; });
        int calls = 0;
        casting.setRestarter([&] {
            ++calls;
            if (starts)
                NoReceiver::startCast(casting);
        });
        QSignalSpy due(&casting, &CastingController::attemptDue);
        QSignalSpy ended(&casting, &CastingController::reconnectEnded);
        casting.handleFailure(STATUS_ERROR_STREAM_H264);
        tick.now += 1000;
        QTRY_COMPARE(due.count(), 1);
        QVERIFY(casting.isReconnecting());
        if (running)
            QVERIFY(NoReceiver::startCast(casting));

        casting.restart();
        QCOMPARE(calls, starterCalls);
        QCOMPARE(casting.isReconnecting(), seriesAfter);
        QCOMPARE(ended.count(), seriesAfter ? 0 : 1);
        QCOMPARE(casting.isCasting(), running || (starterCalls > 0 && starts));
    }

    // The permission gate of a cast, a full-screen change and a file push: the
    // receiver's mode decides between going at once, asking (an armed request
    // with its waiting page) and nothing with a reason.
    void admission_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("isPro");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("safe");
        QTest::addColumn<int>("admission");
        QTest::addColumn<bool>("waiting"); // an armed request with its waiting page
        const int cast = RequestFlow::Cast, full = RequestFlow::FullScreen, file = RequestFlow::File;
        QTest::newRow("cast, no JSON channel: go") << cast << false << 2 << false << int(RequestFlow::Go) << false;
        QTest::newRow("cast, not reported") << cast << true << -1 << false << int(RequestFlow::NotReported) << false;
        QTest::newRow("cast, disabled") << cast << true << 0 << false << int(RequestFlow::Disabled) << false;
        QTest::newRow("cast, free") << cast << true << 1 << false << int(RequestFlow::Go) << false;
        QTest::newRow("cast, ask") << cast << true << 2 << false << int(RequestFlow::Asked) << true;
        QTest::newRow("cast, ask in safe mode") << cast << true << 2 << true << int(RequestFlow::Asked) << true;
        QTest::newRow("cast, unknown mode") << cast << true << 7 << false << int(RequestFlow::Nothing) << false;
        QTest::newRow("full screen, disabled") << full << true << 0 << false << int(RequestFlow::Disabled) << false;
        QTest::newRow("full screen, free: sent, no page") << full << true << 1 << false << int(RequestFlow::Asked) << false;
        QTest::newRow("full screen, ask") << full << true << 2 << false << int(RequestFlow::Asked) << true;
        QTest::newRow("full screen, not reported") << full << true << -1 << false << int(RequestFlow::Nothing) << false;
        QTest::newRow("file, no JSON channel: go") << file << false << 0 << false << int(RequestFlow::Go) << false;
        QTest::newRow("file, free") << file << true << 1 << false << int(RequestFlow::Go) << false;
        QTest::newRow("file, ask") << file << true << 2 << false << int(RequestFlow::Asked) << true;
        QTest::newRow("file, ask in safe mode: go") << file << true << 2 << true << int(RequestFlow::Go) << false;
        QTest::newRow("file, disabled") << file << true << 0 << false << int(RequestFlow::Disabled) << false;
        QTest::newRow("file, not reported") << file << true << -1 << false << int(RequestFlow::Nothing) << false;
    }
    void admission()
    {
        QFETCH(int, type);
        QFETCH(bool, isPro);
        QFETCH(int, mode);
        QFETCH(bool, safe);
        QFETCH(int, admission);
        QFETCH(bool, waiting);
        FakePrompts prompts;
        RequestFlow flow(&prompts);
        ReceiverSession session;
        session.isPro = isPro;
        session.castAuthMode = short(mode);
        session.safeMode = safe;
        QCOMPARE(int(flow.admit(type, session)), admission);
        QCOMPARE(flow.isPending(), waiting);
        QCOMPARE(prompts.waiting, waiting);
        QCOMPARE(flow.requestTimer()->isActive(), waiting);
        if (admission == RequestFlow::Asked)
            QCOMPARE(flow.type(), type);
    }

    // The TV mirror's gate: the receiver's encoder, a preview already on
    // screen, the JSON channel, the mode and the safe mode decide between a
    // message, bringing the preview forward, asking, and a preview with its
    // touch, reconnect and mirror-control settings.
    void tvMirrorAdmission_data()
    {
        QTest::addColumn<bool>("hasPreview");
        QTest::addColumn<bool>("running");
        QTest::addColumn<int>("hardCode");
        QTest::addColumn<bool>("isPro");
        QTest::addColumn<int>("productType");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("safe");
        QTest::addColumn<int>("admission");
        QTest::addColumn<QString>("start"); // Go: toolbar/touch/reconnect/quiet
        QTest::addColumn<bool>("pending");  // a request armed (its timer runs)
        QTest::addColumn<bool>("waiting");  // with its waiting page
        const int go = RequestFlow::Go;
        const QString none;
        QTest::newRow("encoder busy") << true << false << 0 << true << 1 << 1 << false
                                      << int(RequestFlow::Busy) << none << false << false;
        QTest::newRow("encoder busy, preview on screen")
            << true << true << 0 << true << 1 << 1 << false << int(RequestFlow::Busy) << none << false << false;
        QTest::newRow("encoder busy, no preview window")
            << false << false << 0 << true << 1 << 3 << false << int(RequestFlow::Busy) << none << false << false;
        QTest::newRow("no preview window") << false << false << 1 << true << 1 << 3 << false
                                           << int(RequestFlow::Nothing) << none << false << false;
        QTest::newRow("preview on screen: forward, no request")
            << true << true << 1 << true << 1 << 3 << true << int(RequestFlow::Showing) << none << false << false;
        QTest::newRow("no JSON channel, product 0: no toolbar")
            << true << false << -1 << false << 0 << -1 << false << go << "hidden/keep/reconnect/-" << false << false;
        QTest::newRow("no JSON channel, product 1: toolbar")
            << true << false << -1 << false << 1 << -1 << false << go << "toolbar/keep/reconnect/-" << false << false;
        QTest::newRow("no JSON channel, product not known: toolbar")
            << true << false << -1 << false << -1 << -1 << false << go << "toolbar/keep/reconnect/-" << false << false;
        QTest::newRow("no JSON channel: its mode is not asked")
            << true << false << -1 << false << 2 << 0 << false << go << "toolbar/keep/reconnect/-" << false << false;
        QTest::newRow("not reported") << true << false << -1 << true << 1 << -1 << false
                                      << int(RequestFlow::NotReported) << none << false << false;
        QTest::newRow("disabled") << true << false << 1 << true << 1 << 0 << false << int(RequestFlow::Disabled) << none
                                  << false << false;
        QTest::newRow("free with touch") << true << false << 1 << true << 0 << 1 << false << go
                                         << "toolbar/on/reconnect/quiet" << false << false;
        QTest::newRow("free without touch") << true << false << -1 << true << 1 << 2 << false << go
                                            << "toolbar/off/reconnect/quiet" << false << false;
        QTest::newRow("free in safe mode: no request") << true << false << 1 << true << 1 << 1 << true << go
                                                       << "toolbar/on/reconnect/quiet" << false << false;
        QTest::newRow("ask: the answer decides") << true << false << 1 << true << 1 << 3 << false
                                                 << int(RequestFlow::Asked) << none << true << true;
        QTest::newRow("ask in safe mode: a preview without touch meanwhile")
            << true << false << 1 << true << 1 << 3 << true << go << "toolbar/off/no reconnect/-" << true << false;
        QTest::newRow("unknown mode") << true << false << 1 << true << 1 << 4 << false << int(RequestFlow::Nothing)
                                      << none << false << false;
    }
    void tvMirrorAdmission()
    {
        QFETCH(bool, hasPreview);
        QFETCH(bool, running);
        QFETCH(int, hardCode);
        QFETCH(bool, isPro);
        QFETCH(int, productType);
        QFETCH(int, mode);
        QFETCH(bool, safe);
        QFETCH(int, admission);
        QFETCH(QString, start);
        QFETCH(bool, pending);
        QFETCH(bool, waiting);
        FakePrompts prompts;
        FakePreview preview;
        preview.running = running;
        RequestFlow flow(&prompts);
        flow.setSafeMode([&] { return safe; });
        flow.setPreview([&]() -> desktop_preview_control * { return hasPreview ? &preview : nullptr; });
        ReceiverSession session;
        session.serverIp = QStringLiteral("10.0.0.9");
        session.hardCodeState = short(hardCode);
        session.isPro = isPro;
        session.productType = short(productType);
        session.tvMirrorAuthMode = short(mode);
        session.safeMode = safe;
        // Filled only with Go: the defaults must not pass for a plan.
        RequestFlow::PreviewStart plan;
        plan.toolbarHidden = true;
        plan.touch = RequestFlow::PreviewStart::TouchOn;
        plan.reconnect = false;
        plan.quietControl = true;
        const RequestFlow::PreviewStart untouched = plan;
        QCOMPARE(int(flow.admit(RequestFlow::TvMirror, session, &plan)), admission);
        if (admission == RequestFlow::Go) {
            static const char *const touches[] = {"keep", "on", "off"};
            const QString got = QStringLiteral("%1/%2/%3/%4")
                                    .arg(plan.toolbarHidden ? "hidden" : "toolbar", touches[plan.touch],
                                         plan.reconnect ? "reconnect" : "no reconnect", plan.quietControl ? "quiet" : "-");
            QCOMPARE(got, start);
        } else {
            QCOMPARE(plan.toolbarHidden, untouched.toolbarHidden);
            QCOMPARE(int(plan.touch), int(untouched.touch));
            QCOMPARE(plan.reconnect, untouched.reconnect);
            QCOMPARE(plan.quietControl, untouched.quietControl);
        }
        QCOMPARE(flow.isPending(), pending);
        QCOMPARE(flow.requestTimer()->isActive(), pending);
        QCOMPARE(prompts.waiting, waiting);
        if (pending)
            QCOMPARE(flow.type(), int(RequestFlow::TvMirror));
        // The gate only decides: the window starts and stops the preview.
        QCOMPARE(preview.running, running);
        QCOMPARE(preview.stops, 0);
    }

    // The receiver's later reports: a new TV-mirror mode (touch, or the end
    // of a running preview) and its wish to show its screen here or not.
    void previewChanges_data()
    {
        QTest::addColumn<QString>("report"); // "mode" or "control"
        QTest::addColumn<bool>("hasPreview");
        QTest::addColumn<bool>("running");
        QTest::addColumn<int>("value"); // the mode, or mirror control 0/1
        QTest::addColumn<bool>("connected");
        QTest::addColumn<int>("change");
        const QString mode = QStringLiteral("mode"), control = QStringLiteral("control");
        QTest::newRow("disabled while previewing") << mode << true << true << 0 << true << int(RequestFlow::StopDisabled);
        QTest::newRow("disabled, nothing on screen") << mode << true << false << 0 << true << int(RequestFlow::Unchanged);
        QTest::newRow("free with touch") << mode << true << true << 1 << true << int(RequestFlow::TouchOn);
        QTest::newRow("free without touch") << mode << true << true << 2 << true << int(RequestFlow::TouchOff);
        QTest::newRow("ask: touch") << mode << true << false << 3 << true << int(RequestFlow::TouchOn);
        QTest::newRow("not reported") << mode << true << true << -1 << true << int(RequestFlow::Unchanged);
        QTest::newRow("unknown mode") << mode << true << true << 9 << true << int(RequestFlow::Unchanged);
        QTest::newRow("mode, no preview window") << mode << false << false << 1 << true << int(RequestFlow::Unchanged);
        QTest::newRow("wanted: the preview takes over") << control << true << false << 1 << true << int(RequestFlow::TakeOver);
        QTest::newRow("wanted, already on screen") << control << true << true << 1 << true << int(RequestFlow::Unchanged);
        QTest::newRow("wanted, no receiver") << control << true << false << 1 << false << int(RequestFlow::Unchanged);
        QTest::newRow("withdrawn while previewing") << control << true << true << 0 << true << int(RequestFlow::StopQuietly);
        QTest::newRow("withdrawn, nothing on screen") << control << true << false << 0 << true << int(RequestFlow::Unchanged);
        QTest::newRow("withdrawn, no receiver") << control << true << true << 0 << false << int(RequestFlow::Unchanged);
        QTest::newRow("control, no preview window") << control << false << false << 1 << true << int(RequestFlow::Unchanged);
    }
    void previewChanges()
    {
        QFETCH(QString, report);
        QFETCH(bool, hasPreview);
        QFETCH(bool, running);
        QFETCH(int, value);
        QFETCH(bool, connected);
        QFETCH(int, change);
        FakePrompts prompts;
        FakePreview preview;
        preview.running = running;
        RequestFlow flow(&prompts);
        flow.setPreview([&]() -> desktop_preview_control * { return hasPreview ? &preview : nullptr; });
        ReceiverSession session;
        if (connected)
            session.serverIp = QStringLiteral("10.0.0.9");
        const bool byMode = report == QLatin1String("mode");
        if (byMode)
            session.tvMirrorAuthMode = short(value);
        else
            session.mirrorControl = value != 0;
        const RequestFlow::PreviewChange got =
            byMode ? flow.tvMirrorPermissionChanged(session) : flow.mirrorControlChanged(session);
        QCOMPARE(int(got), change);
        QCOMPARE(preview.running, running);
    }

    // The TV-mirror controller carries out an admitted start's plan and the
    // receiver's later reports on the preview it drives.
    void tvMirrorControllerApplies_data()
    {
        QTest::addColumn<int>("change"); // -1: an admitted start
        QTest::addColumn<int>("touchPlan");
        QTest::addColumn<bool>("reconnectPlan");
        QTest::addColumn<bool>("running");
        QTest::addColumn<QString>("expected"); // running/touch/reconnect/stops/touch checks/start
        const int start = -1, keep = RequestFlow::PreviewStart::KeepTouch;
        const int on = RequestFlow::PreviewStart::TouchOn, off = RequestFlow::PreviewStart::TouchOff;
        QTest::newRow("start, touch kept") << start << keep << true << false << "run/-/reconnect/0/0/10.0.0.9|10.0.0.7|1|1";
        QTest::newRow("start with touch") << start << on << true << false << "run/touch/reconnect/0/0/10.0.0.9|10.0.0.7|1|1";
        QTest::newRow("safe start: no touch, no reconnect")
            << start << off << false << false << "run/-/-/0/0/10.0.0.9|10.0.0.7|1|1";
        QTest::newRow("disabled") << int(RequestFlow::StopDisabled) << keep << true << true << "-/-/reconnect/1/0/";
        QTest::newRow("touch on") << int(RequestFlow::TouchOn) << keep << true << true << "run/touch/reconnect/0/0/";
        QTest::newRow("touch off, checked again")
            << int(RequestFlow::TouchOff) << keep << true << true << "run/-/reconnect/0/1/";
        QTest::newRow("take-over") << int(RequestFlow::TakeOver) << keep << true << false
                                   << "run/-/reconnect/0/0/10.0.0.9|10.0.0.7|0|0";
        QTest::newRow("stop quietly") << int(RequestFlow::StopQuietly) << keep << true << true << "-/-/reconnect/1/0/";
        QTest::newRow("unchanged") << int(RequestFlow::Unchanged) << keep << true << true << "run/-/reconnect/0/0/";
    }
    void tvMirrorControllerApplies()
    {
        QFETCH(int, change);
        QFETCH(int, touchPlan);
        QFETCH(bool, reconnectPlan);
        QFETCH(bool, running);
        QFETCH(QString, expected);
        FakePreview preview;
        preview.running = running;
        TvMirrorController tv;
        tv.setPreview(&preview);
        const QString ip = QStringLiteral("10.0.0.9"), local = QStringLiteral("10.0.0.7");
        if (change < 0) {
            RequestFlow::PreviewStart plan;
            plan.toolbarHidden = true;
            plan.touch = RequestFlow::PreviewStart::Touch(touchPlan);
            plan.reconnect = reconnectPlan;
            tv.startAdmitted(ip, local, true, plan);
        } else {
            tv.applyChange(RequestFlow::PreviewChange(change), ip, local);
        }
        const QString got = QStringLiteral("%1/%2/%3/%4/%5/%6")
                                .arg(preview.running ? "run" : "-", preview.touch ? "touch" : "-",
                                     preview.reconnect ? "reconnect" : "-")
                                .arg(preview.stops)
                                .arg(preview.touchChecks)
                                .arg(preview.started);
        QCOMPARE(got, expected);
        tv.setPreview(nullptr);
    }

    // A start of the TV mirror as the receiver's modes admit it: the occupied
    // encoder is told even without a preview, a running preview comes
    // forward, a mode not reported or turned off is told, an allowed one
    // starts with its touch, a business receiver without the JSON channel
    // without the toolbar, and a request waits for the receiver's answer.
    void tvMirrorStart_data()
    {
        QTest::addColumn<bool>("hasPreview");
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("isPro");
        QTest::addColumn<int>("hardCode");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("productType");
        QTest::addColumn<int>("notice");
        QTest::addColumn<QString>("expected"); // started/touch/brought forward/waiting page
        const int occupied = TvMirrorController::ScreenOccupied, none = TvMirrorController::NoNotice;
        QTest::newRow("encoder occupied") << true << false << true << 0 << 1 << 1 << occupied << "/-/0/-";
        QTest::newRow("encoder occupied, no preview") << false << false << true << 0 << 1 << 1 << occupied << "/-/0/-";
        QTest::newRow("no preview") << false << false << true << 1 << 1 << 1 << none << "/-/0/-";
        QTest::newRow("running: brought forward") << true << true << true << 1 << 1 << 1 << none << "/-/1/-";
        QTest::newRow("mode not reported")
            << true << false << true << 1 << -1 << 1 << int(TvMirrorController::ModesNotReported) << "/-/0/-";
        QTest::newRow("turned off") << true << false << true << 1 << 0 << 1 << int(TvMirrorController::FeatureDisabled)
                                    << "/-/0/-";
        QTest::newRow("free, with touch")
            << true << false << true << 1 << 1 << 1 << none << "10.0.0.9|10.0.0.7|1|0/touch/0/-";
        QTest::newRow("free, without touch") << true << false << true << 1 << 2 << 1 << none << "10.0.0.9|10.0.0.7|1|0/-/0/-";
        QTest::newRow("no JSON channel, business receiver")
            << true << false << false << 1 << -1 << int(ProductB2B) << none << "10.0.0.9|10.0.0.7|1|1/-/0/-";
        QTest::newRow("asked: the answer decides") << true << false << true << 1 << 3 << 1 << none << "/-/0/waiting";
    }
    void tvMirrorStart()
    {
        QFETCH(bool, hasPreview);
        QFETCH(bool, running);
        QFETCH(bool, isPro);
        QFETCH(int, hardCode);
        QFETCH(int, mode);
        QFETCH(int, productType);
        QFETCH(int, notice);
        QFETCH(QString, expected);
        FakePreview preview;
        preview.running = running;
        FakePrompts prompts;
        TvMirrorController tv;
        if (hasPreview)
            tv.setPreview(&preview);
        RequestFlow flow(&prompts);
        flow.setPreview([&] { return tv.preview() ? &tv : nullptr; });
        ReceiverSession session;
        session.serverIp = QStringLiteral("10.0.0.9");
        session.isWindows = true;
        session.isPro = isPro;
        session.hardCodeState = short(hardCode);
        session.tvMirrorAuthMode = short(mode);
        session.productType = short(productType);
        QCOMPARE(int(tv.start(flow, session, QStringLiteral("10.0.0.7"))), notice);
        const QString got = QStringLiteral("%1/%2/%3/%4")
                                .arg(preview.started, preview.touch ? "touch" : "-")
                                .arg(preview.shownNormal)
                                .arg(prompts.waiting ? "waiting" : "-");
        QCOMPARE(got, expected);
        tv.setPreview(nullptr);
    }

    // The preview follows the receiver's preview version, and a start the
    // receiver allowed runs only on a session's receiver.
    void tvMirrorPreviewFor_data()
    {
        QTest::addColumn<bool>("previewV2");
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("expected"); // the classic preview's start | the pushed-stream one's
        QTest::newRow("second preview version: the pushed-stream kind")
            << true << "10.0.0.9" << "|10.0.0.9|10.0.0.7|1|0";
        QTest::newRow("an older version: the classic kind") << false << "10.0.0.9" << "10.0.0.9|10.0.0.7|1|0|";
        QTest::newRow("no receiver: nothing starts") << true << "" << "|";
    }
    void tvMirrorPreviewFor()
    {
        QFETCH(bool, previewV2);
        QFETCH(QString, ip);
        QFETCH(QString, expected);
        FakePreview classic, pushed;
        TvMirrorController tv;
        ReceiverSession session;
        session.serverIp = ip;
        session.isWindows = true;
        session.isPreviewV2Version = previewV2;
        tv.choosePreview(session, &classic, &pushed);
        QCOMPARE(tv.preview(), static_cast<desktop_preview_control *>(previewV2 ? &pushed : &classic));
        tv.startOn(session, QStringLiteral("10.0.0.7"));
        QCOMPARE(classic.started + QLatin1Char('|') + pushed.started, expected);
        tv.setPreview(nullptr);
    }

    // Requests: a late yes after Cancel or the time-out starts nothing; a
    // safe-mode TV-mirror request's preview goes when it is refused or times
    // out; an accepted invitation stops a running preview before the cast.
    void requestFlow_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("granted");
        QTest::addColumn<bool>("previewAfter");
        QTest::addColumn<QStringList>("ends");
        QTest::newRow("allowed") << "allow" << 1 << false << QStringList{};
        QTest::newRow("cancel, then a late yes") << "cancel" << 0 << false << QStringList{};
        QTest::newRow("timed out, then a late yes") << "timeout" << 0 << false << QStringList{QStringLiteral("timeout")};
        QTest::newRow("safe mode refused") << "safe-refused" << 0 << false << QStringList{QStringLiteral("refused")};
        QTest::newRow("safe mode timed out") << "safe-timeout" << 0 << false << QStringList{QStringLiteral("timeout")};
        QTest::newRow("safe mode allowed: touch") << "safe-allow" << 0 << true << QStringList{};
    }
    void requestFlow()
    {
        QFETCH(QString, how);
        QFETCH(int, granted);
        QFETCH(bool, previewAfter);
        QFETCH(QStringList, ends);
        FakePrompts prompts;
        FakePreview preview;
        bool safe = how.startsWith(QLatin1String("safe"));
        RequestFlow flow(&prompts);
        flow.setSafeMode([&] { return safe; });
        flow.setPreview([&] { return &preview; });
        QSignalSpy grants(&flow, &RequestFlow::granted);
        if (safe) {
            flow.arm(RequestFlow::TvMirror);
            preview.running = true;
        } else {
            flow.begin(RequestFlow::Cast);
            QVERIFY(prompts.waiting);
        }
        QVERIFY(flow.requestTimer()->isActive());
        if (how == "cancel") {
            prompts.waiting = false;
            flow.cancelled();
            flow.allowed();
        } else if (how == "timeout" || how == "safe-timeout") {
            flow.timedOut();
            flow.allowed();
        } else if (how == "safe-refused") {
            flow.refused();
        } else {
            flow.allowed();
        }
        QCOMPARE(grants.count(), granted);
        QCOMPARE(preview.running, previewAfter);
        QCOMPARE(prompts.ends, ends);
        QVERIFY(!flow.requestTimer()->isActive());
        QVERIFY(!flow.isPending());
        if (how == "safe-allow")
            QVERIFY(preview.touch);
    }

    void invitationStopsThePreviewFirst()
    {
        FakePrompts prompts;
        FakePreview preview;
        preview.running = true;
        RequestFlow flow(&prompts);
        flow.setPreview([&] { return &preview; });
        bool previewingAtCast = true;
        flow.setCaster([&] {
            previewingAtCast = preview.running;
            return false;
        });
        flow.invited(false, false);
        QVERIFY(prompts.invitation);
        QVERIFY(flow.inviteTimer()->isActive());
        flow.inviteAccepted();
        QCOMPARE(preview.stops, 1);
        QVERIFY(!previewingAtCast);
        QVERIFY(!prompts.invitation);
        QVERIFY(!flow.inviteTimer()->isActive());
    }

    // The receiver's start request on the heartbeat: with automatic acceptance
    // it casts at once; with "Notify me" the invitation page asks and only
    // Accept casts. No way out of the page answers the receiver (it asked on
    // the heartbeat, not with an invitation). A cast or a preview under way
    // decides first.
    void receiverStart_data()
    {
        QTest::addColumn<bool>("autoAccept");
        QTest::addColumn<bool>("casting");
        QTest::addColumn<bool>("previewing");
        QTest::addColumn<QString>("then");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("casts");
        const int now = RequestFlow::StartNow, prompted = RequestFlow::StartPrompted;
        QTest::newRow("setting 1: cast at once") << true << false << false << "" << now << 0;
        QTest::newRow("setting 0: no cast before Accept") << false << false << false << "" << prompted << 0;
        QTest::newRow("setting 0: Accept casts") << false << false << false << "accept" << prompted << 1;
        QTest::newRow("setting 0: Deny sends nothing") << false << false << false << "deny" << prompted << 0;
        QTest::newRow("setting 0: the page's 10 s run out") << false << false << false << "timeout" << prompted << 0;
        QTest::newRow("setting 0: the receiver asks to stop") << false << false << false << "stop" << prompted << 0;
        QTest::newRow("setting 0: the receiver withdraws") << false << false << false << "withdraw" << prompted << 0;
        QTest::newRow("casting") << false << true << false << "" << int(RequestFlow::StartIgnored) << 0;
        QTest::newRow("casting, setting 1") << true << true << false << "" << int(RequestFlow::StartIgnored) << 0;
        QTest::newRow("previewing") << false << false << true << "" << int(RequestFlow::StartBlocked) << 0;
        QTest::newRow("previewing, setting 1") << true << false << true << "" << int(RequestFlow::StartBlocked) << 0;
    }
    void receiverStart()
    {
        QFETCH(bool, autoAccept);
        QFETCH(bool, casting);
        QFETCH(bool, previewing);
        QFETCH(QString, then);
        QFETCH(int, result);
        QFETCH(int, casts);
        InviteBench b;
        b.preview.running = previewing;
        QCOMPARE(int(b.flow.receiverAsksToCast(casting, autoAccept)), result);
        const bool prompted = result == RequestFlow::StartPrompted;
        QCOMPARE(b.prompts.invitation, prompted);
        QCOMPARE(b.flow.inviteTimer()->isActive(), prompted);
        if (prompted)
            QCOMPARE(b.flow.inviteTimer()->interval(), int(RequestFlow::InviteWaitMs));
        if (then == "accept")
            b.flow.inviteAccepted();
        else if (then == "deny")
            b.flow.inviteDenied();
        else if (then == "timeout")
            PromptTimer::advance(RequestFlow::InviteWaitMs);
        else if (then == "stop")
            b.flow.receiverStopAsked();
        else if (then == "withdraw")
            b.flow.inviteWithdrawn();
        QCOMPARE(b.casts, casts);
        QCOMPARE(b.prompts.invitation, prompted && then.isEmpty());
        PromptTimer::advance(3 * RequestFlow::InviteWaitMs);
        QCOMPARE(b.casts, casts);
        QCOMPARE(b.answers(), QList<int>{});
        QCOMPARE(b.preview.running, previewing);
        QCOMPARE(b.prompts.invitationsShown, prompted ? 1 : 0);
    }

    // A receiver that asks again and again (every heartbeat reply): one page;
    // after Deny or the page's time-out it is not asked again until a reply
    // without the request has come; an Accept leaves nothing refused.
    void receiverKeepsAsking_data()
    {
        QTest::addColumn<QString>("end");
        QTest::addColumn<bool>("refused");
        QTest::newRow("denied") << "deny" << true;
        QTest::newRow("timed out") << "timeout" << true;
        QTest::newRow("accepted") << "accept" << false;
        QTest::newRow("stopped by the receiver") << "stop" << false;
    }
    void receiverKeepsAsking()
    {
        QFETCH(QString, end);
        QFETCH(bool, refused);
        InviteBench b;
        QCOMPARE(int(b.flow.receiverAsksToCast(false, false)), int(RequestFlow::StartPrompted));
        for (int i = 0; i < 5; ++i) {
            PromptTimer::advance(500);
            QCOMPARE(int(b.flow.receiverAsksToCast(false, false)), int(RequestFlow::StartIgnored));
        }
        QCOMPARE(b.prompts.invitationsShown, 1);
        // The page's 10 s are its own: asking again does not extend them.
        PromptTimer::advance(RequestFlow::InviteWaitMs - 2500 - 1);
        QVERIFY(b.prompts.invitation);
        if (end == "deny")
            b.flow.inviteDenied();
        else if (end == "timeout")
            PromptTimer::advance(1);
        else if (end == "accept")
            b.flow.inviteAccepted();
        else
            b.flow.receiverStopAsked();
        QVERIFY(!b.prompts.invitation);
        QCOMPARE(b.flow.isReceiverStartRefused(), refused);
        const int again = refused ? RequestFlow::StartIgnored : RequestFlow::StartPrompted;
        QCOMPARE(int(b.flow.receiverAsksToCast(false, false)), again);
        if (refused) {
            QCOMPARE(int(b.flow.receiverAsksToCast(false, false)), int(RequestFlow::StartIgnored));
            QCOMPARE(b.prompts.invitationsShown, 1);
            b.flow.receiverStartLapsed();
            QCOMPARE(int(b.flow.receiverAsksToCast(false, false)), int(RequestFlow::StartPrompted));
        }
        QCOMPARE(b.prompts.invitationsShown, 2);
        QCOMPARE(b.casts, end == "accept" ? 1 : 0);
        QCOMPARE(b.answers(), QList<int>{});
    }

    // The receiver's start request and a real invitation meet on one page: the
    // invitation gets its own 10 s and its own answer, the page's end covers both.
    void invitationSharesTheReceiverStartPage_data()
    {
        QTest::addColumn<bool>("invitationFirst");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<int>("casts");
        QTest::addColumn<bool>("refused"); // the receiver's start request, afterwards
        QTest::newRow("accepted") << false << "accept" << QList<int>{1} << 1 << false;
        QTest::newRow("denied") << false << "deny" << QList<int>{0} << 0 << true;
        QTest::newRow("timed out") << false << "timeout" << QList<int>{2} << 0 << true;
        QTest::newRow("invitation withdrawn") << false << "withdraw" << QList<int>{} << 0 << false;
        QTest::newRow("stop request: the page stays for the invitation, then denied")
            << false << "stop,deny" << QList<int>{0} << 0 << false;
        QTest::newRow("invitation first, denied") << true << "deny" << QList<int>{0} << 0 << true;
        QTest::newRow("invitation first, accepted") << true << "accept" << QList<int>{1} << 1 << false;
    }
    void invitationSharesTheReceiverStartPage()
    {
        QFETCH(bool, invitationFirst);
        QFETCH(QString, end);
        QFETCH(QList<int>, answers);
        QFETCH(int, casts);
        QFETCH(bool, refused);
        InviteBench b;
        if (invitationFirst) {
            b.flow.invited(false, false);
            QCOMPARE(int(b.flow.receiverAsksToCast(false, false)), int(RequestFlow::StartIgnored));
        } else {
            QCOMPARE(int(b.flow.receiverAsksToCast(false, false)), int(RequestFlow::StartPrompted));
            PromptTimer::advance(4000);
            b.flow.invited(false, false);
        }
        QCOMPARE(b.prompts.invitationsShown, 1);
        QVERIFY(b.flow.isInvitationPending());
        // The invitation's 10 s count from its arrival.
        PromptTimer::advance(RequestFlow::InviteWaitMs - 1);
        QVERIFY(b.prompts.invitation);
        for (const QString &step : end.split(QLatin1Char(','))) {
            if (step == "accept")
                b.flow.inviteAccepted();
            else if (step == "deny")
                b.flow.inviteDenied();
            else if (step == "timeout")
                PromptTimer::advance(1);
            else if (step == "withdraw")
                b.flow.inviteWithdrawn();
            else if (step == "stop") {
                b.flow.receiverStopAsked();
                QVERIFY(b.prompts.invitation);
                QVERIFY(b.flow.inviteTimer()->isActive());
            }
        }
        QVERIFY(!b.prompts.invitation);
        QVERIFY(!b.flow.inviteTimer()->isActive());
        PromptTimer::advance(3 * RequestFlow::InviteWaitMs);
        QCOMPARE(b.answers(), answers);
        QCOMPARE(b.casts, casts);
        QCOMPARE(b.flow.isReceiverStartRefused(), refused);
    }

    // An accepted invitation whose cast waits for the desktop's screen-cast
    // dialog is answered by that dialog: open stream 1, cancelled or failed 0,
    // still open when the invitation's 10 s run out 2 (and the start is
    // withdrawn). Where no dialog asks, the allow answer goes at once.
    void invitationAnswerAwaitsTheDesktop_data()
    {
        QTest::addColumn<bool>("autoAccept");
        QTest::addColumn<bool>("desktopAsks");
        QTest::addColumn<QString>("outcome"); // ready, refused, open, withdraw
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<int>("withdrawn");
        QTest::newRow("no desktop dialog: at once") << false << false << "" << QList<int>{1} << 0;
        QTest::newRow("no desktop dialog, auto-accepted") << true << false << "" << QList<int>{1} << 0;
        QTest::newRow("stream open") << false << true << "ready" << QList<int>{1} << 0;
        QTest::newRow("cancelled or failed") << false << true << "refused" << QList<int>{0} << 0;
        QTest::newRow("still open after 10 s") << false << true << "open" << QList<int>{2} << 1;
        QTest::newRow("auto-accepted, stream open") << true << true << "ready" << QList<int>{1} << 0;
        QTest::newRow("auto-accepted, refused") << true << true << "refused" << QList<int>{0} << 0;
        QTest::newRow("auto-accepted, still open after 10 s") << true << true << "open" << QList<int>{2} << 1;
        QTest::newRow("invitation withdrawn meanwhile") << false << true << "withdraw" << QList<int>{} << 0;
    }
    void invitationAnswerAwaitsTheDesktop()
    {
        QFETCH(bool, autoAccept);
        QFETCH(bool, desktopAsks);
        QFETCH(QString, outcome);
        QFETCH(QList<int>, answers);
        QFETCH(int, withdrawn);
        InviteBench b;
        b.desktopAsks = desktopAsks;
        b.flow.invited(false, autoAccept);
        if (!autoAccept) {
            QVERIFY(b.prompts.invitation);
            PromptTimer::advance(4000);
            b.flow.inviteAccepted();
        }
        const int elapsed = autoAccept ? 0 : 4000;
        QCOMPARE(b.casts, 1);
        QVERIFY(!b.prompts.invitation);
        QCOMPARE(b.flow.isAnswerAwaitingDesktop(), desktopAsks);
        if (desktopAsks) {
            QCOMPARE(b.answers(), QList<int>{});
            PromptTimer::advance(RequestFlow::InviteWaitMs - elapsed - 1);
            QCOMPARE(b.answers(), QList<int>{});
            if (outcome == "ready")
                b.flow.desktopAnswered(true);
            else if (outcome == "refused")
                b.flow.desktopAnswered(false);
            else if (outcome == "open")
                PromptTimer::advance(1);
            else if (outcome == "withdraw")
                b.flow.inviteWithdrawn();
        }
        QCOMPARE(b.answers(), answers);
        QVERIFY(!b.flow.isAnswerAwaitingDesktop());
        QVERIFY(!b.flow.inviteTimer()->isActive());
        // A late outcome of the dialog and a late timer change nothing.
        b.flow.desktopAnswered(true);
        PromptTimer::advance(3 * RequestFlow::InviteWaitMs);
        QCOMPARE(b.answers(), answers);
        QCOMPARE(b.withdrawn, withdrawn);
        QCOMPARE(b.casts, 1);
    }

    // A cast's start, whoever asks for it (the user, a granted request, the
    // receiver, a restart): a cast that runs needs nothing, a running preview
    // blocks it and stays, a preview that is set up but stopped does not.
    void castStart_data()
    {
        QTest::addColumn<bool>("casting");
        QTest::addColumn<int>("preview"); // -1 none set up, 0 stopped, 1 running
        QTest::addColumn<int>("expected");
        QTest::newRow("no preview") << false << -1 << int(RequestFlow::CastClear);
        QTest::newRow("preview stopped") << false << 0 << int(RequestFlow::CastClear);
        QTest::newRow("preview running") << false << 1 << int(RequestFlow::PreviewRunning);
        QTest::newRow("casting") << true << -1 << int(RequestFlow::AlreadyCasting);
        QTest::newRow("casting, preview stopped") << true << 0 << int(RequestFlow::AlreadyCasting);
        QTest::newRow("casting, preview running") << true << 1 << int(RequestFlow::AlreadyCasting);
    }
    void castStart()
    {
        QFETCH(bool, casting);
        QFETCH(int, preview);
        QFETCH(int, expected);
        FakePrompts prompts;
        FakePreview fake;
        fake.running = preview == 1;
        RequestFlow flow(&prompts);
        if (preview >= 0)
            flow.setPreview([&] { return &fake; });
        QCOMPARE(int(flow.castStart(casting)), expected);
        // A decision only: the preview keeps running, nothing is asked.
        QCOMPARE(fake.running, preview == 1);
        QCOMPARE(fake.stops, 0);
        QVERIFY(!prompts.waiting);
    }

    // A start while a session's workers run stops them first: one heartbeat
    // and one channel at a time.
    void secondStartStopsTheFirstWorkers()
    {
        QTcpServer peer;
        QVERIFY(peer.listen(QHostAddress::LocalHost));
        LocalParts parts;
        parts.port = peer.serverPort();
        ConnectionController connection(&parts, nullptr);
        connection.start(QStringLiteral("10.1.1.1"), true, QStringLiteral("A"), false, QString(), false, 1);
        const QPointer<desktop_heartbeat> firstBeat = connection.heartbeat();
        const QPointer<Messenger> firstChannel = connection.messenger();
        QVERIFY(firstBeat && firstChannel);
        connection.start(QStringLiteral("10.1.1.2"), false, QStringLiteral("B"), false, QString(), false, 2);
        QVERIFY(!firstBeat);
        QTRY_VERIFY(!firstChannel); // deleted later, after its own teardown
        QVERIFY(connection.heartbeat());
        QVERIFY(connection.legacyManager());
        QVERIFY(!connection.messenger());
        QCOMPARE(connection.session().serverIp, QStringLiteral("10.1.1.2"));
        QCOMPARE(connection.session().productType, short(2));
        connection.end();
        QVERIFY(!connection.heartbeat());
        QVERIFY(!connection.legacyManager());
        QVERIFY(connection.session().serverIp.isEmpty());
    }

    // The receiving service takes pushes from the session's receiver only:
    // from the session's start, through a second start without a disconnect,
    // until the end of the teardown (what served the receiver still has it),
    // and never past the controller.
    void peerFollowsTheSession()
    {
        using Allowed = QHash<QString, int>;
        QTcpServer peer;
        QVERIFY(peer.listen(QHostAddress::LocalHost));
        LocalParts parts;
        parts.port = peer.serverPort();
        const QString a = QStringLiteral("10.1.1.1"), b = QStringLiteral("10.1.1.2");
        auto connection = std::make_unique<ConnectionController>(&parts, nullptr);
        QVERIFY(parts.allowed.isEmpty());
        connection->start(a, true, QStringLiteral("A"), false, QString(), false, 1);
        QCOMPARE(parts.allowed, (Allowed{{a, 1}}));
        connection->start(b, false, QStringLiteral("B"), false, QString(), false, 1);
        QCOMPARE(parts.allowed, (Allowed{{b, 1}}));
        Allowed atPeers;
        SessionTeardown steps;
        steps.endPeers = [&] { atPeers = parts.allowed; };
        connection->disconnectSession(steps);
        QCOMPARE(atPeers, (Allowed{{b, 1}}));
        QVERIFY(parts.allowed.isEmpty());
        QVERIFY(connection->allowedPeer().isEmpty());
        connection->disconnectSession(SessionTeardown());
        QVERIFY(parts.allowed.isEmpty());
        connection->start(a, true, QStringLiteral("A"), false, QString(), false, 1);
        QCOMPARE(connection->allowedPeer(), a);
        connection.reset();
        QVERIFY(parts.allowed.isEmpty());
    }

    // The camera link belongs to the session's receiver: a new one replaces
    // the last, it reports through the controller, the camera still has it
    // while what served the receiver ends, and it is gone after the teardown
    // or with the controller.
    void cameraLinkFollowsTheSession()
    {
        QTcpServer peer;
        QVERIFY(peer.listen(QHostAddress::LocalHost));
        LocalParts parts;
        parts.port = peer.serverPort();
        auto connection = std::make_unique<ConnectionController>(&parts, nullptr);
        connection->switchCamera(true); // no link: nothing to tell
        const QString a = QStringLiteral("10.1.1.1");
        connection->start(a, true, QStringLiteral("A"), false, QString(), false, 1);
        QVERIFY(!connection->cameraLink());
        connection->startCameraLink();
        const QPointer<CamereProMonitor> first = connection->cameraLink();
        QVERIFY(first);
        connection->startCameraLink();
        const QPointer<CamereProMonitor> second = connection->cameraLink();
        QVERIFY(!first);
        QVERIFY(second);
        QCOMPARE(parts.cameraLinksFor, (QStringList{a, a}));

        QSignalSpy support(connection.get(), &ConnectionController::cameraSupportReported);
        QSignalSpy lost(connection.get(), &ConnectionController::cameraLinkLost);
        emit second->report_camera_support_signal(true);
        emit second->report_disconnect_signal();
        QCOMPARE(support.count(), 1);
        QCOMPARE(support.at(0).at(0).toBool(), true);
        QCOMPARE(lost.count(), 1);

        bool linkAtPeers = false;
        SessionTeardown steps;
        steps.endPeers = [&] { linkAtPeers = second && connection->cameraLink() == second; };
        connection->disconnectSession(steps);
        QVERIFY(linkAtPeers);
        QVERIFY(!second);
        QVERIFY(!connection->cameraLink());

        connection->start(a, true, QStringLiteral("A"), false, QString(), false, 1);
        connection->startCameraLink();
        const QPointer<CamereProMonitor> third = connection->cameraLink();
        QVERIFY(third);
        connection.reset();
        QVERIFY(!third);
    }

    // The camera button's flow: a click for a receiver without the
    // professional edition only tells so; for one it turns the button on and,
    // after the short wait, the virtual camera takes the session's receiver
    // (or the user hears it could not); a second click turns it off. The
    // link's reports make the button usable or not, and a report of no camera
    // or a lost link stops a running camera; a teardown turns a running camera
    // off and leaves an idle one alone.
    void cameraFlow_data()
    {
        QTest::addColumn<int>("proVersion");
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("atOnce"); // how many of them before the start wait
        const QString on = QStringLiteral("camera on 10.1.1.1");
        QTest::newRow("not the professional edition: the notice only")
            << 0 << false << true << "click" << QStringList{"notice not supported"} << 1;
        QTest::newRow("another edition: the notice only")
            << 2 << false << true << "click" << QStringList{"notice not supported"} << 1;
        QTest::newRow("on: the camera takes the receiver after the wait")
            << 1 << false << true << "click" << QStringList{"look Open", on} << 1;
        QTest::newRow("on, but the camera does not open")
            << 1 << false << false << "click" << QStringList{"look Open", on, "notice open failed", "look Off"} << 1;
        QTest::newRow("off while it runs") << 1 << true << true << "click" << QStringList{"look Off"} << 1;
        QTest::newRow("a camera reported") << 1 << false << true << "support" << QStringList{"look Available"} << 1;
        QTest::newRow("no camera reported while it runs")
            << 1 << true << true << "no support" << QStringList{"look Off", "look Unavailable"} << 2;
        QTest::newRow("no camera reported while idle")
            << 1 << false << true << "no support" << QStringList{"look Unavailable"} << 1;
        QTest::newRow("link lost while it runs") << 1 << true << true << "lost" << QStringList{"camera off"} << 1;
        QTest::newRow("link lost while idle") << 1 << false << true << "lost" << QStringList{} << 0;
        QTest::newRow("teardown while it runs")
            << 1 << true << true << "stop" << QStringList{"look Off", "camera off"} << 2;
        QTest::newRow("teardown while idle") << 1 << false << true << "stop" << QStringList{} << 0;
    }
    void cameraFlow()
    {
        QFETCH(int, proVersion);
        QFETCH(bool, running);
        QFETCH(bool, opens);
        QFETCH(QString, action);
        QFETCH(QStringList, expected);
        QFETCH(int, atOnce);
        LocalParts parts;
        ConnectionController connection(&parts, nullptr);
        connection.session().serverIp = QStringLiteral("10.1.1.1");
        connection.session().proVersionValue = short(proVersion);
        QStringList events;
        FakeCamera camera(&events);
        camera.ready = running;
        camera.opens = opens;
        CameraFlow *flow = connection.camera();
        QVERIFY(flow);
        flow->setCamera(&camera);
        connect(flow, &CameraFlow::lookChanged, &camera, [&](CameraFlow::Look look) {
            events << QStringLiteral("look %1").arg(QMetaEnum::fromType<CameraFlow::Look>().valueToKey(look));
        });
        connect(flow, &CameraFlow::notSupported, &camera, [&] { events << QStringLiteral("notice not supported"); });
        connect(flow, &CameraFlow::openFailed, &camera, [&] { events << QStringLiteral("notice open failed"); });
        if (action == QLatin1String("click"))
            flow->click();
        else if (action == QLatin1String("support"))
            emit connection.cameraSupportReported(true);
        else if (action == QLatin1String("no support"))
            emit connection.cameraSupportReported(false);
        else if (action == QLatin1String("lost"))
            emit connection.cameraLinkLost();
        else
            flow->stop();
        QCOMPARE(events, expected.mid(0, atOnce));
        QTRY_COMPARE_WITH_TIMEOUT(events, expected, 5000);
        // Nothing more comes once the start wait is over.
        QTest::qWait(CameraFlow::StartDelayMs * 4);
        QCOMPARE(events, expected);
        flow->setCamera(static_cast<FakeCamera *>(nullptr));
    }

    // The camera is offered, and its link made, only where the older version
    // query reports 6.2, as every system from that one on does; older
    // systems (6.1) get neither, nor does any other answer.
    void cameraOffered_data()
    {
        QTest::addColumn<quint32>("major");
        QTest::addColumn<quint32>("minor");
        QTest::addColumn<bool>("offered");
        QTest::newRow("6.2") << 6u << 2u << true;
        QTest::newRow("6.1, an older system") << 6u << 1u << false;
        QTest::newRow("6.3") << 6u << 3u << false;
        QTest::newRow("10.0") << 10u << 0u << false;
    }
    void cameraOffered()
    {
        QFETCH(quint32, major);
        QFETCH(quint32, minor);
        QFETCH(bool, offered);
        LocalParts parts;
        parts.version = platform::OsVersion{major, minor, 9200};
        ConnectionController connection(&parts, nullptr);
        connection.session().serverIp = QStringLiteral("10.1.1.1");
        QCOMPARE(connection.cameraOffered(), offered);
        QCOMPARE(connection.startCameraLink(), offered);
        QCOMPARE(connection.cameraLink() != nullptr, offered);
        QCOMPARE(parts.cameraLinksFor, offered ? QStringList{QStringLiteral("10.1.1.1")} : QStringList());
    }

    // The receiving service restarts once, at the first confirmation that its
    // ports are free, when another program held them at start-up or the
    // service could not take them; ports freed at start-up need none. The
    // port check comes before the service starts.
    void receivingPortsRestart_data()
    {
        QTest::addColumn<bool>("held");
        QTest::addColumn<bool>("freedAtStart");
        QTest::addColumn<bool>("listening");
        QTest::addColumn<bool>("restarts");
        QTest::newRow("free, listening") << false << false << true << false;
        QTest::newRow("held by another program") << true << false << false << true;
        QTest::newRow("held, yet the service listens") << true << false << true << true;
        QTest::newRow("free, the service could not listen") << false << false << false << true;
        QTest::newRow("held, freed at start-up") << true << true << true << false;
        QTest::newRow("freed at start-up, the service could not listen") << true << true << false << true;
    }
    void receivingPortsRestart()
    {
        QFETCH(bool, held);
        QFETCH(bool, freedAtStart);
        QFETCH(bool, listening);
        QFETCH(bool, restarts);
        QStringList seen;
        ReceivingPorts ports({[&] {
                                  seen << QStringLiteral("listening");
                                  return listening;
                              },
                              [&] { seen << QStringLiteral("restart"); }});
        ports.portsChecked(held);
        if (freedAtStart)
            ports.portsFreed();
        QVERIFY(seen.isEmpty()); // the check runs before the service
        ports.startService();
        QCOMPARE(ports.isBusy(), restarts);
        QCOMPARE(ports.restartIfBusy(), restarts);
        QVERIFY(!ports.isBusy());
        QVERIFY(!ports.restartIfBusy());
        QCOMPARE(seen, restarts ? (QStringList{QStringLiteral("listening"), QStringLiteral("restart")})
                                : QStringList{QStringLiteral("listening")});
    }

    // The full screen is offered while casting to a receiver with more than
    // one screen position that is not a lite one; the restore while the
    // receiver shows the cast full screen, and then a click cancels it.
    void fullScreenOffer_data()
    {
        QTest::addColumn<int>("productType");
        QTest::addColumn<bool>("casting");
        QTest::addColumn<int>("multiScreen");
        QTest::addColumn<int>("castState");
        QTest::addColumn<int>("offer");
        QTest::addColumn<int>("click");
        const int none = CastingController::NoFullScreen, full = CastingController::OfferFullScreen,
                  restore = CastingController::OfferRestore;
        const int request = CastingController::RequestFullScreen, cancel = CastingController::CancelFullScreen;
        QTest::newRow("casting, two positions") << 1 << true << 2 << 0 << full << request;
        QTest::newRow("shown full screen") << 1 << true << 2 << 2 << restore << cancel;
        QTest::newRow("not casting") << 1 << false << 2 << 2 << none << cancel;
        QTest::newRow("one position") << 1 << true << 1 << 2 << none << cancel;
        QTest::newRow("positions not reported") << 1 << true << -1 << -1 << none << request;
        QTest::newRow("lite receiver") << 2 << true << 2 << 2 << none << cancel;
        QTest::newRow("business receiver") << 0 << true << 3 << 1 << full << request;
    }
    void fullScreenOffer()
    {
        QFETCH(int, productType);
        QFETCH(bool, casting);
        QFETCH(int, multiScreen);
        QFETCH(int, castState);
        QFETCH(int, offer);
        QFETCH(int, click);
        NoReceiver receiver;
        QVERIFY(receiver.listening);
        CastingController controller(10, true);
        receiver.aim(controller);
        if (casting)
            QVERIFY(NoReceiver::startCast(controller));
        ReceiverSession session;
        session.productType = short(productType);
        session.multiScreen = short(multiScreen);
        session.castState = short(castState);
        QCOMPARE(int(controller.fullScreenOffer(session)), offer);
        QCOMPARE(int(CastingController::fullScreenClick(session)), click);
        controller.end();
        QCOMPARE(int(controller.fullScreenOffer(session)), int(CastingController::NoFullScreen));
    }

    // A click on pause: a lite receiver refuses it, cast or not; else, while
    // a cast runs, it resumes when paused or a pause is on its way and pauses
    // otherwise. The hot key does the same only while the casting bar shows,
    // and for a lite receiver nothing at all.
    void pauseClick_data()
    {
        QTest::addColumn<int>("productType");
        QTest::addColumn<bool>("casting");
        QTest::addColumn<bool>("paused");
        QTest::addColumn<bool>("barShown");
        QTest::addColumn<int>("click");
        QTest::addColumn<int>("key");
        const int nothing = CastingController::NoPauseAction, pause = CastingController::PauseCast,
                  resume = CastingController::ResumeCast, refuse = CastingController::PauseNotSupported;
        QTest::newRow("casting") << 1 << true << false << true << pause << pause;
        QTest::newRow("pause on its way") << 1 << true << true << true << resume << resume;
        QTest::newRow("not casting") << 1 << false << false << true << nothing << nothing;
        QTest::newRow("casting bar hidden") << 1 << true << false << false << pause << nothing;
        QTest::newRow("lite receiver casting") << 2 << true << false << true << refuse << nothing;
        QTest::newRow("lite receiver paused") << 2 << true << true << true << refuse << nothing;
        QTest::newRow("lite receiver, no cast") << 2 << false << false << false << refuse << nothing;
        QTest::newRow("business receiver paused") << 0 << true << true << true << resume << resume;
        QTest::newRow("product not reported") << -1 << true << false << true << pause << pause;
        QTest::newRow("second feature version") << 3 << true << false << true << pause << pause;
    }
    void pauseClick()
    {
        QFETCH(int, productType);
        QFETCH(bool, casting);
        QFETCH(bool, paused);
        QFETCH(bool, barShown);
        QFETCH(int, click);
        QFETCH(int, key);
        NoReceiver receiver;
        QVERIFY(receiver.listening);
        CastingController controller(10, true);
        receiver.aim(controller);
        if (casting)
            QVERIFY(NoReceiver::startCast(controller));
        // Far off: the pause is on its way for the whole row.
        if (paused)
            controller.pauseLater(3600 * 1000);
        ReceiverSession session;
        session.productType = short(productType);
        QCOMPARE(int(controller.pauseClick(session)), click);
        QCOMPARE(int(controller.pauseKey(session, barShown)), key);
        // The end of the cast leaves nothing to pause or resume.
        controller.end();
        const int refuse = CastingController::PauseNotSupported, nothing = CastingController::NoPauseAction;
        QCOMPARE(int(controller.pauseClick(session)), click == refuse ? refuse : nothing);
        QCOMPARE(int(controller.pauseKey(session, barShown)), nothing);
    }

    // The extended screen: not from a test build, not to a business
    // receiver, and only where the system can add a screen. The choice of
    // source needs it, and a receiver with the TV mirror of a full product.
    void extendScreenOffered_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<int>("productType");
        QTest::addColumn<bool>("query");
        QTest::addColumn<quint32>("build");
        QTest::addColumn<bool>("offered");
        QTest::addColumn<bool>("tvMirror");
        QTest::addColumn<bool>("sourceChoice");
        QTest::newRow("consumer receiver") << "7.6.415" << 1 << true << 15063u << true << true << true;
        QTest::newRow("product not reported") << "7.6.415" << -1 << true << 19045u << true << true << true;
        QTest::newRow("business receiver") << "7.6.415" << 0 << true << 19045u << false << true << false;
        QTest::newRow("a test build") << "7.6.415T" << 1 << true << 19045u << false << true << false;
        QTest::newRow("an older system") << "7.6.415" << 1 << true << 15062u << false << true << false;
        QTest::newRow("no version query") << "7.6.415" << 1 << false << 19045u << false << true << false;
        QTest::newRow("no TV mirror: no source choice") << "7.6.415" << 1 << true << 19045u << true << false << false;
        QTest::newRow("lite receiver: no source choice") << "7.6.415" << 2 << true << 19045u << true << true << false;
        QTest::newRow("second feature version: no source choice")
            << "7.6.415" << 3 << true << 19045u << true << true << false;
    }
    void extendScreenOffered()
    {
        QFETCH(QString, version);
        QFETCH(int, productType);
        QFETCH(bool, query);
        QFETCH(quint32, build);
        QFETCH(bool, offered);
        QFETCH(bool, tvMirror);
        QFETCH(bool, sourceChoice);
        platform::updateBackends([&](platform::Backends &b) {
            b.osVersion = [=](platform::OsVersion *v) {
                v->major = 10;
                v->build = build;
                return query;
            };
        });
        LocalParts parts;
        ConnectionController connection(&parts, nullptr);
        connection.session().productType = short(productType);
        connection.session().tvMirrorEnabled = tvMirror;
        const bool got = connection.extendScreenOffered(version);
        const bool gotChoice = connection.sourceChoiceOffered(version);
        platform::updateBackends([&](platform::Backends &b) { b.osVersion = {}; });
        QCOMPARE(got, offered);
        QCOMPARE(gotChoice, sourceChoice);
    }

    // The session goes down in its order, with its workers: the download's
    // state still has the channel, every worker is gone before the window's
    // own values and the start command are cleared, and before what served
    // the receiver goes. A disconnect with no session only resets.
    void teardownOrder_data()
    {
        QTest::addColumn<int>("kind"); // 0 no session, 1 JSON channel, 2 legacy keep-alive
        QTest::addColumn<QString>("seen");
        const QString none = QStringLiteral("cast:- download:- preview:- devices:- series:- reset:- peers:-");
        QTest::newRow("JSON channel")
            << 1 << "cast:hc download:hc preview:hc devices:hc series:hc reset:- peers:-";
        QTest::newRow("legacy keep-alive")
            << 2 << "cast:hl download:hl preview:hl devices:hl series:hl reset:- peers:-";
        QTest::newRow("no session: only resets") << 0 << none;
    }
    void teardownOrder()
    {
        QFETCH(int, kind);
        QFETCH(QString, seen);
        QTcpServer peer;
        QVERIFY(peer.listen(QHostAddress::LocalHost));
        LocalParts parts;
        parts.port = peer.serverPort();
        ConnectionController connection(&parts, nullptr);
        QVERIFY(connection.classifyStartArgument(QStringLiteral("10.1.1.1")));
        QVERIFY(connection.classifyStartArgument(QStringLiteral("shareScreen")));
        if (kind > 0)
            connection.start(QStringLiteral("10.1.1.1"), kind == 1, QStringLiteral("A"), false, QString(), false, 1);
        const QPointer<desktop_heartbeat> beat = connection.heartbeat();
        const QPointer<desktop_connect_manager_old> legacy = connection.legacyManager();
        // Each step notes the workers it meets: h heartbeat, c channel, l legacy.
        QStringList got;
        bool commandAtReset = false;
        const auto note = [&](const char *step) {
            return [&, step] {
                QString workers;
                if (connection.heartbeat())
                    workers += QLatin1Char('h');
                if (connection.messenger())
                    workers += QLatin1Char('c');
                if (connection.legacyManager())
                    workers += QLatin1Char('l');
                got << QStringLiteral("%1:%2").arg(QLatin1String(step), workers.isEmpty() ? QStringLiteral("-") : workers);
            };
        };
        SessionTeardown steps;
        steps.stopCast = note("cast");
        steps.pauseDownload = note("download");
        steps.stopPreview = note("preview");
        steps.showDevices = note("devices");
        steps.endCastSeries = note("series");
        steps.resetSession = [&] {
            note("reset")();
            commandAtReset = connection.startCommand().ipGiven;
        };
        steps.endPeers = [&] {
            note("peers")();
            // The values and the start command are cleared by now.
            QVERIFY(connection.session().serverIp.isEmpty());
            QVERIFY(!connection.startCommand().ipGiven);
            QCOMPARE(connection.startCommand().pendingCommand, 0);
        };
        connection.disconnectSession(steps);
        QCOMPARE(got.join(QLatin1Char(' ')), seen);
        // The window's values go first, the start command after them.
        QVERIFY(commandAtReset);
        QVERIFY(!beat);
        QVERIFY(!legacy);
        QVERIFY(!connection.heartbeat() && !connection.messenger() && !connection.legacyManager());
    }

    // A start command waits for its receiver: it runs once, the delay after
    // the connection, when it still waits for that receiver then. The extended
    // screen waits for a PC that offers it; another receiver, a disconnect or
    // a command already taken meanwhile run nothing.
    void pendingCommand_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("connected");
        QTest::addColumn<bool>("extend");
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<int>("due"); // the command run, 0 none
        const QString ip = QStringLiteral("10.1.1.1"), other = QStringLiteral("10.1.1.2");
        QTest::newRow("share the screen") << "sharescreen" << ip << false << QString() << 1;
        QTest::newRow("TV mirror") << "TVMirror" << ip << false << QString() << 2;
        QTest::newRow("extended screen offered") << "shareextendscreen" << ip << true << QString() << 3;
        QTest::newRow("extended screen not offered") << "shareextendscreen" << ip << false << QString() << 0;
        QTest::newRow("share an application") << "shareapp" << ip << false << QString() << 4;
        QTest::newRow("share a file") << "sharefile" << ip << false << QString() << 5;
        QTest::newRow("BYOM camera") << "byomactivation" << ip << false << QString() << 6;
        QTest::newRow("no command") << "shortcut" << ip << false << QString() << 0;
        QTest::newRow("another receiver") << "sharescreen" << other << false << QString() << 0;
        QTest::newRow("a disconnect meanwhile") << "sharescreen" << ip << false << "disconnect" << 0;
        QTest::newRow("a disconnect and the same command again")
            << "sharescreen" << ip << false << "disconnect, again" << 0;
        QTest::newRow("another receiver connected meanwhile") << "sharescreen" << ip << false << "other" << 0;
        QTest::newRow("armed twice: runs once") << "sharescreen" << ip << false << "arm" << 1;
    }
    void pendingCommand()
    {
        QFETCH(QString, word);
        QFETCH(QString, connected);
        QFETCH(bool, extend);
        QFETCH(QString, meanwhile);
        QFETCH(int, due);
        constexpr int DelayMs = 300;
        QTcpServer peer;
        QVERIFY(peer.listen(QHostAddress::LocalHost));
        LocalParts parts;
        parts.port = peer.serverPort();
        ConnectionController connection(&parts, nullptr);
        const QString ip = QStringLiteral("10.1.1.1");
        QVERIFY(connection.classifyStartArgument(ip));
        QVERIFY(connection.classifyStartArgument(word));
        connection.start(connected, true, QStringLiteral("A"), false, QString(), false, 1);
        QList<int> ran;
        QElapsedTimer clock;
        qint64 firstAt = -1;
        connect(&connection, &ConnectionController::pendingCommandDue, this, [&](int command) {
            ran << command;
            if (firstAt < 0)
                firstAt = clock.elapsed();
        });
        clock.start();
        connection.armPendingCommand(connected, extend, DelayMs);
        if (meanwhile.startsWith(QLatin1String("disconnect"))) {
            connection.disconnectSession(SessionTeardown());
            if (meanwhile.endsWith(QLatin1String("again"))) {
                // The next start command for the same receiver, connected at once:
                // it waits its own delay, the first arming is void.
                QVERIFY(connection.classifyStartArgument(ip));
                QVERIFY(connection.classifyStartArgument(word));
                connection.start(ip, true, QStringLiteral("A"), false, QString(), false, 1);
            }
        } else if (meanwhile == QLatin1String("other")) {
            connection.start(QStringLiteral("10.1.1.2"), true, QStringLiteral("B"), false, QString(), false, 1);
        } else if (meanwhile == QLatin1String("arm")) {
            connection.armPendingCommand(connected, extend, DelayMs);
        }
        QTest::qWait(DelayMs + 400);
        QCOMPARE(ran, due ? QList<int>{due} : QList<int>{});
        if (due) {
            QVERIFY2(firstAt >= DelayMs, qPrintable(QString::number(firstAt)));
            QCOMPARE(connection.startCommand().pendingCommand, 0);
            // The address and the flags stay until the disconnect.
            QVERIFY(connection.startCommand().ipGiven);
        }
    }

    // A start command's connect belongs to that command: a disconnect
    // meanwhile withdraws it, and a second start (which begins with a
    // disconnect) connects once, at its own time, not at the first's.
    void commandConnect_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<int>("connects");
        QTest::newRow("one start") << QString() << 1;
        QTest::newRow("a disconnect meanwhile") << "disconnect" << 0;
        QTest::newRow("a disconnect and a new command") << "disconnect, command" << 0;
        QTest::newRow("a second start meanwhile") << "second start" << 1;
    }
    void commandConnect()
    {
        QFETCH(QString, meanwhile);
        QFETCH(int, connects);
        constexpr int DelayMs = 200;
        constexpr int SecondDelayMs = 700;
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        ConnectServerHelper::Endpoints endpoints;
        endpoints.commandPort = closed.serverPort();
        closed.close(); // the helper's queries find nobody and end at once
        ConnectServerHelper helper;
        helper.setEndpoints(endpoints);
        QSignalSpy dialled(&helper, &ConnectServerHelper::connecttingSignal);
        LocalParts parts;
        ConnectionController connection(&parts, &helper);
        QVERIFY(connection.classifyStartArgument(QStringLiteral("127.0.0.2")));
        connection.connectByCommandLater(DelayMs);
        if (meanwhile.startsWith(QLatin1String("disconnect"))) {
            connection.disconnectSession(SessionTeardown());
            // A command that came without its own connect.
            if (meanwhile.endsWith(QLatin1String("command")))
                QVERIFY(connection.classifyStartArgument(QStringLiteral("127.0.0.3")));
        } else if (meanwhile == QLatin1String("second start")) {
            connection.disconnectSession(SessionTeardown());
            QVERIFY(connection.classifyStartArgument(QStringLiteral("127.0.0.3")));
            connection.connectByCommandLater(SecondDelayMs);
        }
        QTest::qWait(DelayMs + 200);
        if (meanwhile == QLatin1String("second start")) {
            QCOMPARE(dialled.count(), 0);
            QTest::qWait(SecondDelayMs - DelayMs);
        }
        QCOMPARE(dialled.count(), connects);
        QVERIFY(helper.waitForIdle(10000));
    }

    // Heartbeat misses disconnect unless they are tolerated (casting or
    // reconnecting); a lost channel while connecting is a time-out.
    void heartbeatMisses_data()
    {
        QTest::addColumn<bool>("tolerated");
        QTest::addColumn<int>("layout");
        QTest::addColumn<QList<int>>("posted");
        QTest::newRow("tolerated") << true << 3 << QList<int>{};
        QTest::newRow("connected") << false << 3 << QList<int>{4};
        QTest::newRow("connecting") << false << 1 << QList<int>{2};
    }
    void heartbeatMisses()
    {
        QFETCH(bool, tolerated);
        QFETCH(int, layout);
        QFETCH(QList<int>, posted);
        QTcpServer peer; // the receiver's channel: it accepts and stays silent
        QVERIFY(peer.listen(QHostAddress::LocalHost));
        LocalParts parts;
        parts.port = peer.serverPort();
        ConnectionController connection(&parts, nullptr);
        connection.start(QStringLiteral("10.1.1.1"), true, QStringLiteral("A"), false, QString(), false, 1);
        QVERIFY(connection.messenger());
        const int limit = connection.messenger()->missLimit();
        // The session is connecting (1) until its receiver answers (3).
        QVERIFY(connection.isConnecting());
        if (layout == 3)
            connection.dealCMD(short(MessengerCmdCode::ReplyClientInfo));
        QCOMPARE(connection.isConnecting(), layout == 1);
        connection.setMissesTolerated([&] { return tolerated; });
        QList<int> codes;
        connect(&connection, &ConnectionController::status, this, [&](int code) { codes << code; });
        connect(&connection, &ConnectionController::sessionClosed, this, [&](int code) { codes << code; });
        connection.dealCMD(short(MessengerCmdCode::HeartbeatMissed));
        QCOMPARE(codes, posted);
        if (tolerated) {
            // Tolerated misses raise the channel's own limit by five.
            QVERIFY(connection.messenger());
            QCOMPARE(connection.messenger()->missLimit(), limit + 5);
        } else {
            // The others end the session: the connection has taken it down.
            QVERIFY(!connection.messenger());
            QVERIFY(!connection.heartbeat());
            QVERIFY(connection.session().serverIp.isEmpty());
            QVERIFY(connection.allowedPeer().isEmpty());
        }
    }

    // A session that ends on its own (its channel lost or failed, a time-out
    // while connecting) runs the whole teardown in the connection, with the
    // steps set for it, before it says so; nothing of it goes out as a code
    // for the window to tear down.
    void lostSessionTearsItselfDown_data()
    {
        QTest::addColumn<short>("report");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<int>("closed");
        QTest::newRow("receiver disconnects") << short(MessengerCmdCode::DisconnectClient) << true << 4;
        QTest::newRow("channel failed") << short(MessengerCmdCode::ConnectFailed) << true << 4;
        QTest::newRow("failed while connecting") << short(MessengerCmdCode::ConnectFailed) << false << 2;
    }
    void lostSessionTearsItselfDown()
    {
        QFETCH(short, report);
        QFETCH(bool, connected);
        QFETCH(int, closed);
        QTcpServer peer;
        QVERIFY(peer.listen(QHostAddress::LocalHost));
        LocalParts parts;
        parts.port = peer.serverPort();
        ConnectionController connection(&parts, nullptr);
        QStringList ran;
        SessionTeardown steps;
        steps.stopCast = [&] { ran << QStringLiteral("stopCast"); };
        steps.pauseDownload = [&] { ran << QStringLiteral("pauseDownload"); };
        steps.stopPreview = [&] { ran << QStringLiteral("stopPreview"); };
        steps.showDevices = [&] { ran << QStringLiteral("showDevices"); };
        steps.endCastSeries = [&] { ran << QStringLiteral("endCastSeries"); };
        steps.resetSession = [&] {
            // The channel is gone by now.
            ran << (connection.messenger() ? QStringLiteral("resetSession, channel open") : QStringLiteral("resetSession"));
        };
        steps.endPeers = [&] { ran << QStringLiteral("endPeers"); };
        connection.setTeardown(steps);
        connection.start(QStringLiteral("10.1.1.1"), true, QStringLiteral("A"), false, QString(), false, 1);
        QCOMPARE(connection.allowedPeer(), QStringLiteral("10.1.1.1"));
        if (connected)
            connection.dealCMD(short(MessengerCmdCode::ReplyClientInfo));
        QList<int> codes;
        QStringList ranWhenSaid;
        connect(&connection, &ConnectionController::status, this, [&](int code) { codes << code; });
        connect(&connection, &ConnectionController::sessionClosed, this, [&](int code) {
            codes << -code;
            ranWhenSaid = ran;
        });
        connection.dealCMD(report);
        const QStringList order{QStringLiteral("stopCast"),      QStringLiteral("pauseDownload"),
                                QStringLiteral("stopPreview"),   QStringLiteral("showDevices"),
                                QStringLiteral("endCastSeries"), QStringLiteral("resetSession"),
                                QStringLiteral("endPeers")};
        QCOMPARE(ran, order);
        QCOMPARE(ranWhenSaid, order);
        QCOMPARE(codes, QList<int>{-closed});
        QVERIFY(!connection.messenger());
        QVERIFY(connection.allowedPeer().isEmpty());
    }

    // The network watch: three readings without an address make it unusable.
    void networkWatch()
    {
        LocalParts parts;
        ConnectionController connection(&parts, nullptr);
        QList<int> codes;
        connect(&connection, &ConnectionController::status, this, [&](int code) { codes << code; });
        connect(&connection, &ConnectionController::sessionClosed, this, [&](int code) { codes << code; });
        connection.checkNetwork();
        QVERIFY(connection.networkOk());
        parts.ip.clear();
        connection.checkNetwork();
        connection.checkNetwork();
        QVERIFY(codes.isEmpty());
        connection.checkNetwork();
        QCOMPARE(codes, QList<int>{13});
        QVERIFY(!connection.networkOk());
        parts.ip = QStringLiteral("10.0.0.8");
        connection.checkNetwork();
        QCOMPARE(codes, (QList<int>{13, 14}));
    }
};

QTEST_MAIN(TstSessionControllers)
#include "tst_session_controllers.moc"
