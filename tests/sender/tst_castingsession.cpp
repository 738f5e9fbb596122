// A whole casting session against the receiver simulator: the control connection,
// both SETUPs, the OPTIONS keep-alive, SET_PARAMETER, TEARDOWN, the frame stream and
// every status code the session reports.

#include "fakeenvironment.h"
#include "lan/netnsthread.h"
#include "lan/testlan.h"
#include "receiver_sim/receiversim.h"
#include "sender/desktop_rtsp.h"
#include "sender/frameheader.h"
#include "sender/isessionaudio.h"
#include "shell/socketporttool.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

using namespace receiversim;

namespace {
const int kFps = 20;

// Records what the session does with the audio seam.
struct AudioLog
{
    QAtomicInt created{0}, started{0}, stopped{0}, paused{0}, resumed{0}, dataPort{0};
};

class FakeAudio : public ISessionAudio
{
public:
    explicit FakeAudio(AudioLog *log) : m_log(log) {}
    void startRecorder() override { m_log->started.ref(); }
    void stopRecorder() override { m_log->stopped.ref(); }
    void pauseEncoder() override { m_log->paused.ref(); }
    void resumeEncoder() override { m_log->resumed.ref(); }

private:
    AudioLog *m_log;
};

void writeSetting(const char *file, const QString &key, const QVariant &value)
{
    QSettings s(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QLatin1Char('/')
                    + QLatin1String(file),
                QSettings::IniFormat);
    if (value.isValid())
        s.setValue(key, value);
    else
        s.remove(key);
}

// A simulator in a thread of its own (the session's sockets block), on 127.0.0.1
// with free ports written into the port table, or inside a receiver host of a test LAN
// on the receivers' fixed ports.
class Receiver
{
public:
    ~Receiver()
    {
        if (!sim)
            return;
        sim->stop();
        if (lanThread) {
            lanThread->deleteInThread(sim);
        } else {
            QMetaObject::invokeMethod(sim, [s = sim] { delete s; }, Qt::BlockingQueuedConnection);
            thread.quit();
            thread.wait();
        }
    }

    bool startLoopback()
    {
        thread.start();
        sim = new ReceiverSim;
        sim->moveToThread(&thread);
        sim->setPorts(SimPorts::ephemeral());
        configure();
        if (!sim->start(QHostAddress::LocalHost))
            return false;
        address = "127.0.0.1";
        const SimPorts p = sim->boundPorts();
        socketPortTool::getInstance()->resetPorts();
        const QJsonObject table{{"hasChanged", true},
                                {"ports", QJsonObject{{"51040", p.session}, {"51030", p.frames}}}};
        socketPortTool::getInstance()->pausePortJson(QJsonDocument(table).toJson());
        return true;
    }

    bool startInLan(testlan::TestLan *lan)
    {
        lanThread.reset(new testlan::NetnsThread(lan->receiver(0).netns));
        if (!lanThread->startAndWait())
            return false;
        sim = new ReceiverSim;
        sim->moveToThread(lanThread.get());
        configure();
        if (!sim->start(QHostAddress::AnyIPv4))
            return false;
        address = lan->receiver(0).address.toString().toLatin1();
        socketPortTool::getInstance()->resetPorts();
        return true;
    }

    QVector<SimEvent> packets() const { return sim->recorder()->events(Channel::Frames, "packet"); }

    ReceiverSim *sim = nullptr;
    QByteArray address;

private:
    void configure()
    {
        sim->setCastingParams(320, 240, kFps, 1);
        sim->setSafeFrameDescrambler([](QByteArray &payload) {
            unscrambleFrameHead(reinterpret_cast<unsigned char *>(payload.data()), payload.size());
        });
    }

    QThread thread;
    std::unique_ptr<testlan::NetnsThread> lanThread;
};

int packetType(const SimEvent &e) { return e.fields.value("type").toInt(); }
} // namespace

class tst_CastingSession : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void wholeSession_data();
    void wholeSession();
    void statusCodes_data();
    void statusCodes();
    void noSetupReplies();
    void safeMode();
    void windowFollowing();
    void keyFrameOnRequest();
    void optionsReply_data();
    void optionsReply();
    void optionsAnswered_data();
    void optionsAnswered();

private:
    QTemporaryDir m_workDir;
    std::unique_ptr<desktop_rtsp> makeSession(Receiver &r, FakeEnvironment *env, platform::WindowHandle target,
                                              bool safeMode = false, AudioLog *audio = nullptr);
};

