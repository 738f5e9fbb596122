// The frame pipeline on its own against the simulator's frame port.

#include "fakeenvironment.h"
#include "platform/sharedmem/sharedsegment.h"
#include "platform/folders/runtimedir.h"
#include "sender/securedesktopreader.h"
#include "receiver_sim/receiversim.h"
#include "sender/capture/choosegrabber.h"
#include "sender/desktop_namager.h"
#include "sender/recordingframesink.h"
#include "shell/socketporttool.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QStandardPaths>
#include <QtTest>

#include <cstring>
#include <functional>

using namespace receiversim;

// Makes the two enums usable as values in a QVariant, which the QTest columns of these types need.
Q_DECLARE_METATYPE(CaptureBackend)
Q_DECLARE_METATYPE(FakeEnvironment::Portal)

class tst_FramePipeline : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls the first two once around the whole run, and init and cleanup around each data
    // row. Each row therefore gets a fresh simulator and the base settings.
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void captureRate_data();
    void captureRate();
    void slowReader();
    void hardwareEncoderPaths_data();
    void hardwareEncoderPaths();
    void height1824UsesSoftware();
    void equalParametersDoNotRebuild();
    void keyFrameInterval_data();
    void keyFrameInterval();
    void firstDuplicationPictureFromPlainCapture();
    void failedCaptureFallsBackToPlain();
    void slideShowStandsIn();
    void secureDesktopPictures_data();
    void secureDesktopPictures();
    void backendChoice_data();
    void backendChoice();
    void duplicationOutput_data();
    void duplicationOutput();
    void portalGrabber_data();
    void portalGrabber();
    void portalPipeline_data();
    void portalPipeline();
    void streamIntoASink_data();
    void streamIntoASink();
    void sinkFailures_data();
    void sinkFailures();
    void streamLostInFirstPicture();
    void changesWhilePausedArrive();
    void pictureAfterSecureDesktopIsWhole();

private:
    // Writes one key into the settings.ini of the local data folder. The frame rate lives in
    // another file, Vornix.ini, which the tests write directly.
    void writeSetting(const QString &key, const QVariant &value);
    // Centre colours of the pictures the receiver decoded since the test began.
    QList<QRgb> centres() const { return m_centres; }
    // Waits until a picture at fromIndex or later has a matching centre colour; false when the
    // time runs out. Passing the list's current size as fromIndex leaves out what arrived before.
    bool waitForCentre(const std::function<bool(QRgb)> &match, int fromIndex, int timeoutMs);

    // Becomes the working folder, so files written under a relative name end up here.
    QTemporaryDir m_workDir;
    QTemporaryDir m_shmDir;
    // The simulator lives in this thread, so it goes on reading and decoding while the test's own
    // thread is blocked, as in stopMirror.
    QThread m_thread;
    ReceiverSim *m_sim = nullptr;
    // Filled and read in the test's thread alone, so it needs no lock. It grows only while that
    // thread runs its event loop.
    QList<QRgb> m_centres;
    int m_run = 0; // one per test: a new simulator may reuse the old one's address
};

namespace {
// The limits leave a wide margin because lossy encoding shifts colours. A middle grey such as 0x80
// matches none of the three.
bool isRed(QRgb c) { return qRed(c) > 180 && qBlue(c) < 80 && qGreen(c) < 80; }
bool isBlue(QRgb c) { return qBlue(c) > 180 && qRed(c) < 80 && qGreen(c) < 80; }
bool isGreen(QRgb c) { return qGreen(c) > 180 && qRed(c) < 80 && qBlue(c) < 80; }
} // namespace

void tst_FramePipeline::initTestCase()
{
    // Files the test leaves in its working folder stay away from other tests.
    QVERIFY(m_workDir.isValid());
    QVERIFY(QDir::setCurrent(m_workDir.path()));
    QVERIFY(m_shmDir.isValid());
    // The override holds for the whole process, so it has to be in place before a segment is
    // created and is taken back in cleanupTestCase.
    platform::setRuntimeDirOverride(m_shmDir.path());
    // Sends the standard paths to Qt's test folders, so the settings of the user running the test
    // stay untouched. It must come before the first path is asked for.
    QStandardPaths::setTestModeEnabled(true);
    QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
    m_thread.start();
}

void tst_FramePipeline::cleanupTestCase()
{
    // The thread's event loop has to end and the thread be joined before the QThread member is
    // destroyed.
    m_thread.quit();
    m_thread.wait();
    platform::setRuntimeDirOverride(QString());
}

