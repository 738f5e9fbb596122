// The local API's cast on a Wayland desktop: inside the headless desktop the test
// command starts for this program (scripts/wayland-session: sway, PipeWire and
// xdg-desktop-portal with its wlr back-end, which casts its output without asking),
// a client painting known colours, and the receiver simulator on loopback decoding
// what the client sends. The cast passes the desktop's consent step first, as the
// window's does, so its session finds the portal's stream.
#include "api/apicontroller.h"
#include "platform/screencast/waylandsession.h"
#include "platform/screencast/screencast.h"
#include "receiver_sim/receiversim.h"
#include "sender/desktop_rtsp.h"
#include "shell/socketporttool.h"
#include "support/logcapture.h"
#include "support/testhome.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>
#include <QtTest>

using namespace receiversim;

class tst_api_portal : public QObject
{
    Q_OBJECT
    TestHome home;
    QProcess painter;
    QThread simThread;
    ReceiverSim *sim = nullptr;

    bool haveDesktop() const { return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"); }

private slots:
    void initTestCase()
    {
        QVERIFY(home.install());
        ApiController *c = ApiController::instance();
        c->setQuitHandler([] {});
        // Pictures only: no audio, cursor or input beside them.
        c->setSessionFactory([](const QString &address, platform::WindowHandle target, bool, bool) {
            auto *s = new desktop_rtsp(address.toLatin1(), target, true, false);
            s->setComponentFactory(SessionComponentFactory());
            return s;
        });
    }

    void cleanupTestCase()
    {
        ApiController::instance()->shutdown();
        platform::ScreenCast::setActiveStream(nullptr);
        if (painter.state() != QProcess::NotRunning) {
            painter.terminate();
            if (!painter.waitForFinished(5000))
                painter.kill();
            painter.waitForFinished(2000);
        }
        if (sim) {
            sim->stop();
            ReceiverSim *s = sim;
            sim = nullptr;
            QMetaObject::invokeMethod(s, [s] { delete s; }, Qt::BlockingQueuedConnection);
        }
        simThread.quit();
        simThread.wait();
    }

    // startShareScreen answers 1 only for a cast that reaches the receiver: here
    // through the portal's stream, asked for by the API's own start.
    void castGoesThroughThePortal()
    {
        if (!haveDesktop())
            QSKIP("no Wayland desktop: run through scripts/wayland-session (the test command does)");
        QVERIFY(platform::isWaylandSession());
        painter.setProgram(QStringLiteral(WAYLAND_PAINT));
        painter.setArguments({QStringLiteral("e61e1e"), QStringLiteral("1e1ee6"), QStringLiteral("150")});
        painter.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        painter.start();
        QVERIFY(painter.waitForStarted(5000));
        QVERIFY(painter.waitForReadyRead(10000));
        QVERIFY(painter.readLine().startsWith("painted"));

        simThread.start();
        sim = new ReceiverSim;
        sim->moveToThread(&simThread);
        sim->setPorts(SimPorts::ephemeral());
        QVERIFY(sim->start(QHostAddress::LocalHost));
        const SimPorts p = sim->boundPorts();
        socketPortTool::getInstance()->resetPorts();
        socketPortTool::getInstance()->pausePortJson(
            QJsonDocument(QJsonObject{{"hasChanged", true},
                                      {"ports", QJsonObject{{"51040", p.session},
                                                            {"51030", p.frames},
                                                            {"51060", p.heartbeat},
                                                            {"52030", p.mirrorState}}}})
                .toJson());

        LogCapture log;
        ApiController *c = ApiController::instance();
        QList<int> results;
        QObject guard;
        connect(c, &ApiController::sendMsg, &guard, [&](const QByteArray &line) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            if (o.contains(QStringLiteral("replyStartShareScreen")))
                results << o.value(QStringLiteral("result")).toInt(-99);
        });
        c->dispatch("startShareScreen", {{"startShareScreen", 1}, {"IP", QStringLiteral("127.0.0.1")}});
        QTRY_VERIFY_WITH_TIMEOUT(!results.isEmpty(), 30000);
        QCOMPARE(results.first(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(sim->videoFramesDecoded() > 0, 20000);
        QVERIFY(c->isCasting());
        QVERIFY(log.count(QStringLiteral("the desktop portal's screen-cast stream is open")) >= 1);

        c->dispatch("stopShareScreen", {{"stopShareScreen", 1}});
        QTRY_VERIFY_WITH_TIMEOUT(!c->isCasting(), 10000);
    }
};

QTEST_GUILESS_MAIN(tst_api_portal)
#include "tst_api_portal.moc"
