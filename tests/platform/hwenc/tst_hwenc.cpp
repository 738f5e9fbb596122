// The Quick Sync encoder: its parameter choices, the probe on a machine without the
// hardware, and a cast that falls back to the software encoder.

#include "platform/hwenc/hwencodedevice.h"
#include "receiver_sim/receiversim.h"
#include "sender/defaultpipelineenvironment.h"
#include "sender/desktop_namager.h"
#include "sender/encoder/qsvencoder.h"
#include "sender/encoder/qsvparams.h"
#include "shell/socketporttool.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QStandardPaths>
#include <QtTest>

#include <cstring>
#include <vector>

using namespace qsv;

// Checks the encoder's pure decisions (version, size, rate, layout, input path, messages, copies)
// with tables of rows, then the encoder object and a whole cast on a machine without a render
// node. Each _data function fills the table that the function of the same name reads back with
// QFETCH, once per row, so a column name has to match the variable fetched. initTestCase runs
// first and points Qt's standard paths and the working directory at test locations, which the cast
// at the end relies on for its settings file. That cast runs a real pipeline against a simulated
// receiver living on a thread of its own.
class tst_HwEnc : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void versionPolicy_data();
    void versionPolicy();
    void encoderChoice_data();
    void encoderChoice();
    void frameLayout_data();
    void frameLayout();
    void inputPath_data();
    void inputPath();
    void statusText_data();
    void statusText();
    void accessUnitIntoPipelineBuffer_data();
    void accessUnitIntoPipelineBuffer();
    void headerStore_data();
    void headerStore();
    void emptyHeaderReportsNoBytes();
    void probeWithoutHardware();
    void castFallsBackToSoftware();

private:
    // Working directory for the whole run; QTemporaryDir removes it when the test object is
    // destroyed.
    QTemporaryDir m_workDir;
};

void tst_HwEnc::initTestCase()
{
    // Test mode has to be on before any writableLocation() call, or the paths would be the user's
    // real ones and castFallsBackToSoftware would write into real settings.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_workDir.isValid());
    QVERIFY(QDir::setCurrent(m_workDir.path()));
    // castFallsBackToSoftware puts its settings.ini in this directory.
    QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
}

// The accepted minor version depends on how the library was reached: 1.17 passes on the modern
// path but not on the legacy one, and 1.25 is refused on both the modern and the fallback path.
// The path travels as an int, so the enum needs no metatype of its own.
void tst_HwEnc::versionPolicy_data()
{
    QTest::addColumn<int>("path");
    QTest::addColumn<int>("minor");
    QTest::addColumn<bool>("supported");
    QTest::newRow("modern 1.25") << int(ProbePath::Modern) << 25 << false;
    QTest::newRow("modern 1.17") << int(ProbePath::Modern) << 17 << true;
    QTest::newRow("legacy 1.17") << int(ProbePath::Legacy) << 17 << false;
    QTest::newRow("legacy 1.8") << int(ProbePath::Legacy) << 8 << false;
    QTest::newRow("legacy 1.11") << int(ProbePath::Legacy) << 11 << false;
    QTest::newRow("legacy 1.19") << int(ProbePath::Legacy) << 19 << true;
    QTest::newRow("fallback 1.25") << int(ProbePath::Fallback) << 25 << false;
    QTest::newRow("fallback 1.35") << int(ProbePath::Fallback) << 35 << true;
}

void tst_HwEnc::versionPolicy()
{
    QFETCH(int, path);
    QFETCH(int, minor);
    QFETCH(bool, supported);
    QCOMPARE(versionSupported(ProbePath(path), 1, minor), supported);
}