void tst_FramePipeline::init()
{
    // Settings stay on disk from one test to the next, so each test starts again from software
    // encoding, no extended screen and 20 fps. A test that needs other values writes them before
    // it makes its pipeline.
    writeSetting("HardwareEncode", 0);
    writeSetting("extend_screen_enable", 0);
    QSettings(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/Vornix.ini"), QSettings::IniFormat).setValue("/Video/fps", 20);
    m_centres.clear();
    m_sim = new ReceiverSim;
    m_sim->moveToThread(&m_thread);
    // Takes ports the system hands out, so the tests do not collide with a receiver or another run
    // on the same machine.
    m_sim->setPorts(SimPorts::ephemeral());
    // With this object as context the lambda is queued to the test's thread. Each connection keeps
    // its own run number: a picture of run 3 that is delivered after init has moved on to 4 is
    // dropped instead of landing in the cleared list.
    connect(m_sim, &ReceiverSim::pictureDecoded, this, [this, run = ++m_run](const QImage &picture) {
        if (run != m_run)
            return; // still queued from an earlier test's simulator
        m_centres.append(picture.pixel(picture.width() / 2, picture.height() / 2));
    });
    QVERIFY(m_sim->start(QHostAddress::LocalHost));
    // Maps 51030 to the frame port the simulator really got. That port is known only after start,
    // so the table cannot be built earlier.
    const QJsonObject table{{"hasChanged", true}, {"ports", QJsonObject{{"51030", m_sim->boundPorts().frames}}}};
    socketPortTool::getInstance()->pausePortJson(QJsonDocument(table).toJson());
}

void tst_FramePipeline::cleanup()
{
    m_sim->stop();
    // The simulator is deleted in the thread it lives in. The call blocks, so the next init cannot
    // begin while the old one still exists. It would deadlock if the simulator lived in the
    // calling thread. The pointer is captured by value because m_sim is cleared next.
    QMetaObject::invokeMethod(m_sim, [s = m_sim] { delete s; }, Qt::BlockingQueuedConnection);
    m_sim = nullptr;
}

void tst_FramePipeline::writeSetting(const QString &key, const QVariant &value)
{
    // The temporary QSettings object writes its changes out when it is destroyed at the end of the
    // statement, so a pipeline made afterwards finds the value in the file.
    QSettings(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + "/settings.ini",
              QSettings::IniFormat)
        .setValue(key, value);
}

bool tst_FramePipeline::waitForCentre(const std::function<bool(QRgb)> &match, int fromIndex, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    for (;;) {
        // Looks before it checks the clock, so pictures that came in during the last wait still
        // count. With a timeout of 0 it looks at what is there, and at most once more after 20 ms.
        for (int i = fromIndex; i < m_centres.size(); ++i) {
            if (match(m_centres.at(i)))
                return true;
        }
        if (t.elapsed() > timeoutMs)
            return false;
        // qWait runs the event loop, which is what delivers the queued pictures. A plain sleep
        // here would leave the list as it is.
        QTest::qWait(20);
    }
}

void tst_FramePipeline::captureRate_data()
{
    // An invalid QVariant stands for a key that is not in the file at all.
    QTest::addColumn<QVariant>("setting");
    QTest::addColumn<int>("fps");
    QTest::newRow("absent") << QVariant() << 25;
    // Zero and negative rates fall back to the default of 25 instead of being raised to the lowest
    // rate of 1. Too high rates are cut to 60.
    QTest::newRow("zero") << QVariant(0) << 25;
    QTest::newRow("negative") << QVariant(-3) << 25;
    QTest::newRow("set") << QVariant(12) << 12;
    QTest::newRow("lowest") << QVariant(1) << 1;
    QTest::newRow("highest") << QVariant(60) << 60;
    QTest::newRow("above the highest") << QVariant(61) << 60;
    QTest::newRow("far above") << QVariant(100000) << 60;
}

void tst_FramePipeline::captureRate()
{
    QFETCH(QVariant, setting);
    QFETCH(int, fps);
    {
        // The inner block destroys this object, and so writes the file, before the pipeline is
        // made.
        QSettings ini(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/Vornix.ini"), QSettings::IniFormat);
        if (setting.isValid())
            ini.setValue("/Video/fps", setting);
        else
            ini.remove("/Video/fps");
    }
    // A file of that name in the working folder (wherever the user started the
    // program) is not the application's and is not read.
    QSettings(QStringLiteral("Vornix.ini"), QSettings::IniFormat).setValue("/Video/fps", 7);
    FakeEnvironment env;
    // The rate is there right after construction; the pipeline is not started. The period is a
    // whole number of milliseconds, cut down: 12 fps gives 83 and 60 fps gives 16.
    desktop_namager pipeline(QStringLiteral("127.0.0.1"), &env);
    QCOMPARE(pipeline.fps(), fps);
    QCOMPARE(pipeline.frameRatePeriodMs(), 1000 / fps);
}

void tst_FramePipeline::slowReader()
{
    // A receiver that reads 600 bytes every 50 ms: the pipeline slows down to its pace
    // instead of piling frames up in memory, and still stops promptly.
    QSettings(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/Vornix.ini"), QSettings::IniFormat).setValue("/Video/fps", 30);
    // At 600 bytes per 50 ms the receiver takes about 12000 bytes a second, some 48000 during the
    // four seconds below. The fault is set before the pipeline connects.
    m_sim->setFault(Channel::Frames, Fault::SlowReading, 600);
    FakeEnvironment env(QSize(640, 480));
    desktop_namager pipeline(QStringLiteral("127.0.0.1"), &env);
    pipeline.setTargetWindow(FakeEnvironment::Desktop);
    pipeline.startMirror();
    QTest::qWait(4000);
    // Being slow is no failure: the pipeline must not give up on a receiver that still reads.
    QCOMPARE(pipeline.error(), 0);
    QVERIFY(pipeline.firstFrameSent());
    // Never more than a little beyond one chunk waits in the socket's own buffer.
    QVERIFY2(pipeline.maxPendingWrite() <= 64 * 1024 + desktop_namager::ChunkSize,
             qPrintable(QString::number(pipeline.maxPendingWrite())));
    // Far fewer pictures were captured than 4 s at 30 fps would give: the writes pace it.
    qInfo("grabs %d, max pending %lld", env.grabs(), pipeline.maxPendingWrite());
    // Unhindered, 4 s at 30 fps would give about 120 grabs.
    QVERIFY2(env.grabs() < 100, qPrintable(QString::number(env.grabs())));
    QElapsedTimer t;
    t.start();
    // The simulator is still reading slowly here, so the stop is measured while writes are held
    // up. Clearing the fault first would measure nothing.
    pipeline.stopMirror();
    QVERIFY2(t.elapsed() < 5000, qPrintable(QString::number(t.elapsed())));
    m_sim->clearFaults();
    // With the fault gone the simulator reads what was already sent. At least one whole picture
    // must come out of it, though the pipeline has stopped.
    QVERIFY(m_sim->recorder()->waitUntil([&] { return m_sim->videoFramesDecoded() >= 1; }, 10000));
}

void tst_FramePipeline::hardwareEncoderPaths_data()
{
    QTest::addColumn<int>("setting");
    QTest::addColumn<int>("script");
    QTest::addColumn<int>("hardwareMade");
    QTest::addColumn<bool>("hardwareEncodes");
    QTest::addColumn<bool>("softwareUsed");
    QTest::newRow("hardware works") << 1 << int(HardwareScript::Works) << 1 << true << false;
    // The encoder object is made once, but as its Init fails it encodes nothing and software takes
    // over from the start.
    QTest::newRow("hardware Init fails") << 1 << int(HardwareScript::FailsInit) << 1 << false << true;
    // After a failed Encode the pipeline never tries the hardware again.
    QTest::newRow("hardware Encode fails") << 1 << int(HardwareScript::FailsEncode) << 1 << true << true;
    // With the setting off, hardware is not even created, though it would work.
    QTest::newRow("setting off") << 0 << int(HardwareScript::Works) << 0 << false << true;
    QTest::newRow("no hardware") << 1 << int(HardwareScript::Absent) << 0 << false << true;
}

void tst_FramePipeline::hardwareEncoderPaths()
{
    QFETCH(int, setting);
    QFETCH(int, script);
    QFETCH(int, hardwareMade);
    QFETCH(bool, hardwareEncodes);
    QFETCH(bool, softwareUsed);
    writeSetting("HardwareEncode", setting);
    FakeEnvironment env;
    env.setHardwareEncoder(HardwareScript(script), 3);
    desktop_namager pipeline(QStringLiteral("127.0.0.1"), &env);
    pipeline.startMirror();
    // Eight decoded pictures leave room for a switch of encoder in mid-stream and show that the
    // receiver could follow it.
    QVERIFY(m_sim->recorder()->waitUntil([&] { return m_sim->videoFramesDecoded() >= 8; }, 15000));
    pipeline.stopMirror();
    QCOMPARE(pipeline.error(), 0);
    QCOMPARE(env.hardwareEncodersMade(), hardwareMade);
    QCOMPARE(env.hardwareEncodes() > 0, hardwareEncodes);
    // Set by one Init without hardware, wherever it stands in the list.
    bool software = false;
    for (const EncoderInit &i : env.encoderInits())
        software = software || !i.hardware;
    QCOMPARE(software, softwareUsed);
    // Every switch of encoder started the stream over with its configuration.
    QVERIFY(m_sim->framePackets(STREAM_TYPE_CONFIG) >= (script == int(HardwareScript::FailsEncode) ? 2 : 1));
}

void tst_FramePipeline::height1824UsesSoftware()
{
    // The setting is on and the hardware encoder would work, so the height of 1824 alone has to
    // bring the pipeline to software.
    writeSetting("HardwareEncode", 1);
    FakeEnvironment env(QSize(320, 1824));
    env.setHardwareEncoder(HardwareScript::Works);
    desktop_namager pipeline(QStringLiteral("127.0.0.1"), &env);
    pipeline.startMirror();
    QVERIFY(m_sim->recorder()->waitUntil([&] { return m_sim->videoFramesDecoded() >= 3; }, 15000));
    pipeline.stopMirror();
    QCOMPARE(env.hardwareEncodersMade(), 0);
    QVERIFY(!env.encoderInits().isEmpty());
    // The height must reach the software encoder unchanged, neither scaled nor cut.
    QCOMPARE(env.encoderInits().first().height, 1824);
}

void tst_FramePipeline::equalParametersDoNotRebuild()
{
    FakeEnvironment env;
    desktop_namager pipeline(QStringLiteral("127.0.0.1"), &env);
    // Width, height, rate and bitrate. Set before the start, they are part of the first encoder
    // and cause no rebuild of their own.
    pipeline.updateCastingParams(640, 360, 20, 0);
    pipeline.startMirror();
    QVERIFY(m_sim->recorder()->waitUntil([&] { return m_sim->videoFramesDecoded() >= 3; }, 15000));
    // Counts taken before the calls, because the start itself has already made an encoder and sent
    // a configuration.
    const int inits = env.encoderInits().size();
    const int configs = m_sim->framePackets(STREAM_TYPE_CONFIG);
    pipeline.updateCastingParams(640, 360, 20, 0);  // the same
    // One value that is not positive makes the pipeline ignore the whole call, the valid height
    // and rate included.
    pipeline.updateCastingParams(0, 360, 20, 0);    // not positive
    pipeline.updateCastingParams(640, 360, -1, 0);
    const int frames = m_sim->framePackets(STREAM_TYPE_FRAME);
    // Six more frame packets give the pipeline time to act on the three calls. Comparing the
    // counts at once would pass even if a rebuild were still to come.
    QVERIFY(m_sim->recorder()->waitUntil([&] { return m_sim->framePackets(STREAM_TYPE_FRAME) >= frames + 6; }, 10000));
    QCOMPARE(env.encoderInits().size(), inits);
    QCOMPARE(m_sim->framePackets(STREAM_TYPE_CONFIG), configs);
    // A real change rebuilds once, with the new box and rate.
    pipeline.updateCastingParams(160, 120, 10, 300000);
    // The rebuild happens while the pipeline runs, not inside the call, so the count is polled.
    QTRY_COMPARE_WITH_TIMEOUT(env.encoderInits().size(), inits + 1, 10000);
    const EncoderInit last = env.encoderInits().last();
    QCOMPARE(QList<int>({last.maxWidth, last.maxHeight, last.fps, last.bitrate}), QList<int>({160, 120, 10, 300000}));
    QTRY_COMPARE_WITH_TIMEOUT(m_sim->videoFrameSize(), QSize(160, 120), 10000);
    pipeline.stopMirror();
}

void tst_FramePipeline::keyFrameInterval_data()
{
    QTest::addColumn<int>("interval");
    // Each key frame is led by its configuration, so the number of configuration packets tells how
    // often key frames came.
    QTest::addColumn<bool>("repeats");
    QTest::newRow("1000 ms") << 1000 << true;
    QTest::newRow("below 1000 ms is not used") << 500 << false;
    QTest::newRow("none") << 0 << false;
}

void tst_FramePipeline::keyFrameInterval()
{
    QFETCH(int, interval);
    QFETCH(bool, repeats);
    FakeEnvironment env;
    desktop_namager pipeline(QStringLiteral("127.0.0.1"), &env);
    pipeline.setIdrInterval(interval);
    pipeline.startMirror();
    // The start has to be over before the 3.5 s begin, or a slow start would leave too few
    // intervals.
    QVERIFY(m_sim->recorder()->waitUntil([&] { return m_sim->framePackets(STREAM_TYPE_FRAME) >= 2; }, 15000));
    QTest::qWait(3500);
    pipeline.stopMirror();
    // With 1000 ms there is the first configuration and about three more in 3.5 s. The range of 3
    // to 6 allows for slow or uneven machines. Without repeats exactly the first one remains.
    const int configs = m_sim->framePackets(STREAM_TYPE_CONFIG);
    if (repeats)
        QVERIFY2(configs >= 3 && configs <= 6, qPrintable(QString::number(configs)));
    else
        QCOMPARE(configs, 1);
}

void tst_FramePipeline::firstDuplicationPictureFromPlainCapture()
{
    // Change-driven capture has no picture of a still screen: the first picture after
    // a rebuild is one plain capture, the rest come from change-driven capture.
    FakeEnvironment env;
    env.setDuplication(true);
    desktop_namager pipeline(QStringLiteral("127.0.0.1"), &env);
    pipeline.startMirror();
    // The two ways of capture paint different colours here: blue comes from change-driven capture,
    // red from plain capture.
    QVERIFY(waitForCentre(isBlue, 0, 15000));
    pipeline.stopMirror();
    QVERIFY(!m_centres.isEmpty());
    QVERIFY2(isRed(m_centres.first()), qPrintable(QString::number(m_centres.first(), 16)));
    const QList<CaptureBackend> kinds = env.grabbersMade();
    QVERIFY(kinds.size() >= 2);
    // The grabbers are listed in the order they were made: change-driven capture is chosen first,
    // and plain capture is made only to fill in its missing first picture.
    QCOMPARE(kinds.at(0), CaptureBackend::ChangeDriven);
    QCOMPARE(kinds.at(1), CaptureBackend::ScreenCopy);
    QCOMPARE(kinds.count(CaptureBackend::ScreenCopy), 1); // once, not for every picture
    // Filling in for the first picture is not a failure and must not turn later pipelines to plain
    // capture.
    QVERIFY(!env.captureFailedBefore());
}

void tst_FramePipeline::failedCaptureFallsBackToPlain()
{
    FakeEnvironment env;
    // The second argument makes the change-driven grabber fail, so red, the colour of plain
    // capture, is what the receiver has to see.
    env.setDuplication(true, true);
    desktop_namager pipeline(QStringLiteral("127.0.0.1"), &env);
    pipeline.startMirror();
    QVERIFY(waitForCentre(isRed, 0, 15000));
    // Three pictures beyond those already decoded show that the stream goes on after the change of
    // grabber.
    const int frames = m_sim->videoFramesDecoded();
    QVERIFY(m_sim->recorder()->waitUntil([&] { return m_sim->videoFramesDecoded() >= frames + 3; }, 10000));
    pipeline.stopMirror();
    QCOMPARE(pipeline.error(), 0);
    QVERIFY(env.captureFailedBefore());
    const QList<CaptureBackend> kinds = env.grabbersMade();
    QCOMPARE(kinds.first(), CaptureBackend::ChangeDriven);
    // The failed back-end was made once and not tried again.
    QCOMPARE(kinds.count(CaptureBackend::ChangeDriven), 1);
    QCOMPARE(kinds.last(), CaptureBackend::ScreenCopy);
    // Every later pipeline on this machine starts with plain capture.
    const int before = kinds.size();
    // Shares the environment with the first pipeline, and it is the environment that remembers the
    // failure.
    desktop_namager second(QStringLiteral("127.0.0.1"), &env);
    second.startMirror();
    QTRY_VERIFY_WITH_TIMEOUT(env.grabbersMade().size() > before, 10000);
    second.stopMirror();
    // Grabbers made by the second pipeline follow the earlier ones, so index before is its first
    // choice.
    QCOMPARE(env.grabbersMade().at(before), CaptureBackend::ScreenCopy);
}

void tst_FramePipeline::slideShowStandsIn()
{
    FakeEnvironment env;
    // The two windows differ in size, so the size of the decoded pictures tells which one is being
    // captured.
    const platform::WindowHandle editor = 0x700, show = 0x701;
    env.addWindow(editor, QSize(256, 192), QStringLiteral("POWERPNT.EXE"));
    env.addWindow(show, QSize(320, 240), QStringLiteral("POWERPNT.EXE"));
    desktop_namager pipeline(QStringLiteral("127.0.0.1"), &env);
    pipeline.setTargetWindow(editor);
    pipeline.startMirror();
    QTRY_COMPARE_WITH_TIMEOUT(m_sim->videoFrameSize(), QSize(256, 192), 15000);
    // Nothing is told to the pipeline: it has to notice the slide show through the environment and
    // switch while the target window stays the editor.
    env.setSlideShowWindow(show);
    QTRY_COMPARE_WITH_TIMEOUT(m_sim->videoFrameSize(), QSize(320, 240), 15000);
    // 0 stands for no slide show, and the pipeline has to go back to the editor.
    env.setSlideShowWindow(0);
    QTRY_COMPARE_WITH_TIMEOUT(m_sim->videoFrameSize(), QSize(256, 192), 15000);
    pipeline.stopMirror();
    QCOMPARE(pipeline.error(), 0);
}

void tst_FramePipeline::secureDesktopPictures_data()
{
    QTest::addColumn<int>("countDelta");
    QTest::addColumn<bool>("shown");
    QTest::newRow("right size replaces the picture") << 0 << true;
    // Four bytes fewer than 320 * 240 * 4 = 307200, that is one pixel: the size must match
    // exactly.
    QTest::newRow("wrong size is ignored") << -4 << false;
}

void tst_FramePipeline::secureDesktopPictures()
{
    QFETCH(int, countDelta);
    QFETCH(bool, shown);
    const QSize size(320, 240);
    const int bytes = size.width() * size.height() * 4;
    // Two segments under the keys the reader uses: a 4-byte flag that says whether the secure
    // desktop is shown, and a picture made of a 4-byte count and the pixels behind it. They exist
    // before the pipeline starts.
    platform::SharedSegment visible{QLatin1String(SecureDesktopReader::VisibleKey)};
    platform::SharedSegment picture{QLatin1String(SecureDesktopReader::PictureKey)};
    QVERIFY(visible.create(4));
    QVERIFY(picture.create(4 + bytes));
    const qint32 count = bytes + countDelta, one = 1, zero = 0;
    // The segment always has room for the whole picture; only the count written into it differs
    // between the rows.
    std::memcpy(picture.data(), &count, 4);
    auto *pixels = reinterpret_cast<quint32 *>(static_cast<char *>(picture.data()) + 4);
    std::fill(pixels, pixels + bytes / 4, 0xff00ff00u); // green

    FakeEnvironment env(size);
    desktop_namager pipeline(QStringLiteral("127.0.0.1"), &env);
    pipeline.startMirror();
    QVERIFY(m_sim->recorder()->waitUntil([&] { return m_sim->videoFramesDecoded() >= 3; }, 15000));
    // The green picture is already in memory, but while the flag is 0 it must not be shown.
    QVERIFY(!waitForCentre(isGreen, 0, 0));
    // The flag is raised last, after count and pixels are complete, so the reader cannot meet a
    // half-filled picture.
    std::memcpy(visible.data(), &one, 4);
    const int from = m_centres.size();
    // For the wrong size this waits out the full two seconds, since the absence of green can be
    // shown only by time passing.
    QCOMPARE(waitForCentre(isGreen, from, shown ? 10000 : 2000), shown);
    std::memcpy(visible.data(), &zero, 4);
    const int after = m_centres.size();
    // Starts one picture after the next one to arrive, because that one may have been encoded
    // before the flag was cleared.
    QVERIFY(waitForCentre([](QRgb c) { return !isGreen(c); }, after + 1, 10000));
    pipeline.stopMirror();
    QCOMPARE(pipeline.error(), 0);
}

void tst_FramePipeline::backendChoice_data()
{
    QTest::addColumn<bool>("portal");
    QTest::addColumn<bool>("desktop");
    QTest::addColumn<bool>("extend");
    QTest::addColumn<bool>("onPrimary");
    QTest::addColumn<bool>("virtualDisplay");
    QTest::addColumn<bool>("duplication");
    QTest::addColumn<bool>("failedBefore");
    QTest::addColumn<CaptureBackend>("kind");
    using B = CaptureBackend;
    QTest::newRow("desktop, change-driven capture") << false << true << false << true << false << true << false << B::ChangeDriven;
    QTest::newRow("desktop, none change-driven") << false << true << false << true << false << false << false << B::ScreenCopy;
    // A failure remembered from before rules out change-driven capture even where it is available.
    QTest::newRow("desktop, a grabber failed before") << false << true << false << true << false << true << true << B::ScreenCopy;
    QTest::newRow("window") << false << false << false << true << false << true << false << B::Window;
    // Capture of a single window does not depend on change-driven capture, so an earlier failure
    // changes nothing.
    QTest::newRow("window, failed before") << false << false << false << true << false << false << true << B::Window;
    QTest::newRow("virtual display open") << false << true << false << true << true << true << false << B::VirtualDisplay;
    // An open virtual display goes before the chosen window.
    QTest::newRow("virtual display before window") << false << false << false << true << true << false << false
                                                   << B::VirtualDisplay;
    // An extended screen in the primary's place goes by plain capture, although a virtual display
    // is open and change-driven capture is available.
    QTest::newRow("extended screen on the primary's place") << false << false << true << true << true << true << false << B::ScreenCopy;
    QTest::newRow("extended screen elsewhere") << false << true << true << false << false << true << false << B::ChangeDriven;
    // A Wayland desktop: the portal stream, whatever else the machine would offer.
    QTest::newRow("portal, desktop with change-driven capture") << true << true << false << true << false << true << false
                                                                << B::Portal;
    QTest::newRow("portal, one window") << true << false << false << true << false << false << false << B::Portal;
    QTest::newRow("portal, a grabber failed before") << true << true << false << true << false << false << true
                                                     << B::Portal;
    QTest::newRow("portal, extended screen and virtual display") << true << true << true << true << true << true << false
                                                                 << B::Portal;
}

void tst_FramePipeline::backendChoice()
{
    CaptureSituation s;
    QFETCH(bool, portal);
    s.portalOnly = portal;
    QFETCH(bool, desktop);
    // target and targetIsDesktop describe the same thing and are set from one column, so the two
    // always agree.
    s.target = desktop ? FakeEnvironment::Desktop : platform::WindowHandle(0x700);
    s.targetIsDesktop = desktop;
    QFETCH(bool, extend);
    s.extendMode = extend;
    QFETCH(bool, onPrimary);
    s.virtualMonitorOnPrimary = onPrimary;
    QFETCH(bool, virtualDisplay);
    s.virtualDisplayOpen = virtualDisplay;
    QFETCH(bool, duplication);
    s.duplicationAvailable = duplication;
    QFETCH(bool, failedBefore);
    s.captureFailedBefore = failedBefore;
    QTEST(chooseCaptureBackend(s), "kind");
}

void tst_FramePipeline::duplicationOutput_data()
{
    QTest::addColumn<bool>("extend");
    QTest::addColumn<bool>("onPrimary");
    QTest::addColumn<int>("output");
    QTest::newRow("no extended screen") << false << false << 1;
    QTest::newRow("extended screen on the primary's place") << true << true << 1;
    // The extended screen is another output than the primary one, so the number has to change with
    // it.
    QTest::newRow("extended screen elsewhere") << true << false << 2;
}

void tst_FramePipeline::duplicationOutput()
{
    QFETCH(bool, extend);
    QFETCH(bool, onPrimary);
    CaptureSituation s;
    s.target = FakeEnvironment::Desktop;
    s.extendMode = extend;
    s.virtualMonitorOnPrimary = onPrimary;
    s.duplicationAvailable = true;
    // An area away from the origin, so that losing the offset on the way to the grabber shows up
    // below.
    s.desktopArea = QRect(1920, 0, 1280, 720);
    FakeEnvironment env;
    const ChosenGrabber chosen = chooseGrabber(s, env);
    QVERIFY(chosen.grabber);
    const QList<GrabberSpec> specs = env.grabberSpecs();
    // Exactly one grabber is asked for, and its kind has to be the one reported back to the
    // caller.
    QCOMPARE(specs.size(), 1);
    QCOMPARE(specs.first().kind, chosen.kind);
    QCOMPARE(specs.first().area, s.desktopArea);
    // The output number concerns change-driven capture alone, so it is left unchecked when another
    // back-end is chosen.
    if (chosen.kind == CaptureBackend::ChangeDriven)
        QTEST(specs.first().duplicationOutput, "output");
}

void tst_FramePipeline::portalGrabber_data()
{
    using P = FakeEnvironment::Portal;
    using B = CaptureBackend;
    QTest::addColumn<P>("portal");
    QTest::addColumn<bool>("desktop");
    QTest::addColumn<B>("kind");
    QTest::addColumn<bool>("made");
    // Live has a portal stream, Gone needs the portal but has no stream, and Off is a session
    // where the screen can be read without it.
    QTest::newRow("portal stream, desktop") << P::Live << true << B::Portal << true;
    QTest::newRow("portal stream, one window") << P::Live << false << B::Portal << true;
    // A cancelled chooser and a failed start both leave the cast without a stream.
    QTest::newRow("no portal stream, desktop") << P::Gone << true << B::Portal << false;
    QTest::newRow("no portal stream, one window") << P::Gone << false << B::Portal << false;
    QTest::newRow("X11 session") << P::Off << true << B::ChangeDriven << true;
}

void tst_FramePipeline::portalGrabber()
{
    QFETCH(FakeEnvironment::Portal, portal);
    QFETCH(bool, desktop);
    QFETCH(CaptureBackend, kind);
    QFETCH(bool, made);
    const platform::WindowHandle window = 0x700;
    FakeEnvironment env;
    env.addWindow(window, QSize(256, 192));
    // Change-driven capture is on offer in all rows, so a fallback to it would be noticed where
    // the portal is the only way.
    env.setDuplication(true);
    env.setPortal(portal);
    CaptureSituation s;
    // Taken from the environment rather than from a column, so the test also covers how the
    // environment reports its kind of session.
    s.portalOnly = env.screenOnlyThroughPortal();
    s.target = desktop ? FakeEnvironment::Desktop : window;
    s.targetIsDesktop = desktop;
    s.duplicationAvailable = true;
    const ChosenGrabber chosen = chooseGrabber(s, env);
    QCOMPARE(chosen.kind, kind);
    // The kind is still Portal when no grabber could be made: a caller has to look at the grabber,
    // not at the kind, to learn whether capture works.
    QCOMPARE(bool(chosen.grabber), made);
    // One back-end asked for: without a portal stream nothing else is tried.
    const QList<GrabberSpec> specs = env.grabberSpecs();
    QCOMPARE(specs.size(), 1);
    QCOMPARE(specs.first().kind, kind);
    QCOMPARE(specs.first().target, s.target);
}

void tst_FramePipeline::portalPipeline_data()
{
    using P = FakeEnvironment::Portal;
    QTest::addColumn<P>("portal");
    QTest::addColumn<bool>("desktop");
    QTest::addColumn<int>("error");
    QTest::newRow("stream, desktop") << P::Live << true << 0;
    QTest::newRow("stream, one window") << P::Live << false << 0;
    // The same missing stream is reported differently: as a lost stream for the desktop, and as a
    // closed window when one window was being cast.
    QTest::newRow("no stream, desktop") << P::Gone << true << int(desktop_namager::ErrorStreamLost);
    QTest::newRow("no stream, one window") << P::Gone << false << int(desktop_namager::ErrorWindowClosed);
}

void tst_FramePipeline::portalPipeline()
{
    QFETCH(FakeEnvironment::Portal, portal);
    QFETCH(bool, desktop);
    QFETCH(int, error);
    const platform::WindowHandle window = 0x700;
    FakeEnvironment env;
    env.addWindow(window, QSize(256, 192));
    env.setDuplication(true);
    env.setPortal(portal);
    desktop_namager pipeline(QStringLiteral("127.0.0.1"), &env);
    // Without this call the pipeline captures the desktop.
    if (!desktop)
        pipeline.setTargetWindow(window);
    pipeline.startMirror();
    if (error == 0)
        QVERIFY(waitForCentre(isGreen, 0, 15000));
    else
        QTRY_COMPARE_WITH_TIMEOUT(pipeline.error(), error, 15000);
    pipeline.stopMirror();
    // The error has to survive the stop, since a caller may ask for it only afterwards.
    QCOMPARE(pipeline.error(), error);
    const QList<CaptureBackend> kinds = env.grabbersMade();
    QVERIFY(!kinds.isEmpty());
    QCOMPARE(kinds.count(CaptureBackend::Portal), kinds.size()); // never an X11 back-end
    if (error == 0)
        QCOMPARE(m_sim->videoFrameSize(), desktop ? QSize(320, 240) : QSize(256, 192));
}

void tst_FramePipeline::streamIntoASink_data()
{
    QTest::addColumn<bool>("safeMode");
    QTest::addColumn<int>("frameType");
    QTest::newRow("plain") << false << int(STREAM_TYPE_FRAME);
    QTest::newRow("safe mode") << true << int(STREAM_TYPE_SAFE_FRAME);
}

void tst_FramePipeline::streamIntoASink()
{
    // No receiver at all: what the pipeline makes goes into its sink, configuration
    // first, then a key frame, then pictures; the frame counter counts pictures only.
    QFETCH(bool, safeMode);
    QFETCH(int, frameType);
    FakeEnvironment env;
    // The pipeline takes over the sink. The plain pointer kept beside it is valid while the
    // pipeline holds the sink, so it is not used beyond the pipeline's life.
    auto sink = std::make_unique<RecordingFrameSink>();
    RecordingFrameSink *recorder = sink.get();
    desktop_namager pipeline(QStringLiteral("127.0.0.1"), &env);
    // The sink and the mode are set before the start, which opens the stream.
    pipeline.setFrameSink(std::move(sink));
    pipeline.setSafeMode(safeMode);
    pipeline.startMirror();
    QVERIFY(recorder->waitForCount(4, 15000));
    QVERIFY(recorder->isOpen());
    pipeline.stopMirror();
    // Stopping closes the sink, and the packets recorded until then can still be read.
    QVERIFY(!recorder->isOpen());
    QCOMPARE(pipeline.error(), 0);
    const QList<RecordingFrameSink::Packet> packets = recorder->packets();
    QCOMPARE(packets.at(0).type, quint16(STREAM_TYPE_CONFIG));
    // The length is given because the start code begins with zero bytes; as a plain string it
    // would be empty and startsWith would accept anything.
    QVERIFY(packets.at(0).data.startsWith(QByteArray("\0\0\0\1", 4)));
    QCOMPARE(int(packets.at(1).type), frameType);
    // The key frame check reads the picture's first bytes as plain H.264, so it is made in plain
    // mode alone.
    if (!safeMode)
        QVERIFY(desktop_namager::isIdrNal(reinterpret_cast<const unsigned char *>(packets.at(1).data.constData()),
                                          packets.at(1).data.size()));
    int configs = 0;
    for (const RecordingFrameSink::Packet &p : packets) {
        if (p.type == STREAM_TYPE_CONFIG)
            ++configs;
        else
            QCOMPARE(int(p.type), frameType);
    }
    // Configurations may come again later in the stream, so they are counted instead of assumed to
    // be one: 6 packets with 1 configuration make 5 frames.
    QCOMPARE(pipeline.framesSent(), packets.size() - configs);
    // Nothing went to the receiver's frame port.
    QCOMPARE(m_sim->videoFramesDecoded(), 0);
}

void tst_FramePipeline::sinkFailures_data()
{
    QTest::addColumn<bool>("opens");
    QTest::addColumn<int>("error");
    // Not being able to open the stream and losing an open one give different errors.
    QTest::newRow("cannot open") << false << int(desktop_namager::ErrorStreamConnect);
    QTest::newRow("stream lost") << true << int(desktop_namager::ErrorStreamLost);
}

void tst_FramePipeline::sinkFailures()
{
    QFETCH(bool, opens);
    FakeEnvironment env;
    auto sink = std::make_unique<RecordingFrameSink>(opens);
    RecordingFrameSink *recorder = sink.get();
    desktop_namager pipeline(QStringLiteral("127.0.0.1"), &env);
    pipeline.setFrameSink(std::move(sink));
    pipeline.startMirror();
    if (opens) {
        // The second packet means that the stream really ran, so the loss is not mistaken for a
        // failed opening.
        QVERIFY(recorder->waitForCount(2, 15000));
        recorder->loseStream();
    }
    // The pipeline notices the loss only when it next uses the sink, so the error is polled.
    QTRY_VERIFY_WITH_TIMEOUT(pipeline.error() != 0, 10000);
    QTEST(pipeline.error(), "error");
    pipeline.stopMirror();
}

// The stream goes while the first key frame's picture is on its way, after its codec
// configuration went out: the configuration decides that the first frame was sent, and
// the next packet finds the stream lost.
void tst_FramePipeline::streamLostInFirstPicture()
{
    FakeEnvironment env;
    auto sink = std::make_unique<RecordingFrameSink>();
    RecordingFrameSink *recorder = sink.get();
    // Called by the sink for a packet as it goes in, so the loss falls exactly between the
    // configuration and its picture, which a wait from the test's thread could not time.
    recorder->setOnPacket([recorder](const unsigned char *, int, quint16 type) {
        if (type == STREAM_TYPE_CONFIG)
            recorder->loseStream();
    });
    desktop_namager pipeline(QStringLiteral("127.0.0.1"), &env);
    pipeline.setFrameSink(std::move(sink));
    pipeline.startMirror();
    QTRY_VERIFY_WITH_TIMEOUT(pipeline.error() != 0, 15000);
    QCOMPARE(pipeline.error(), int(desktop_namager::ErrorStreamLost));
    QVERIFY(pipeline.firstFrameSent());
    // The configuration makes firstFrameSent true but is not counted as a frame, and the picture
    // behind it did not get through. The sink recorded just the one packet.
    QCOMPARE(pipeline.framesSent(), 0);
    QCOMPARE(recorder->count(), 1);
    QCOMPARE(int(recorder->packets().first().type), int(STREAM_TYPE_CONFIG));
    pipeline.stopMirror();
}

// Changes the grabber reported while the pipeline encoded nothing still reach the
// receiver once it encodes again: after them the grabber reports no change at all.
void tst_FramePipeline::changesWhilePausedArrive()
{
    FakeEnvironment env;
    // The grabber paints patches in this colour and reports them as its changes; red at the centre
    // shows that the first one arrived.
    env.setPatchColour(FakeEnvironment::PlainColour);
    desktop_namager pipeline(QStringLiteral("127.0.0.1"), &env);
    pipeline.setTargetWindow(FakeEnvironment::Desktop);
    pipeline.startMirror();
    QVERIFY(waitForCentre(isRed, 0, 10000));

    pipeline.pause();
    // Paused once a pass has seen it: a few grabs later.
    const int pausedAt = env.grabs();
    // Grabbing goes on during a pause, so the number of grabs serves as a clock for the pipeline's
    // passes.
    QTRY_VERIFY_WITH_TIMEOUT(env.grabs() >= pausedAt + 3, 5000);
    const int painted = env.patchesPainted();
    env.setPatchColour(FakeEnvironment::DuplicationColour);
    // A new patch must really have been painted, and so reported, while the pipeline is paused.
    QTRY_VERIFY_WITH_TIMEOUT(env.patchesPainted() > painted, 5000);
    const int blueAt = env.grabs();
    // Three more grabs pass after the blue patch, so its report is over before the pipeline
    // resumes. If the pipeline did not keep the change, nothing later would bring it back.
    QTRY_VERIFY_WITH_TIMEOUT(env.grabs() >= blueAt + 3, 5000);
    // Pictures from here on are those the resumed pipeline has to bring.
    const int seen = m_centres.size();
    QVERIFY2(!waitForCentre(isBlue, 0, 0), "nothing is encoded while paused");

    pipeline.resume();
    QVERIFY2(waitForCentre(isBlue, seen, 10000), "the change made while paused was lost");
    QCOMPARE(pipeline.error(), 0);
    pipeline.stopMirror();
}

// The encoder's picture held the secure desktop's picture: the grabber's next
// picture is new all over, though the grabber says only a corner (or nothing) changed.
void tst_FramePipeline::pictureAfterSecureDesktopIsWhole()
{
    const QSize size(320, 240);
    const int bytes = size.width() * size.height() * 4;
    platform::SharedSegment visible{QLatin1String(SecureDesktopReader::VisibleKey)};
    platform::SharedSegment picture{QLatin1String(SecureDesktopReader::PictureKey)};
    QVERIFY(visible.create(4));
    QVERIFY(picture.create(4 + bytes));
    const qint32 count = bytes, one = 1, zero = 0;
    std::memcpy(picture.data(), &count, 4);
    auto *pixels = reinterpret_cast<quint32 *>(static_cast<char *>(picture.data()) + 4);
    std::fill(pixels, pixels + bytes / 4, 0xff00ff00u); // green

    FakeEnvironment env(size);
    // With false the patches leave the centre alone, so it stays the environment's grey and tells
    // whether the whole picture was taken over.
    env.setPatchColour(FakeEnvironment::PlainColour, false);
    desktop_namager pipeline(QStringLiteral("127.0.0.1"), &env);
    pipeline.startMirror();
    // Grey is 0x80 with room for encoding loss. Pure green is about 128 away in both channels
    // looked at, so the two cannot be confused.
    const auto isGrey = [](QRgb c) { return qAbs(qRed(c) - 0x80) < 24 && qAbs(qGreen(c) - 0x80) < 24; };
    QVERIFY(waitForCentre(isGrey, 0, 10000));
    std::memcpy(visible.data(), &one, 4);
    // The encoder's picture is now green all over, which is the state the rest of the test depends
    // on.
    QVERIFY(waitForCentre(isGreen, 0, 10000));
    std::memcpy(visible.data(), &zero, 4);
    // The next report names a small part away from the centre. If only that part were copied, the
    // centre would stay green.
    env.setPatchColour(FakeEnvironment::DuplicationColour, false);
    // The grey pictures from before the secure desktop are in the list too, so the search has to
    // start behind them.
    const int after = m_centres.size();
    QVERIFY2(waitForCentre(isGrey, after, 10000), "the secure desktop's picture stayed");
    pipeline.stopMirror();
    QCOMPARE(pipeline.error(), 0);
}

// Needs no display: the pictures come from the fake environment and go to the simulator or a
// recording sink.
QTEST_GUILESS_MAIN(tst_FramePipeline)
#include "tst_framepipeline.moc"