void tst_CastingSession::initTestCase()
{
    // Files the test leaves in its working folder stay away from other tests.
    QVERIFY(m_workDir.isValid());
    QVERIFY(QDir::setCurrent(m_workDir.path()));
    QStandardPaths::setTestModeEnabled(true);
}

void tst_CastingSession::init()
{
    writeSetting("Palvento.ini", "AspectRatio", QVariant());
    writeSetting("Palvento.ini", "client_name", QStringLiteral("Test PC"));
    writeSetting("settings.ini", "extend_screen_enable", 0);
    writeSetting("settings.ini", "HardwareEncode", 0);
    QSettings(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/Vornix.ini"), QSettings::IniFormat).setValue("/Video/fps", kFps);
}

std::unique_ptr<desktop_rtsp> tst_CastingSession::makeSession(Receiver &r, FakeEnvironment *env,
                                                              platform::WindowHandle target, bool safeMode,
                                                              AudioLog *audio)
{
    auto session = std::make_unique<desktop_rtsp>(r.address, target, false, safeMode);
    session->setPipelineEnvironment(env);
    if (audio) {
        SessionComponentFactory f;
        f.createAudio = [audio](const QString &, int port) -> ISessionAudio * {
            audio->created.ref();
            audio->dataPort.storeRelease(port);
            return new FakeAudio(audio);
        };
        session->setComponentFactory(f);
    }
    return session;
}

void tst_CastingSession::wholeSession_data()
{
    QTest::addColumn<bool>("lan");
    QTest::newRow("loopback") << false;
    QTest::newRow("test LAN") << true;
}

void tst_CastingSession::wholeSession()
{
    QFETCH(bool, lan);
    std::unique_ptr<testlan::TestLan> testLan;
    Receiver r;
    if (lan) {
        TESTLAN_CREATE_OR_SKIP(created, 1);
        testLan = std::move(created);
        QVERIFY(r.startInLan(testLan.get()));
    } else {
        QVERIFY(r.startLoopback());
    }
    std::unique_ptr<testlan::NetnsScope> inPc;
    if (lan)
        inPc.reset(new testlan::NetnsScope(testLan->pc().netns));

    // The desktop is larger than the box the receiver dictates in its SETUP reply, so
    // the picture size shows that the reply was read.
    FakeEnvironment env(QSize(480, 360));
    AudioLog audio;
    auto session = makeSession(r, &env, FakeEnvironment::Desktop, false, &audio);
    QSignalSpy status(session.get(), &desktop_rtsp::notifyStatus);
    session->startRTSP();
    inPc.reset(); // the session's threads keep the pc host

    SimRecorder *rec = r.sim->recorder();
    QVERIFY(rec->waitFor(Channel::Session, "setup-audio", 1, 10000));

    // Video SETUP: the request line, headers and the property-list keys.
    const SimEvent video = rec->last(Channel::Session, "setup-video");
    QCOMPARE(video.fields.value("CSeq").toString(), QStringLiteral("0"));
    QCOMPARE(video.fields.value("AspectRatio").toString(), QStringLiteral("0"));
    QCOMPARE(video.fields.value("User-Agent").toString(), QStringLiteral("Vornix (Vornix 1.0)"));
    QVERIFY(video.data.startsWith("SETUP rtsp://" + r.address + " RTSP/1.0\r\n"));
    const QVariantMap vs = video.fields.value("stream").toMap();
    QCOMPARE(vs.value("type").toLongLong(), 110);
    QCOMPARE(vs.value("windowStream").toBool(), true);
    QCOMPARE(vs.value("showKeyboardMenu").toBool(), true);
    QCOMPARE(vs.value("allkeyboard").toBool(), true);
    QVERIFY(!vs.contains("extend_screen"));
    QCOMPARE(vs.value("machine_name").toByteArray(), QByteArray("Test PC"));
    QVERIFY(vs.contains("machine_ip"));
    QVERIFY(!vs.value("machine_mac_address").toByteArray().isEmpty());

    const SimEvent audioSetup = rec->last(Channel::Session, "setup-audio");
    QCOMPARE(audioSetup.fields.value("CSeq").toString(), QStringLiteral("1"));
    const QVariantMap as = audioSetup.fields.value("stream").toMap();
    QCOMPARE(as.value("type").toLongLong(), 96);
    QCOMPARE(as.value("audioFormat").toLongLong(), 16777216);

    // The audio sender got the data port from the reply and runs.
    QTRY_COMPARE_WITH_TIMEOUT(audio.started.loadAcquire(), 1, 5000);
    QCOMPARE(audio.dataPort.loadAcquire(), int(r.sim->boundPorts().audioData));

    // First frame: success, once.
    QTRY_VERIFY_WITH_TIMEOUT(status.contains(QVariantList{0}), 10000);

    // Frames arrive at about the configured rate and decode.
    QVERIFY(rec->waitFor(Channel::Frames, "packet", 5, 10000));
    const int before = r.sim->framePackets(STREAM_TYPE_FRAME);
    QElapsedTimer clock;
    clock.start();
    QTest::qWait(3000);
    const int frames = r.sim->framePackets(STREAM_TYPE_FRAME) - before;
    const double rate = frames * 1000.0 / clock.elapsed();
    QVERIFY2(rate > kFps * 0.4 && rate < kFps * 1.3, qPrintable(QString::number(rate)));
    QVERIFY(r.sim->videoFramesDecoded() > 10);
    QCOMPARE(r.sim->videoFrameSize(), QSize(320, 240));
    QCOMPARE(env.encoderInits().first().width, 480);
    QCOMPARE(env.encoderInits().first().maxWidth, 320);
    QCOMPARE(env.encoderInits().first().maxHeight, 240);

    const QVector<SimEvent> packets = r.packets();
    QCOMPARE(packetType(packets.first()), int(STREAM_TYPE_CONFIG));
    QCOMPARE(packetType(packets.at(1)), int(STREAM_TYPE_FRAME));
    QCOMPARE(r.sim->framePackets(STREAM_TYPE_CONFIG), 1);

    // OPTIONS about once a second, answered, with the presentation headers.
    const QVector<SimEvent> options = rec->events(Channel::Session, "options");
    QVERIFY2(options.size() >= 2 && options.size() <= 8, qPrintable(QString::number(options.size())));
    QCOMPARE(options.first().fields.value("CSeq").toString(), QStringLiteral("2"));
    QCOMPARE(options.last().fields.value("PPTSlideShow").toString(), QStringLiteral("0"));
    QCOMPARE(options.last().fields.value("WindowSharePause").toString(), QStringLiteral("0"));

    // A changed "AspectRatio" setting gives exactly one SET_PARAMETER.
    writeSetting("Palvento.ini", "AspectRatio", 2);
    QVERIFY(rec->waitFor(Channel::Session, "set-parameter", 1, 5000));
    QTest::qWait(300);
    QCOMPARE(rec->count(Channel::Session, "set-parameter"), 1);
    QCOMPARE(rec->last(Channel::Session, "set-parameter").fields.value("AspectRatio").toString(), QStringLiteral("2"));

    // Pause stops the frames and pauses audio; resume brings both back.
    session->pauseMirror();
    QVERIFY(session->isMirrorPaused());
    QCOMPARE(audio.paused.loadAcquire(), 1);
    QTest::qWait(300);
    const int pausedAt = r.sim->framePackets();
    QTest::qWait(500);
    QCOMPARE(r.sim->framePackets(), pausedAt);
    session->resumeMirror();
    QVERIFY(!session->isMirrorPaused());
    QVERIFY(rec->waitUntil([&] { return r.sim->framePackets() > pausedAt + 2; }, 5000));

    // Stop: TEARDOWN with the video property list, audio stopped, no error status.
    session->stopRTSP();
    QVERIFY(rec->waitFor(Channel::Session, "teardown", 1, 5000));
    const QVariantMap body = rec->last(Channel::Session, "teardown").fields.value("body").toMap();
    QCOMPARE(body.value("streams").toList().value(0).toMap().value("type").toLongLong(), 110);
    QCOMPARE(audio.stopped.loadAcquire(), 1);
    QCoreApplication::processEvents();
    QCOMPARE(status.count(), 1);
    QVERIFY(!session->isRunning());
}

void tst_CastingSession::statusCodes_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("teardown");
    QTest::addColumn<bool>("success");
    QTest::newRow("control connection refused") << "refuse-session" << 256 << false << false;
    QTest::newRow("frame port refused") << "refuse-frames" << 260 << false << false;
    QTest::newRow("stream dropped mid-session") << "drop-frames" << 259 << false << true;
    // Every reply of the receiver comes late, and the stream drops 200 bytes in: past the
    // first frame's codec configuration (some 160 bytes with its header), inside its picture.
    // The configuration decides that the first frame went out; the session's first look
    // at its pipeline, after the late audio SETUP reply, sees the frame and the error.
    QTest::newRow("stream dropped while replies come late") << "drop-frames-late-replies" << 259 << false << true;
    QTest::newRow("control connection lost") << "drop-session" << 259 << false << true;
    QTest::newRow("cast window closed") << "close-window" << -261 << true << true;
    QTest::newRow("encoder does not open") << "encoder-init" << 259 << false << false;
    QTest::newRow("encoder fails mid-session") << "encoder-encode" << 259 << false << true;
}