void tst_HwEnc::encoderChoice_data()
{
    QTest::addColumn<QSize>("source");
    QTest::addColumn<QSize>("box");
    QTest::addColumn<int>("fps");
    QTest::addColumn<int>("bitrate");
    QTest::addColumn<QSize>("encoded");
    QTest::addColumn<int>("chosenRate");
    QTest::addColumn<int>("kbps");
    QTest::addColumn<int>("inputMode");
    // In these rows inputMode is 1 where the picture keeps its source size and 0 where it is
    // scaled to the box. The kbit/s value is the bit rate divided by 1000 and cut, not rounded:
    // 5242880 gives 5242.
    QTest::newRow("1080p in 1080p box") << QSize(1920, 1080) << QSize(1920, 1080) << 30 << 0 << QSize(1920, 1080)
                                       << 5242880 << 5242 << 1;
    QTest::newRow("1440p, 30 fps") << QSize(2560, 1440) << QSize(1920, 1080) << 30 << 0 << QSize(1920, 1080)
                                  << 5242880 << 5242 << 0;
    // Same sizes as the row before at twice the frame rate: the chosen rate doubles from 5242880
    // to 10485760.
    QTest::newRow("1440p, 60 fps") << QSize(2560, 1440) << QSize(1920, 1080) << 60 << 0 << QSize(1920, 1080)
                                  << 10485760 << 10485 << 0;
    // The width limits the scale: 768 * 1280 / 1366 is 719.6, cut to 719, so an odd height is a
    // legal result. The rate comes from the source size, not the encoded one: 1366 * 5.5 * 768 =
    // 5769984, hence 5769 kbit/s.
    QTest::newRow("1366x768 in 720p box") << QSize(1366, 768) << QSize(1280, 720) << 25 << 0 << QSize(1280, 719)
                                         << int(1366 * 5.5f * 768) << int(1366 * 5.5f * 768) / 1000 << 0;
    // A source smaller than the box is not enlarged. At 60 fps the factor is 8.5 instead of 5.5:
    // 1024 * 8.5 * 768 = 6684672, hence 6684 kbit/s.
    QTest::newRow("small, fast") << QSize(1024, 768) << QSize(1920, 1080) << 60 << 0 << QSize(1024, 768)
                                << int(1024 * 8.5f * 768) << int(1024 * 8.5f * 768) / 1000 << 1;
    // A bit rate other than 0 is taken as given; 0 in the other rows lets chooseEncoder work one
    // out.
    QTest::newRow("given rate") << QSize(1920, 1080) << QSize(1920, 1080) << 30 << 2000000 << QSize(1920, 1080)
                               << 2000000 << 2000 << 1;
    // 100 Mbit/s is 100000 kbit/s: the 16-bit field holds its largest value, not the remainder.
    QTest::newRow("rate beyond the field") << QSize(1920, 1080) << QSize(1920, 1080) << 30 << 100000000
                                          << QSize(1920, 1080) << 100000000 << 65535 << 1;
    // A portrait source is taller than the box as written, yet it keeps its full size and gets the
    // rate of the landscape 1080p row.
    QTest::newRow("portrait") << QSize(1080, 1920) << QSize(1920, 1080) << 30 << 0 << QSize(1080, 1920)
                             << 5242880 << 5242 << 1;
}

void tst_HwEnc::encoderChoice()
{
    QFETCH(QSize, source);
    QFETCH(QSize, box);
    QFETCH(int, fps);
    QFETCH(int, bitrate);
    QFETCH(QSize, encoded);
    QFETCH(int, chosenRate);
    QFETCH(int, kbps);
    QFETCH(int, inputMode);
    const EncoderChoice c = chooseEncoder(source.width(), source.height(), fps, bitrate, box.width(), box.height());
    QCOMPARE(c.encoded, encoded);
    QCOMPARE(c.bitrate, chosenRate);
    QCOMPARE(int(c.targetKbps), kbps);
    QCOMPARE(c.inputMode, inputMode);
    // The pixel format has to follow inputMode: RGB4 for 1, NV12 for 0. A mismatch would have
    // frames filled in one layout and read in another.
    QCOMPARE(c.fourcc, inputMode ? kFourccRgb4 : kFourccNv12);
}

