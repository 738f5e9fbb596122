// Extended screen: the simulated virtual monitor, its C interface, the manager, the
// capture back-end and a cast of the monitor's pictures to the receiver simulator.

#include "platform/display/displaydevices.h"
#include "platform/vdisplay/simulatedmonitordriver.h"
#include "receiver_sim/receiversim.h"
#include "sender/capture/choosegrabber.h"
#include "sender/capture/desktop_dxgicapture.h"
#include "sender/defaultpipelineenvironment.h"
#include "sender/desktop_namager.h"
#include "sender/vmonitor/desktop_excapture.h"
#include "sender/vmonitor/desktop_virtual_monitor_manager.h"
#include "shell/sendersettings.h"
#include "shell/socketporttool.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QStandardPaths>
#include <QtConcurrent>
#include <QtTest>

using platform::SimulatedMonitorDriver;
using Manager = desktop_virtual_monitor_manager;

namespace {
// One driver object serves the whole process, so whatever a test sets on it is what the C calls,
// the manager and the grabbers meet, and it has to be put back between tests.
SimulatedMonitorDriver *driver() { return SimulatedMonitorDriver::instance(); }

// Searches the display list by device description and stops at the first match. The size is
// written only when a monitor is found, so a caller's QSize stays as it was on false.
bool monitorListed(QSize *size = nullptr)
{
    for (const platform::DisplayDevice &d : platform::displayDevices()) {
        if (d.description == QLatin1String(kVirtualMonitorDescription)) {
            if (size)
                *size = QSize(d.width, d.height);
            return true;
        }
    }
    return false;
}

// A small one-colour picture for tests that only need some image to arrive and do not compare its
// pixels.
QImage solid(QRgb colour)
{
    QImage img(64, 64, QImage::Format_RGB32);
    img.fill(colour);
    return img;
}

// The QSettings object is local on purpose: its destructor writes pending changes to the file, so
// code that reads the settings after this call finds the new value.
void writeSetting(const char *key, const QVariant &value)
{
    QSettings s(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QLatin1String("/settings.ini"),
                QSettings::IniFormat);
    s.setValue(QLatin1String(key), value);
}
} // namespace

// The tests share one driver, one manager and one settings file, so each must start from a reset
// driver and leave no monitor plugged in. The _data functions supply rows, and init() and
// cleanup() run around each row.
class tst_VDisplay : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void resolutionChoice_data();
    void resolutionChoice();
    void strideOfRecord();
    void plugInAndOut();
    void driverMissing();
    void nullArguments();
    void grabCopiesImage_data();
    void grabCopiesImage();
    void badRecordsRejected_data();
    void badRecordsRejected();
    void cancelBeforeWait();
    void cancelDuringWait();
    void castExtendedScreen();
    void duplicationFollowsExtendMode_data();
    void duplicationFollowsExtendMode();

private:
    // Becomes the current directory in initTestCase(), so files written under relative paths land
    // here and go away with the test object.
    QTemporaryDir m_workDir;
};

void tst_VDisplay::initTestCase()
{
    // Must come before the first path lookup: from here on AppLocalDataLocation points to Qt's
    // test location, which keeps writeSetting() away from the user's real settings.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_workDir.isValid());
    QVERIFY(QDir::setCurrent(m_workDir.path()));
    QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
}

void tst_VDisplay::init() { driver()->reset(); }

// Also runs when a failed check has left a test early, so the manager may or may not still hold a
// device here. The monitor goes first, then the driver's switches and counters.
void tst_VDisplay::cleanup()
{
    Manager::destroyVirtualMonitor();
    driver()->reset();
}