void tst_CastingSession::statusCodes()
{
    QFETCH(QString, fault);
    QFETCH(int, code);
    QFETCH(bool, teardown);
    QFETCH(bool, success);

    Receiver r;
    QVERIFY(r.startLoopback());
    FakeEnvironment env;
    const platform::WindowHandle window = 0x5000001;
    env.addWindow(window, QSize(160, 120));
    platform::WindowHandle target = FakeEnvironment::Desktop;
    if (fault == "refuse-session")
        r.sim->setFault(Channel::Session, Fault::RefuseConnections);
    else if (fault == "refuse-frames")
        r.sim->setFault(Channel::Frames, Fault::RefuseConnections);
    else if (fault == "drop-frames")
        r.sim->setFault(Channel::Frames, Fault::CloseMidStream, 20000);
    else if (fault == "drop-frames-late-replies") {
        r.sim->setFault(Channel::Session, Fault::SplitReplies, 600);
        r.sim->setFault(Channel::Frames, Fault::CloseMidStream, 200);
    }
    else if (fault == "close-window")
        target = window;
    else if (fault == "encoder-init")
        env.setEncoderFault(true, -1);
    else if (fault == "encoder-encode")
        env.setEncoderFault(false, 10);

    auto session = makeSession(r, &env, target);
    QSignalSpy status(session.get(), &desktop_rtsp::notifyStatus);
    session->startRTSP();
    if (fault == "close-window" || fault == "drop-session") {
        QTRY_VERIFY_WITH_TIMEOUT(status.contains(QVariantList{0}), 10000);
        if (fault == "close-window")
            env.closeWindow(window);
        else
            r.sim->setFault(Channel::Session, Fault::CloseMidStream, 0);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!status.isEmpty() && status.last().at(0).toInt() != 0, 15000);
    QCOMPARE(status.last().at(0).toInt(), code);
    // Nothing reports success on a failure before the first frame.
    QCOMPARE(status.contains(QVariantList{0}), success);
    // The session ends by itself after an error.
    QTRY_VERIFY_WITH_TIMEOUT(!session->isRunning(), 5000);
    // Its pipeline is gone, the frames it sent stay counted. Not for a stream dropped
    // inside the first picture: whether that picture's last chunk left before the
    // receiver's close came back is the scheduler's choice, not the session's.
    if (fault != "drop-frames-late-replies")
        QCOMPARE(session->framesSent() > 0, success);
    // The session's TEARDOWN is written before it ends; the simulator's thread records
    // it when it has read it, which on a busy machine can be later.
    if (teardown)
        QVERIFY(r.sim->recorder()->waitFor(Channel::Session, "teardown", 1, 5000));
    QCOMPARE(r.sim->recorder()->count(Channel::Session, "teardown") > 0, teardown);
    session->stopRTSP(); // returns at once on an ended session
    QCOMPARE(status.count(), success ? 2 : 1);
}