void tst_HwEnc::frameLayout_data()
{
    QTest::addColumn<QSize>("encoded");
    QTest::addColumn<bool>("rgb4");
    QTest::addColumn<QList<int>>("cropW_cropH_width_height_chroma");
    // The surface height is rounded up to a multiple of 16 (1080 becomes 1088) while the crop
    // keeps the 1080 lines that carry picture.
    QTest::newRow("1080p RGB4") << QSize(1920, 1080) << true << QList<int>{1920, 1080, 1920, 1088, 3};
    QTest::newRow("1280x719 NV12") << QSize(1280, 719) << false << QList<int>{1280, 719, 1280, 720, 1};
    // With NV12 the crop width grows together with the surface, 1366 to 1408, a multiple of 64.
    // With RGB4, in the next row, only the surface grows, to 1376 = 86 * 16, and the crop stays at
    // 1366.
    QTest::newRow("1366x768 NV12") << QSize(1366, 768) << false << QList<int>{1408, 768, 1408, 768, 1};
    QTest::newRow("1366x768 RGB4") << QSize(1366, 768) << true << QList<int>{1366, 768, 1376, 768, 3};
}

void tst_HwEnc::frameLayout()
{
    QFETCH(QSize, encoded);
    QFETCH(bool, rgb4);
    QFETCH(QList<int>, cropW_cropH_width_height_chroma);
    const FrameLayout l = encoderFrameLayout(encoded, rgb4 ? kFourccRgb4 : kFourccNv12);
    // The extra parentheses keep the commas inside the braces from being read as separate macro
    // arguments.
    QCOMPARE((QList<int>{l.cropW, l.cropH, l.width, l.height, l.chromaFormat}), cropW_cropH_width_height_chroma);
}

void tst_HwEnc::inputPath_data()
{
    QTest::addColumn<bool>("rgb4Accepted");
    QTest::addColumn<QSize>("encoded");
    QTest::addColumn<int>("path");
    QTest::newRow("RGB4 direct") << true << QSize(3840, 2160) << int(InputPath::Direct);
    QTest::newRow("NV12 1080p converted") << false << QSize(1920, 1080) << int(InputPath::SoftwareConversion);
    // The limit is inclusive: 2560x1600 is still converted in software, and the larger 4K picture
    // goes through VPP.
    QTest::newRow("NV12 at the limit") << false << QSize(2560, 1600) << int(InputPath::SoftwareConversion);
    QTest::newRow("NV12 4K through VPP") << false << QSize(3840, 2160) << int(InputPath::Vpp);
}

void tst_HwEnc::inputPath()
{
    QFETCH(bool, rgb4Accepted);
    QFETCH(QSize, encoded);
    QFETCH(int, path);
    QCOMPARE(int(chooseInputPath(rgb4Accepted ? kFourccRgb4 : kFourccNv12, encoded)), path);
}

void tst_HwEnc::statusText_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("text");
    // Success names no source. Known errors end with the source and its number, while codes
    // without a text of their own, positive warnings included, fall back to the numeric form.
    QTest::newRow("none") << 0 << QByteArray("\n No error.\n");
    QTest::newRow("unknown") << -1 << QByteArray("\n Unknown error: src 7\n");
    QTest::newRow("more data") << -10 << QByteArray("\n More input data expected. src 7\n");
    QTest::newRow("device") << -17 << QByteArray("\n Device operation failure. src 7\n");
    QTest::newRow("audio") << -20 << QByteArray("\n Invalid audio parameters. src 7\n");
    QTest::newRow("other") << -99 << QByteArray("\nError code -99,\tsrc\t7\n\n");
    QTest::newRow("warning") << 5 << QByteArray("\nError code 5,\tsrc\t7\n\n");
}

void tst_HwEnc::statusText()
{
    QFETCH(int, status);
    QFETCH(QByteArray, text);
    QCOMPARE(statusMessage(status, "src", 7), text);
}

void tst_HwEnc::accessUnitIntoPipelineBuffer_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("fits");
    QTest::newRow("small picture") << 4000 << true;
    QTest::newRow("exactly the buffer") << IScreenEncoder::OutputCapacity << true;
    QTest::newRow("one byte more") << IScreenEncoder::OutputCapacity + 1 << false;
}