// In each row with a result, the applied size is neither wider nor taller than the request:
// 1400x1000 gives 1366x768, and 3840x1200 gives 3840x1080. QSize() is the invalid size -1x-1,
// expected when nothing in the table fits.
void tst_VDisplay::resolutionChoice_data()
{
    QTest::addColumn<QSize>("requested");
    QTest::addColumn<QSize>("applied");
    QTest::newRow("exact 1366x768") << QSize(1366, 768) << QSize(1366, 768);
    QTest::newRow("between 1400x1000") << QSize(1400, 1000) << QSize(1366, 768);
    QTest::newRow("too small 1000x700") << QSize(1000, 700) << QSize();
    QTest::newRow("portrait") << QSize(1080, 1920) << QSize(1080, 1920);
    QTest::newRow("full hd") << QSize(1920, 1080) << QSize(1920, 1080);
    QTest::newRow("larger than all") << QSize(8000, 5000) << QSize(3840, 2160);
    QTest::newRow("wide 3840x1200") << QSize(3840, 1200) << QSize(3840, 1080);
}

void tst_VDisplay::resolutionChoice()
{
    QFETCH(QSize, requested);
    QFETCH(QSize, applied);
    QCOMPARE(Manager::monitorResolutionTable().size(), 24);
    QCOMPARE(Manager::chooseResolution(requested.width(), requested.height()), applied);
}

// With a recorded stride of 0 the stride comes from the width at 4 bytes a pixel: 1366 pixels take
// 5464 bytes and are padded to 5504, while 1920 pixels take 7680 and need no padding. A stride
// that is given, such as 6000, is used as it stands.
void tst_VDisplay::strideOfRecord()
{
    QCOMPARE(monitorRecordStride(1366, 0), 5504);
    QCOMPARE(monitorRecordStride(1920, 0), 7680);
    QCOMPARE(monitorRecordStride(1366, 6000), 6000);
}

void tst_VDisplay::plugInAndOut()
{
    QVERIFY(!monitorListed());
    QCOMPARE(Manager::createVirtualMonitor(), 0);
    QVERIFY(Manager::device());
    QSize size;
    QVERIFY(monitorListed(&size));
    QCOMPARE(size, QSize(1920, 1080));
    QVERIFY(!isVirtualMonitorOnPrimary());

    Manager::setVirtualMonitorResolution(1400, 1000);
    int w = 0, h = 0, l = 0, t = 0;
    getVirtualMonitorGeometry(w, h, l, t);
    QCOMPARE(QSize(w, h), QSize(1366, 768));
    Manager::setVirtualMonitorResolution(1000, 700); // nothing fits: unchanged
    getVirtualMonitorGeometry(w, h, l, t);
    QCOMPARE(QSize(w, h), QSize(1366, 768));

    QCOMPARE(Manager::destroyVirtualMonitor(), 0);
    QVERIFY(!Manager::device());
    QVERIFY(!driver()->isPlugged());
    QVERIFY(!monitorListed());
    // Closing the device is the only removal: no plug-out request reaches the driver.
    QCOMPARE(driver()->plugOutRequests(), 0);

    // The offered plug-out is a request of its own.
    MonitorDevice *d = CreateMonitorDevice();
    // This device comes straight from the C interface, not from the manager, so cleanup() does not
    // know it and the test has to destroy it itself.
    QCOMPARE(PlugInMonitor(d), 0);
    QVERIFY(monitorListed());
    QCOMPARE(PlugOutMonitor(d), 0);
    QCOMPARE(driver()->plugOutRequests(), 1);
    QVERIFY(!driver()->isPlugged());
    QCOMPARE(DestroyMonitorDevice(d), 0);
    QCOMPARE(driver()->plugOutRequests(), 1);
}

void tst_VDisplay::driverMissing()
{
    // Without the driver, creation must fail as a whole: -1, no device kept by the manager and no
    // monitor in the list.
    driver()->setInstalled(false);
    QCOMPARE(isMonitorDriverReady(), 0);
    QCOMPARE(Manager::createVirtualMonitor(), -1);
    QVERIFY(!Manager::device());
    QVERIFY(!monitorListed());
    // Readiness has to follow the driver's present state; an answer remembered from the first call
    // would fail the next check.
    driver()->setInstalled(true);
    QCOMPARE(isMonitorDriverReady(), 1);
}