void tst_CastingSession::noSetupReplies()
{
    // A receiver that reads the SETUPs and never answers: defaults, no audio, the
    // cursor drawn into the frames, and frames still flow.
    Receiver r;
    QVERIFY(r.startLoopback());
    r.sim->setFault(Channel::Session, Fault::Silence);
    FakeEnvironment env;
    AudioLog audio;
    auto session = makeSession(r, &env, FakeEnvironment::Desktop, false, &audio);
    QSignalSpy status(session.get(), &desktop_rtsp::notifyStatus);
    session->startRTSP();
    QTRY_VERIFY_WITH_TIMEOUT(status.contains(QVariantList{0}), 15000);
    QVERIFY(r.sim->recorder()->waitUntil([&] { return r.sim->videoFramesDecoded() > 2; }, 5000));
    QCOMPARE(audio.created.loadAcquire(), 0);
    session->stopRTSP();
}

void tst_CastingSession::safeMode()
{
    Receiver r;
    QVERIFY(r.startLoopback());
    FakeEnvironment env;
    auto session = makeSession(r, &env, FakeEnvironment::Desktop, true);
    session->startRTSP();
    QVERIFY(r.sim->recorder()->waitUntil([&] { return r.sim->framePackets(STREAM_TYPE_SAFE_FRAME) >= 5; }, 10000));
    session->stopRTSP();
    QCOMPARE(r.sim->framePackets(STREAM_TYPE_FRAME), 0);
    QCOMPARE(r.sim->framePackets(STREAM_TYPE_CONFIG), 1);
    QCOMPARE(packetType(r.packets().first()), int(STREAM_TYPE_CONFIG));
    // The receiver undoes the scrambling and decodes.
    QVERIFY(r.sim->videoFramesDecoded() >= 3);
}