void tst_HwEnc::accessUnitIntoPipelineBuffer()
{
    QFETCH(int, length);
    QFETCH(bool, fits);
    std::vector<unsigned char> unit(static_cast<size_t>(length));
    // A running pattern that starts at 1, so a copy that is shifted or cut short shows up, and the
    // first byte differs from the 0xAA filling.
    for (size_t i = 0; i < unit.size(); ++i)
        unit[i] = static_cast<unsigned char>(i * 7 + 1);
    // The 16 spare bytes give a write past the capacity somewhere harmless to land, where the last
    // check of this test finds it.
    std::vector<unsigned char> out(size_t(IScreenEncoder::OutputCapacity) + 16, 0xAA);
    // The pipeline clears the length before each call, as the encoder contract says.
    int outLength = 0;
    const int rc = copyAccessUnit(unit.data(), quint32(length), out.data(), &outLength);
    if (fits) {
        QCOMPARE(rc, 0);
        QCOMPARE(outLength, length);
        QVERIFY(std::equal(unit.begin(), unit.end(), out.begin()));
    } else {
        QVERIFY(rc < 0);
        QCOMPARE(outLength, 0);
        // A unit that does not fit is refused before anything is copied; a truncated access unit
        // would be a damaged picture.
        QCOMPARE(out[0], static_cast<unsigned char>(0xAA));
    }
    QCOMPARE(out[size_t(IScreenEncoder::OutputCapacity)], static_cast<unsigned char>(0xAA));
}

void tst_HwEnc::headerStore_data()
{
    QTest::addColumn<int>("spsLength");
    QTest::addColumn<int>("ppsLength");
    QTest::addColumn<int>("capacity");
    QTest::addColumn<bool>("ok");
    QTest::newRow("both") << 20 << 5 << 1024 << true;
    QTest::newRow("no SPS") << 0 << 5 << 1024 << false;
    QTest::newRow("no PPS") << 20 << 0 << 1024 << false;
    // Each set would fit alone, but 100 + 100 bytes exceed 150: the check has to be on the sum.
    QTest::newRow("too long for the header") << 100 << 100 << 150 << false;
}

void tst_HwEnc::headerStore()
{
    QFETCH(int, spsLength);
    QFETCH(int, ppsLength);
    QFETCH(int, capacity);
    QFETCH(bool, ok);
    const QByteArray sps(spsLength, 'S'), pps(ppsLength, 'P');
    QByteArray header(capacity, 'x');
    // Neither 0 nor a valid length, so the zero expected on failure can only have been written by
    // storeHeader itself.
    int headerLength = 1234;
    const int rc = storeHeader(reinterpret_cast<const unsigned char *>(sps.constData()), spsLength,
                               reinterpret_cast<const unsigned char *>(pps.constData()), ppsLength,
                               reinterpret_cast<unsigned char *>(header.data()), capacity, &headerLength);
    if (ok) {
        QCOMPARE(rc, 0);
        QCOMPARE(headerLength, spsLength + ppsLength);
        // The SPS comes first and the PPS follows directly, 20 + 5 = 25 bytes in the first row.
        QCOMPARE(header.left(headerLength), sps + pps);
    } else {
        // Without both parameter sets the stream cannot be decoded: Init has to fail.
        QVERIFY(rc < 0);
        QCOMPARE(headerLength, 0);
        // Failure leaves the buffer untouched, so no SPS without its PPS is left behind in it.
        QCOMPARE(header, QByteArray(capacity, 'x'));
    }
}