void tst_VDisplay::nullArguments()
{
    MonitorImageInfo info{};
    QCOMPARE(WaitforMonitorImage(nullptr, &info), int(MONITOR_NULL_ARGUMENT));
    // Opened but not plugged in, which lets the test tell a missing argument from a valid device
    // that has no image to give.
    MonitorDevice *d = CreateMonitorDevice();
    QVERIFY(d);
    QCOMPARE(WaitforMonitorImage(d, nullptr), int(MONITOR_NULL_ARGUMENT));
    QCOMPARE(driver()->waitsStarted(), 0); // the device was not touched
    // Not plugged in: no image, no wait.
    QCOMPARE(WaitforMonitorImage(d, &info), int(MONITOR_NO_IMAGE));
    QCOMPARE(PlugInMonitor(nullptr), int(MONITOR_NULL_ARGUMENT));
    QCOMPARE(PlugOutMonitor(nullptr), int(MONITOR_NULL_ARGUMENT));
    QCOMPARE(CancelWaitMonitorImage(nullptr), int(MONITOR_NULL_ARGUMENT));
    QCOMPARE(DestroyMonitorDevice(nullptr), int(MONITOR_NULL_ARGUMENT));
    QCOMPARE(DestroyMonitorDevice(d), 0);
}

// A 1366 pixel row carries 40 bytes of padding, a 1280 pixel row none. With stride 0 in the record
// the reader has to work out the padding from the width.
void tst_VDisplay::grabCopiesImage_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("zeroStride");
    QTest::newRow("padded rows, stride given") << QSize(1366, 768) << false;
    QTest::newRow("padded rows, stride 0") << QSize(1366, 768) << true;
    QTest::newRow("packed rows") << QSize(1280, 720) << false;
}

void tst_VDisplay::grabCopiesImage()
{
    QFETCH(QSize, size);
    QFETCH(bool, zeroStride);
    QCOMPARE(Manager::createVirtualMonitor(), 0);
    Manager::setVirtualMonitorResolution(size.width(), size.height());
    // Automatic pictures would replace the one drawn below before the grab could compare it.
    driver()->setAutoFrames(false);
    driver()->setReportZeroStride(zeroStride);

    QImage picture(size, QImage::Format_RGB32);
    picture.fill(0xff204080);
    for (int y = 0; y < size.height(); y += 7)
        picture.setPixel(size.width() - 1, y, 0xffff0000); // last column: catches a wrong stride
    driver()->drawFrame(picture);

    desktop_excapture grabber(Manager::device());
    // The grabber's buffer is packed, without the padding of the driver's rows: 1366 x 768 x 4 =
    // 4196352 bytes.
    QCOMPARE(grabber.getBufferSize(), size.width() * size.height() * 4);
    // Taken as a starting value because only the difference counts: one grab must acknowledge
    // exactly one image to the driver.
    const int acks = driver()->acknowledgements();
    unsigned char *buffer = grabber.grab();
    QVERIFY(buffer);
    QCOMPARE(driver()->acknowledgements(), acks + 1);
    // This QImage only wraps the grabber's memory, so it is valid no longer than that buffer.
    const QImage got(buffer, size.width(), size.height(), size.width() * 4, QImage::Format_RGB32);
    QCOMPARE(got.copy(), picture);
}

// Each row overwrites one 32-bit word of the image record. On the 1920x1080 monitor, with rows of
// 7680 bytes, a width of 4000 would need 16000 bytes a row, and 0xffffff00 reads as -256 when
// taken as signed.
void tst_VDisplay::badRecordsRejected_data()
{
    QTest::addColumn<int>("word");
    QTest::addColumn<quint32>("value");
    QTest::newRow("height past the mapping") << 3 << quint32(100000);
    QTest::newRow("width past the stride") << 2 << quint32(4000);
    QTest::newRow("stride below a row") << 4 << quint32(16);
    QTest::newRow("negative width") << 2 << quint32(0xffffff00);
    QTest::newRow("huge stride") << 4 << quint32(0x7fffffff);
}

void tst_VDisplay::badRecordsRejected()
{
    QFETCH(int, word);
    QFETCH(quint32, value);
    QCOMPARE(Manager::createVirtualMonitor(), 0);
    driver()->setRecordHook([word, value](quint32 *w) { w[word] = value; });
    MonitorImageInfo info{};
    QCOMPARE(WaitforMonitorImage(Manager::device(), &info), int(MONITOR_FAILED));
    // A rejected record must not hand out a pixel pointer, since the caller could read past the
    // mapping through it.
    QVERIFY(!info.pixels);
    // With the hook gone the same device must deliver again: one bad record may not spoil the
    // waits after it.
    driver()->setRecordHook(nullptr);
    QCOMPARE(WaitforMonitorImage(Manager::device(), &info), int(MONITOR_OK));
    QCOMPARE(info.width, 1920);
}

