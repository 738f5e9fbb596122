// The casting session reads a receiver's replies whole, however the receiver's TCP
// segments cut them: both SETUP replies and the OPTIONS keep-alive reply; and a reply
// without end closes the control connection at the bound instead of being read on.

#include "fakeenvironment.h"
#include "receiver_sim/receiversimthread.h"
#include "sender/castprotocol.h"
#include "sender/desktop_rtsp.h"
#include "sender/frameheader.h"
#include "sender/isessionaudio.h"
#include "shell/logging/qslog.h"
#include "shell/logging/qslogdest.h"
#include "shell/socketporttool.h"

#include <QMutex>
#include <QStringList>

#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

using namespace receiversim;

namespace {

// What the session logs, for the replies it could read.
struct LogLines
{
    QMutex mutex;
    QStringList lines;
    bool contains(const QString &text)
    {
        QMutexLocker lock(&mutex);
        for (const QString &l : qAsConst(lines))
            if (l.contains(text))
                return true;
        return false;
    }
};
LogLines g_log;

class NullAudio : public ISessionAudio
{
public:
    void startRecorder() override {}
    void stopRecorder() override {}
    void pauseEncoder() override {}
    void resumeEncoder() override {}
};

// Ports of its own, 352 x 288 @ 20 as the casting parameters, safe frames decoded.
void prepare(ReceiverSim *sim)
{
    sim->setPorts(SimPorts::ephemeral());
    sim->setCastingParams(352, 288, 20, 1);
    sim->setSafeFrameDescrambler([](QByteArray &payload) {
        unscrambleFrameHead(reinterpret_cast<unsigned char *>(payload.data()), payload.size());
    });
}

// The session finds the simulator's casting and frame ports through the port table.
void usePorts(const SimPorts &p)
{
    socketPortTool::getInstance()->resetPorts();
    const QJsonObject table{{"hasChanged", true}, {"ports", QJsonObject{{"51040", p.session}, {"51030", p.frames}}}};
    socketPortTool::getInstance()->pausePortJson(QJsonDocument(table).toJson());
}

} // namespace

