// The frame pipeline on its own against the simulator's frame port.

#include "fakeenvironment.h"
#include "receiver_sim/receiversim.h"
#include "sender/desktop_namager.h"
#include "shell/socketporttool.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QtTest>

using namespace receiversim;

class tst_FramePipeline : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void captureRate_data();
    void captureRate();
    void slowReader();

private:
    QTemporaryDir m_workDir;
    QThread m_thread;
    ReceiverSim *m_sim = nullptr;
};

void tst_FramePipeline::initTestCase()
{
    // Vornix.ini is read from the working folder: keep ours away from other tests.
    QVERIFY(m_workDir.isValid());
    QVERIFY(QDir::setCurrent(m_workDir.path()));
    m_thread.start();
    m_sim = new ReceiverSim;
    m_sim->moveToThread(&m_thread);
    m_sim->setPorts(SimPorts::ephemeral());
    QVERIFY(m_sim->start(QHostAddress::LocalHost));
    const QJsonObject table{{"hasChanged", true}, {"ports", QJsonObject{{"51030", m_sim->boundPorts().frames}}}};
    socketPortTool::getInstance()->pausePortJson(QJsonDocument(table).toJson());
}

void tst_FramePipeline::cleanupTestCase()
{
    m_sim->stop();
    QMetaObject::invokeMethod(m_sim, [s = m_sim] { delete s; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

void tst_FramePipeline::captureRate_data()
{
    QTest::addColumn<QVariant>("setting");
    QTest::addColumn<int>("fps");
    QTest::newRow("absent") << QVariant() << 25;
    QTest::newRow("zero") << QVariant(0) << 25;
    QTest::newRow("negative") << QVariant(-3) << 25;
    QTest::newRow("set") << QVariant(12) << 12;
}

void tst_FramePipeline::captureRate()
{
    QFETCH(QVariant, setting);
    QFETCH(int, fps);
    {
        QSettings ini(QStringLiteral("Vornix.ini"), QSettings::IniFormat);
        if (setting.isValid())
            ini.setValue("/Video/fps", setting);
        else
            ini.remove("/Video/fps");
    }
    FakeEnvironment env;
    desktop_namager pipeline(QStringLiteral("127.0.0.1"), &env);
    QCOMPARE(pipeline.fps(), fps);
    QCOMPARE(pipeline.frameRatePeriodMs(), 1000 / fps);
}

void tst_FramePipeline::slowReader()
{
    // A receiver that reads 600 bytes every 50 ms: the pipeline slows down to its pace
    // instead of piling frames up in memory, and still stops promptly.
    QSettings(QStringLiteral("Vornix.ini"), QSettings::IniFormat).setValue("/Video/fps", 30);
    m_sim->setFault(Channel::Frames, Fault::SlowReading, 600);
    FakeEnvironment env(QSize(640, 480));
    desktop_namager pipeline(QStringLiteral("127.0.0.1"), &env);
    pipeline.setTargetWindow(FakeEnvironment::Desktop);
    pipeline.startMirror();
    QTest::qWait(4000);
    QCOMPARE(pipeline.error(), 0);
    QVERIFY(pipeline.firstFrameSent());
    // Never more than a little beyond one chunk waits in the socket's own buffer.
    QVERIFY2(pipeline.maxPendingWrite() <= 64 * 1024 + desktop_namager::ChunkSize,
             qPrintable(QString::number(pipeline.maxPendingWrite())));
    // Far fewer pictures were captured than 4 s at 30 fps would give: the writes pace it.
    qInfo("grabs %d, max pending %lld", env.grabs(), pipeline.maxPendingWrite());
    QVERIFY2(env.grabs() < 100, qPrintable(QString::number(env.grabs())));
    QElapsedTimer t;
    t.start();
    pipeline.stopMirror();
    QVERIFY2(t.elapsed() < 5000, qPrintable(QString::number(t.elapsed())));
    m_sim->clearFaults();
    QVERIFY(m_sim->recorder()->waitUntil([&] { return m_sim->videoFramesDecoded() >= 1; }, 10000));
}

QTEST_GUILESS_MAIN(tst_FramePipeline)
#include "tst_framepipeline.moc"