void tst_VDisplay::cancelBeforeWait()
{
    QCOMPARE(Manager::createVirtualMonitor(), 0);
    // With automatic pictures on, the later wait could end with an image and the cancel would go
    // untested.
    driver()->setAutoFrames(false);
    MonitorImageInfo info{};
    // The first image of a plug-in is already there; take it.
    QCOMPARE(WaitforMonitorImage(Manager::device(), &info), int(MONITOR_OK));
    // The cancel lands before the wait begins: the wait must still end, although the
    // driver (like the system's own cancel) forgets a cancel with no wait pending.
    Manager::cancelVirtualMonitorWait();
    // The wait may block, so it runs on a pool thread while this one watches the time limit.
    QFuture<int> f = QtConcurrent::run([] {
        MonitorImageInfo i{};
        return WaitforMonitorImage(Manager::device(), &i);
    });
    QTRY_VERIFY_WITH_TIMEOUT(f.isFinished(), 10000);
    QCOMPARE(f.result(), int(MONITOR_CANCELLED));
    // The device stays usable.
    driver()->drawFrame(solid(0xff00ff00));
    // The earlier cancel ends one wait only; if it stayed set, this call would return
    // MONITOR_CANCELLED instead of the new picture.
    QCOMPARE(WaitforMonitorImage(Manager::device(), &info), int(MONITOR_OK));
}

void tst_VDisplay::cancelDuringWait()
{
    QCOMPARE(Manager::createVirtualMonitor(), 0);
    driver()->setAutoFrames(false);
    desktop_excapture grabber(Manager::device());
    // Takes the image that comes with the plug-in, so that the second grab finds nothing and has
    // to block.
    QVERIFY(grabber.grab());
    QFuture<bool> f = QtConcurrent::run([&grabber] { return grabber.grab() == nullptr; });
    // Cancelling before the driver counts a pending wait would repeat the case of
    // cancelBeforeWait().
    QTRY_COMPARE_WITH_TIMEOUT(driver()->pendingWaits(), 1, 10000);
    QVERIFY(!f.isFinished());
    Manager::cancelVirtualMonitorWait();
    QTRY_VERIFY_WITH_TIMEOUT(f.isFinished(), 10000);
    QVERIFY(f.result());
    QCOMPARE(grabber.getBufferSize(), 1920 * 1080 * 4); // a cancelled grab is no failure
}