class tst_SessionReplies : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_workDir.isValid());
        QVERIFY(QDir::setCurrent(m_workDir.path()));
        QStandardPaths::setTestModeEnabled(true);
        QSettings(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/Vornix.ini"), QSettings::IniFormat).setValue("/Video/fps", 20);
        QsLogging::Logger &logger = QsLogging::Logger::instance();
        logger.setLoggingLevel(QsLogging::InfoLevel);
        logger.addDestination(QsLogging::DestinationFactory::createFunctorDestination(
            [](const QString &message, QsLogging::Level) {
                QMutexLocker lock(&g_log.mutex);
                g_log.lines << message;
            }));
    }

    void splitRepliesAreReadWhole_data()
    {
        QTest::addColumn<int>("gapMs");
        QTest::newRow("second half after 150 ms") << 150;
        QTest::newRow("second half after 600 ms") << 600;
    }
    void splitRepliesAreReadWhole()
    {
        QFETCH(int, gapMs);
        {
            QMutexLocker lock(&g_log.mutex);
            g_log.lines.clear();
        }
        ReceiverSimThread host;
        ReceiverSim *sim = host.sim();
        // A size the fake desktop does not have: only a fully read video SETUP reply gives it.
        prepare(sim);
        QVERIFY(host.start());
        sim->setFault(Channel::Session, Fault::SplitReplies, gapMs);
        const SimPorts p = sim->boundPorts();
        usePorts(p);

        FakeEnvironment env;
        QAtomicInt audioPort{-1};
        desktop_rtsp session("127.0.0.1", FakeEnvironment::Desktop, false, false);
        session.setPipelineEnvironment(&env);
        SessionComponentFactory f;
        f.createAudio = [&audioPort](const QString &, int port) -> ISessionAudio * {
            audioPort.storeRelease(port);
            return new NullAudio;
        };
        session.setComponentFactory(f);
        session.startRTSP();

        SimRecorder *rec = sim->recorder();
        // Audio SETUP reply: the data port reached the audio sender.
        QTRY_COMPARE_WITH_TIMEOUT(audioPort.loadAcquire(), int(p.audioData), 15000);
        // Video SETUP reply: the dictated casting parameters were read, and frames flow.
        QTRY_VERIFY_WITH_TIMEOUT(g_log.contains(QStringLiteral("casting 352 x 288 @ 20 feature 1")), 15000);
        QVERIFY(!g_log.contains(QStringLiteral("video SETUP reply unreadable")));
        QVERIFY(rec->waitUntil([&] { return sim->videoFramesDecoded() > 2; }, 15000));

        // OPTIONS reply: its JSON body (the key-frame request) comes in the second half.
        QVERIFY(rec->waitFor(Channel::Session, "options", 1, 10000));
        QCOMPARE(sim->framePackets(STREAM_TYPE_CONFIG), 1);
        sim->requestIdrOnce();
        QVERIFY2(rec->waitUntil([&] { return sim->framePackets(STREAM_TYPE_CONFIG) >= 2; }, 10000),
                 "the key-frame request in the split OPTIONS reply was lost");
        session.stopRTSP();
        QVERIFY(rec->waitFor(Channel::Session, "teardown", 1, 5000));
    }

    // An OPTIONS or SET_PARAMETER reply that never ends: the session reads the bound,
    // logs it, closes the control connection and ends as for a lost connection.
    void endlessReplyClosesTheSession_data()
    {
        QTest::addColumn<QString>("request");
        QTest::newRow("OPTIONS keep-alive") << QStringLiteral("OPTIONS");
        QTest::newRow("SET_PARAMETER") << QStringLiteral("SET_PARAMETER");
    }
    void endlessReplyClosesTheSession()
    {
        QFETCH(QString, request);
        {
            QMutexLocker lock(&g_log.mutex);
            g_log.lines.clear();
        }
        const QString ini = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)
                            + QStringLiteral("/Palvento.ini");
        QSettings(ini, QSettings::IniFormat).setValue("AspectRatio", 0);
        ReceiverSimThread host;
        ReceiverSim *sim = host.sim();
        prepare(sim);
        sim->setSessionFaultRequests({request});
        QVERIFY(host.start());
        // 64 MiB at most: the stream stays endless for any bound a reply may have.
        sim->setFault(Channel::Session, Fault::EndlessReplies, 64);
        usePorts(sim->boundPorts());

        FakeEnvironment env;
        desktop_rtsp session("127.0.0.1", FakeEnvironment::Desktop, false, false);
        session.setPipelineEnvironment(&env);
        SessionComponentFactory f;
        f.createAudio = [](const QString &, int) -> ISessionAudio * { return new NullAudio; };
        session.setComponentFactory(f);
        QAtomicInt lost{0}; // the status comes from the session's own thread
        connect(&session, &desktop_rtsp::notifyStatus, this, [&lost](int code) {
            if (code == STATUS_ERROR_STREAM_H264)
                lost.storeRelease(1);
        }, Qt::DirectConnection);
        session.startRTSP();

        SimRecorder *rec = sim->recorder();
        if (request == QLatin1String("SET_PARAMETER")) {
            // Once the cast runs, a new aspect ratio: the session tells the receiver.
            QVERIFY(rec->waitUntil([&] { return sim->videoFramesDecoded() > 0; }, 15000));
            QSettings(ini, QSettings::IniFormat).setValue("AspectRatio", 1);
        }
        const QString line = request + QStringLiteral(" reply from 127.0.0.1 longer than 16000 bytes; closing the connection");
        QTRY_VERIFY2_WITH_TIMEOUT(g_log.contains(line), qPrintable(line), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(lost.loadAcquire(), 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(sim->connectionCount(Channel::Session), 0, 10000);
        session.stopRTSP();
        QSettings(ini, QSettings::IniFormat).setValue("AspectRatio", 0);
    }

    void setupReplyTextWithZeroByte()
    {
        // {"casting_win_width": "12\0" "34", "casting_win_height": "720", "Framerate": "30",
        //  "feature": "1"} as a binary property list: read as the text before the zero byte, never a crash.
        const QByteArray reply = QByteArray::fromHex(
            "62706c6973743030d40102030405060708594672616d65726174655f101263617374696e675f77696e5f68"
            "65696768745f101163617374696e675f77696e5f776964746857666561747572655233305337323055313200"
            "3334513108111b30444c4f5359000000000000010100000000000000090000000000000000000000000000005b");
        const castprotocol::VideoSetupReply r = castprotocol::parseVideoSetupReply(reply);
        QVERIFY(r.readable && r.complete);
        // libplist hands the text over cut at its zero byte ("12"); before, its copying
        // reader asserted on it and ended the process.
        QCOMPARE(r.width, 12);
        QCOMPARE(r.height, 720);
        QCOMPARE(r.frameRate, 30);
        QCOMPARE(r.feature, 1);
    }

private:
    QTemporaryDir m_workDir;
};

QTEST_GUILESS_MAIN(tst_SessionReplies)
#include "tst_sessionreplies.moc"