void tst_CastingSession::windowFollowing()
{
    Receiver r;
    QVERIFY(r.startLoopback());
    FakeEnvironment env;
    const platform::WindowHandle window = 0x5000002;
    env.addWindow(window, QSize(256, 192));
    auto session = makeSession(r, &env, window);
    session->startRTSP();
    SimRecorder *rec = r.sim->recorder();
    QVERIFY(rec->waitUntil([&] { return r.sim->videoFramesDecoded() > 2; }, 10000));
    QCOMPARE(r.sim->videoFrameSize(), QSize(256, 192));

    const auto pauseHeader = [&] {
        return rec->last(Channel::Session, "options").fields.value("WindowSharePause").toString();
    };
    QTRY_COMPARE_WITH_TIMEOUT(pauseHeader(), QStringLiteral("0"), 3000);

    // Minimised: no frames, and the keep-alive says the share is paused.
    env.setShown(window, false);
    QVERIFY(rec->waitUntil([&] { return pauseHeader() == QLatin1String("1"); }, 5000));
    const int hiddenAt = r.sim->framePackets();
    QTest::qWait(1000); // well under the 60 passes after which a hidden window is captured again
    QVERIFY(r.sim->framePackets() <= hiddenAt + 1);

    // Restored: frames again.
    env.setShown(window, true);
    QVERIFY(rec->waitUntil([&] { return r.sim->framePackets() > hiddenAt + 3; }, 5000));
    QVERIFY(rec->waitUntil([&] { return pauseHeader() == QLatin1String("0"); }, 5000));
    session->stopRTSP();
}

void tst_CastingSession::keyFrameOnRequest()
{
    Receiver r;
    QVERIFY(r.startLoopback());
    FakeEnvironment env;
    auto session = makeSession(r, &env, FakeEnvironment::Desktop);
    session->startRTSP();
    SimRecorder *rec = r.sim->recorder();
    QVERIFY(rec->waitUntil([&] { return r.sim->framePackets(STREAM_TYPE_FRAME) > 3; }, 10000));
    QCOMPARE(r.sim->framePackets(STREAM_TYPE_CONFIG), 1);
    r.sim->requestIdrOnce();
    QVERIFY(rec->waitUntil([&] { return r.sim->framePackets(STREAM_TYPE_CONFIG) == 2; }, 5000));
    QTest::qWait(500);
    session->stopRTSP();
    // Exactly one configuration before the key frame that followed the request.
    QCOMPARE(r.sim->framePackets(STREAM_TYPE_CONFIG), 2);
    const QVector<SimEvent> packets = r.packets();
    int second = -1;
    for (int i = 1; i < packets.size(); ++i) {
        if (packetType(packets.at(i)) == STREAM_TYPE_CONFIG)
            second = i;
    }
    QVERIFY(second > 0 && second + 1 < packets.size());
    QCOMPARE(packetType(packets.at(second + 1)), int(STREAM_TYPE_FRAME));
}

void tst_CastingSession::optionsReply_data()
{
    // The SETUP reply dictates a 320 x 240 box at 20 fps; OPTIONS replies bring new values.
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QList<int>>("handedOver"); // box, rate, bit rate of the rebuild; empty: none
    QTest::addColumn<bool>("keyFramesRepeat");
    QTest::newRow("feature bit 0 clear hands nothing over")
        << QByteArray(R"({"casting_win_width":160,"casting_win_height":120,"Framerate":10,"feature":0,"bitrate":300000})")
        << QList<int>() << false;
    QTest::newRow("Framerate 0 becomes 20")
        << QByteArray(R"({"casting_win_width":160,"casting_win_height":120,"Framerate":0,"feature":1})")
        << QList<int>{160, 120, 20, 0} << false;
    QTest::newRow("bit rate")
        << QByteArray(R"({"casting_win_width":160,"casting_win_height":120,"Framerate":10,"feature":1,"bitrate":300000})")
        << QList<int>{160, 120, 10, 300000} << false;
    QTest::newRow("numbers as text")
        << QByteArray(R"({"casting_win_width":"160","casting_win_height":"120","Framerate":"10","feature":"1"})")
        << QList<int>{160, 120, 10, 0} << false;
    QTest::newRow("a key missing hands nothing over")
        << QByteArray(R"({"casting_win_width":160,"casting_win_height":120,"feature":1})") << QList<int>() << false;
    QTest::newRow("key-frame interval")
        << QByteArray(R"({"casting_win_width":320,"casting_win_height":240,"Framerate":20,"feature":1,"i-interval":1000})")
        << QList<int>() << true;
}