void tst_HwEnc::emptyHeaderReportsNoBytes()
{
    // An encoder that never got its parameter sets hands out nothing, whatever the
    // caller's buffer holds.
    QSVEncoder enc;
    unsigned char buffer[1024];
    std::memset(buffer, 0x5A, sizeof buffer);
    // The length is passed in as the buffer's size and comes back as the bytes written, so it has
    // to be set again before the second call.
    int length = int(sizeof buffer);
    QCOMPARE(enc.GetHeader(buffer, &length), 0);
    QCOMPARE(length, 0);
    enc.Init(1280, 720, 0, 25, 0, 1920, 1080); // fails here: no hardware
    length = int(sizeof buffer);
    QCOMPARE(enc.GetHeader(buffer, &length), 0);
    QCOMPARE(length, 0);
    QCOMPARE(buffer[0], static_cast<unsigned char>(0x5A));
    enc.Close();
}

void tst_HwEnc::probeWithoutHardware()
{
    if (platform::HwEncodeDevice::renderNodePresent())
        QSKIP("this machine has a GPU render node; the no-hardware path is not what it shows");
    platform::HwEncodeDevice device;
    QVERIFY(!device.open());
    QVERIFY(!device.isOpen());
    QCOMPARE(isQsvAvailable(), 0);
    // The answer has to stay the same when it comes from the cache.
    QCOMPARE(isQsvAvailable(), 0); // cached
    // No encoder object at all is the pipeline environment's answer without hardware.
    QVERIFY(!DefaultPipelineEnvironment::instance()->createHardwareEncoder());
    // Even when constructed anyway, the encoder fails its Init with a status, never success.
    QSVEncoder enc;
    QVERIFY(enc.Init(1280, 720, 0, 25, 0, 1920, 1080) < 0);
    // Close has to succeed after a failed Init too, so a caller can clean up without tracking how
    // far Init got.
    QCOMPARE(enc.Close(), 0);
}

void tst_HwEnc::castFallsBackToSoftware()
{
    if (platform::HwEncodeDevice::renderNodePresent())
        QSKIP("this machine has a GPU render node");
    {
        // The braces end the QSettings object's life here, which writes the file out before the
        // pipeline is created. Hardware encoding is asked for, so software pictures can only come
        // from the fallback.
        QSettings s(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)
                        + QLatin1String("/settings.ini"),
                    QSettings::IniFormat);
        s.setValue("HardwareEncode", 1);
        s.setValue("extend_screen_enable", 0);
    }
    QThread simThread;
    simThread.start();
    auto *sim = new receiversim::ReceiverSim;
    // The simulator has no parent, which moveToThread requires; from here on its events are
    // handled on simThread.
    sim->moveToThread(&simThread);
    sim->setPorts(receiversim::SimPorts::ephemeral());
    QVERIFY(sim->start(QHostAddress::LocalHost));
    // The simulator listens on whatever ports were free, so the client needs a table leading from
    // its usual port 51030 to the one really bound. It can be built only after start(), and has to
    // be handed over before the pipeline connects.
    const QJsonObject table{{"hasChanged", true}, {"ports", QJsonObject{{"51030", sim->boundPorts().frames}}}};
    socketPortTool::getInstance()->pausePortJson(QJsonDocument(table).toJson());
    {
        // The inner scope destroys the pipeline while the simulator is still running.
        desktop_namager pipeline(QStringLiteral("127.0.0.1"), DefaultPipelineEnvironment::instance());
        pipeline.updateCastingParams(640, 360, 15, 0);
        pipeline.startMirror();
        // Decoded pictures, not just received packets, prove that the fallback produced a usable
        // stream.
        QTRY_VERIFY_WITH_TIMEOUT(sim->videoFramesDecoded() >= 3, 30000);
        QVERIFY(sim->framePackets(256) >= 1);
        pipeline.stopMirror();
        // Falling back counts as normal operation: the pipeline must not report an error for it.
        QCOMPARE(pipeline.error(), 0);
    }
    sim->stop();
    // A QObject has to be deleted on the thread it lives on. The blocking call needs that thread's
    // event loop, so it comes before quit(); after it, the call would wait forever.
    QMetaObject::invokeMethod(sim, [sim] { delete sim; }, Qt::BlockingQueuedConnection);
    simThread.quit();
    simThread.wait();
}

QTEST_MAIN(tst_HwEnc)
#include "tst_hwenc.moc"