void tst_VDisplay::castExtendedScreen()
{
    // The receiver gets a thread with its own event loop, so it can go on working while the test
    // thread is blocked, for instance in stopMirror().
    QThread simThread;
    simThread.start();
    auto *sim = new receiversim::ReceiverSim;
    sim->moveToThread(&simThread);
    sim->setPorts(receiversim::SimPorts::ephemeral());
    // A guard rather than code at the end, because a failed check returns early. It is declared
    // after simThread and so is destroyed first, while the thread still exists.
    struct Cleanup
    {
        QThread &thread;
        receiversim::ReceiverSim *sim;
        ~Cleanup()
        {
            writeSetting("extend_screen_enable", 0);
            sim->stop();
            // The receiver is deleted in the thread it lives in, and the blocking call makes sure
            // it is gone before the event loop is told to quit.
            QMetaObject::invokeMethod(sim, [s = sim] { delete s; }, Qt::BlockingQueuedConnection);
            thread.quit();
            thread.wait();
        }
    } cleanup{simThread, sim};
    QVERIFY(sim->start(QHostAddress::LocalHost));
    // The receiver listens on whatever port it was given, known only after start(), so the table
    // maps 51030 to that port.
    const QJsonObject table{{"hasChanged", true}, {"ports", QJsonObject{{"51030", sim->boundPorts().frames}}}};
    socketPortTool::getInstance()->pausePortJson(QJsonDocument(table).toJson());
    // Has to be set before the pipeline is built, since the monitor is expected right after its
    // constructor.
    writeSetting("extend_screen_enable", 1);
    writeSetting("HardwareEncode", 0);

    {
        // The inner scope ends the pipeline before the guard takes the receiver away.
        desktop_namager pipeline(QStringLiteral("127.0.0.1"), DefaultPipelineEnvironment::instance());
        QVERIFY(Manager::device()); // plugged in by the pipeline
        QVERIFY(monitorListed());
        pipeline.updateCastingParams(1280, 720, 25, 0);
        pipeline.startMirror();
        // The moving test picture arrives at the monitor's size (the receiver's box).
        QTRY_VERIFY_WITH_TIMEOUT(sim->videoFramesDecoded() >= 5, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(sim->videoFrameSize(), QSize(1280, 720), 30000);
        QSize size;
        QVERIFY(monitorListed(&size));
        QCOMPARE(size, QSize(1280, 720));
        // Left-most colour bar of the test picture: light grey, not the X screen.
        auto greyBar = [sim] {
            // The size check keeps pixel() inside the picture. Encoding shifts colours a little,
            // so grey may lie from 169 to 215 around 0xc0 (192), and red and blue must stay within
            // 23 of each other to rule out a coloured area.
            const QImage last = sim->lastPicture();
            if (last.size() != QSize(1280, 720))
                return false;
            const QRgb px = last.pixel(20, 20);
            return qAbs(qGray(px) - 0xc0) < 24 && qAbs(qRed(px) - qBlue(px)) < 24;
        };
        QTRY_VERIFY_WITH_TIMEOUT(greyBar(), 30000);

        // No more images: the pipeline's grab blocks in the driver's wait.
        driver()->setAutoFrames(false);
        QTRY_COMPARE_WITH_TIMEOUT(driver()->pendingWaits(), 1, 10000);
        QElapsedTimer t;
        t.start();
        // No further image will come, so stopMirror() can return in time only if it ends the
        // blocked wait itself.
        pipeline.stopMirror();
        QVERIFY2(t.elapsed() < 8000, qPrintable(QString::number(t.elapsed())));
        QCOMPARE(driver()->pendingWaits(), 0);
        QVERIFY(!Manager::device()); // plugged out on stop
        QVERIFY(!monitorListed());
        // The grab cut short by stopping must not be reported as a pipeline error.
        QCOMPARE(pipeline.error(), 0);
    }
}

void tst_VDisplay::duplicationFollowsExtendMode_data()
{
    QTest::addColumn<int>("extend");
    QTest::addColumn<int>("mode");
    QTest::newRow("extended screen") << 1 << 2;
    QTest::newRow("primary screen") << 0 << 1;
}

// The monitor is plugged in for both rows, so the setting alone decides between mode 2 and mode 1.
void tst_VDisplay::duplicationFollowsExtendMode()
{
    QFETCH(int, extend);
    QFETCH(int, mode);
    QCOMPARE(Manager::createVirtualMonitor(), 0);
    QVERIFY(!isVirtualMonitorOnPrimary());
    writeSetting("extend_screen_enable", extend);
    DefaultPipelineEnvironment *env = DefaultPipelineEnvironment::instance();
    CaptureSituation situation;
    situation.target = env->desktopWindow();
    situation.extendMode = getExtendScreenEnable() != 0;
    situation.virtualMonitorOnPrimary = isVirtualMonitorOnPrimary();
    std::unique_ptr<IScreenGrabber> grabber(env->createGrabber(grabberSpec(CaptureBackend::ChangeDriven, situation)));
    // Put back before the checks, because a failing one returns at once and would leave the
    // setting on for later tests.
    writeSetting("extend_screen_enable", 0);
    // The cast gives null if the environment built another kind of grabber, which the next check
    // catches before mode() is called.
    auto *duplication = dynamic_cast<desktop_dxgicapture *>(grabber.get());
    QVERIFY(duplication);
    QCOMPARE(duplication->mode(), mode);
}

QTEST_MAIN(tst_VDisplay)
#include "tst_vdisplay.moc"