void tst_CastingSession::optionsReply()
{
    QFETCH(QByteArray, body);
    QFETCH(QList<int>, handedOver);
    QFETCH(bool, keyFramesRepeat);
    Receiver r;
    QVERIFY(r.startLoopback());
    FakeEnvironment env(QSize(480, 360));
    auto session = makeSession(r, &env, FakeEnvironment::Desktop);
    session->startRTSP();
    SimRecorder *rec = r.sim->recorder();
    QVERIFY(rec->waitUntil([&] { return r.sim->videoFramesDecoded() > 2; }, 15000));
    // The replies change only once the first encoder has sent its configuration:
    // an encoder replaced before its first frame never sends one.
    const int optionsBefore = rec->count(Channel::Session, "options");
    r.sim->setOptionsReplyBody(body);
    // Several OPTIONS exchanges later.
    QVERIFY(rec->waitUntil([&] { return rec->count(Channel::Session, "options") >= optionsBefore + 4; }, 20000));
    // The rebuild happens on the capture thread, some time after the reply, and its
    // configuration reaches the receiver with the next frame after that.
    if (!handedOver.isEmpty()) {
        QVERIFY(rec->waitUntil([&] { return env.encoderInits().size() >= 2; }, 15000));
        QVERIFY(rec->waitUntil([&] { return r.sim->framePackets(STREAM_TYPE_CONFIG) >= 2; }, 15000));
    }
    QTest::qWait(500);
    const QList<EncoderInit> inits = env.encoderInits();
    const int configs = r.sim->framePackets(STREAM_TYPE_CONFIG);
    session->stopRTSP();
    QVERIFY(!inits.isEmpty());
    QCOMPARE(QList<int>({inits.first().maxWidth, inits.first().maxHeight, inits.first().fps}),
             QList<int>({320, 240, kFps}));
    if (handedOver.isEmpty()) {
        QCOMPARE(inits.size(), 1);
    } else {
        QCOMPARE(inits.size(), 2); // one rebuild: later replies repeat the same values
        const EncoderInit &i = inits.last();
        QCOMPARE(QList<int>({i.maxWidth, i.maxHeight, i.fps, i.bitrate}), handedOver);
    }
    if (keyFramesRepeat)
        QVERIFY2(configs >= 3, qPrintable(QString::number(configs)));
    else
        QCOMPARE(configs, inits.size());
}

void tst_CastingSession::optionsAnswered_data()
{
    QTest::addColumn<bool>("silent");
    QTest::addColumn<bool>("teardown");
    // An empty reply still answers: the keep-alive counts no failure, so TEARDOWN goes out.
    QTest::newRow("Content-Length: 0") << false << true;
    QTest::newRow("no answer") << true << false;
}

void tst_CastingSession::optionsAnswered()
{
    QFETCH(bool, silent);
    QFETCH(bool, teardown);
    Receiver r;
    QVERIFY(r.startLoopback());
    if (silent)
        r.sim->setFault(Channel::Session, Fault::Silence);
    else
        r.sim->setOptionsReplyBody(QByteArray());
    FakeEnvironment env;
    auto session = makeSession(r, &env, FakeEnvironment::Desktop);
    session->startRTSP();
    SimRecorder *rec = r.sim->recorder();
    // Four failures in a row end the hope of a TEARDOWN being read; wait for more.
    QVERIFY(rec->waitUntil([&] { return rec->count(Channel::Session, "options") >= 6; }, 30000));
    session->stopRTSP();
    QTest::qWait(300);
    QCOMPARE(rec->count(Channel::Session, "teardown") > 0, teardown);
}

QTEST_GUILESS_MAIN(tst_CastingSession)
#include "tst_castingsession.moc"
