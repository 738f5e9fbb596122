// End to end in the test LAN: the simulator's pushing role mirrors to the
// PC's receiving service on its default ports while its hostile role, a
// second host on the LAN, tries to end the mirror, set up streams of its own,
// take the mirror-data slots, flood the challenge and stall the service.

#include "av/framewidget.h"
#include "lan/netnsthread.h"
#include "lan/testlan.h"
#include "receiver_sim/hostilehost.h"
#include "receiver_sim/pushingsender.h"
#include "receiving/media/videopreview.h"
#include "receiving/media/videopreviewimpl.h"
#include "receiving/media/videopreviewserver.h"
#include "receiving/service/raop_service.h"
#include "receiving/serviceconfig.h"
#include "receiving/testkey.h"

#include <QElapsedTimer>
#include <QtTest>

#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <thread>

using receiversim::HostileHost;
using receiversim::HostileOptions;
using receiversim::HostileOutcome;
using receiversim::PushingSender;
using receiversim::PushReply;

class TestReceivingHostileLan : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { qRegisterMetaType<av::VideoFrame>("av::VideoFrame"); }
    void mirrorHoldsAgainstHostileHost();
};

void TestReceivingHostileLan::mirrorHoldsAgainstHostileHost()
{
    TESTLAN_CREATE_OR_SKIP(lan, 2);
    TestKey key(2048);
    QVERIFY(key.pkey);
    const raop_service_config c = serviceConfig(key.privatePem, INADDR_ANY, 51040, 51030);
    VideoPreviewServer::setServiceConfigForTesting(&c);
    VideoPreviewServer *server = nullptr;
    {
        testlan::NetnsScope inPc(lan->pc().netns);
        QVERIFY2(inPc.ok(), qPrintable(inPc.error()));
        server = VideoPreviewServer::instance();
    }
    QVERIFY(raop_service_rtsp_listening(server->receivingService()));
    QCOMPARE(raop_service_rtsp_port(server->receivingService()), quint16(51040));

    // The view shows the pusher, the receiver the client asked to push.
    const QString pusherIp = lan->receiver(0).address.toString();
    VideoPreview view;
    view.resize(320, 240);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QSignalSpy status(&view, &VideoPreview::VideoLoadingStatus);
    server->allowPeer(pusherIp);
    view.setFeedPeer(pusherIp);
    view.setPreviewEnabled(true);

    PushingSender pusher;
    pusher.setTarget(lan->pc().address); // default ports
    pusher.setPublicKeyPem(key.publicPem);
    pusher.setHardwareAddress(testHardwareAddress());
    pusher.setTimeoutMs(5000);
    {
        testlan::NetnsScope inReceiver(lan->receiver(0).netns);
        QVERIFY2(inReceiver.ok(), qPrintable(inReceiver.error()));
        QVERIFY(pusher.openRtsp());
        QVERIFY(pusher.openMirror(0));
    }
    bool valid = false;
    QCOMPARE(pusher.options(true, &valid).status, 200);
    QVERIFY(valid);
    QCOMPARE(pusher.setupVideo().status, 200);
    const receiversim::H264Clip clip = receiversim::encodeH264Clip(320, 240, 30);
    QVERIFY(pusher.sendMirror(receiversim::mirrorPacket(256, clip.config)));
    int next = 0;
    auto pushFrame = [&] {
        return pusher.sendMirror(receiversim::mirrorPacket(257, clip.frames[next++ % clip.frames.size()]));
    };
    // The pusher streams its screen as a receiver does, a frame every 40 ms,
    // until the view shows one: the decoder drops the first pictures after a
    // configuration, so a handful of frames alone never reach the view.
    QElapsedTimer firstPicture;
    firstPicture.start();
    while (status.count() < 2 && firstPicture.elapsed() < 15000) {
        QVERIFY(pushFrame());
        status.wait(40);
    }
    QVERIFY(status.count() >= 2);
    QCOMPARE(status.at(1).at(0).toInt(), 2); // the first picture reached the view

    // The hostile host, at once, on its own thread and in its own namespace.
    HostileOptions hostile;
    hostile.pc = lan->pc().address;
    hostile.attacks = QStringList{QStringLiteral("teardown119"), QStringLiteral("setup110"),
                                  QStringLiteral("setup96"), QStringLiteral("announce"), QStringLiteral("mirror"),
                                  QStringLiteral("flood"), QStringLiteral("never-read")};
    hostile.rounds = 3;
    QVector<HostileOutcome> outcomes;
    std::atomic<bool> done{false};
    QString hostileError;
    std::thread attacker([&] {
        testlan::NetnsScope inHost(lan->receiver(1).netns);
        if (!inHost.ok())
            hostileError = inHost.error();
        else
            outcomes = HostileHost(hostile).run();
        done = true;
    });
    // Throughout, the pusher's OPTIONS is answered within a second, and its
    // picture goes on.
    int answered = 0;
    qint64 slowest = 0;
    QElapsedTimer total;
    total.start();
    while (!done.load() && total.elapsed() < 60000) {
        QElapsedTimer t;
        t.start();
        QVERIFY(pusher.sendRaw(pusher.buildRequest("OPTIONS", "*", {})));
        const PushReply r = pusher.readReply(1000);
        slowest = qMax(slowest, t.elapsed());
        QVERIFY2(r.ok && r.status == 200, qPrintable(QStringLiteral("OPTIONS %1 unanswered").arg(answered + 1)));
        ++answered;
        QVERIFY(pushFrame());
        QTest::qWait(100);
    }
    attacker.join();
    QVERIFY2(hostileError.isEmpty(), qPrintable(hostileError));
    QVERIFY(done.load());
    QVERIFY(answered >= 3);
    QVERIFY2(slowest < 1000, qPrintable(QString::number(slowest)));

    for (const HostileOutcome &o : outcomes) {
        const QString what = o.attack + QLatin1Char(' ') + o.text;
        qInfo("hostile: %s round %d: %s%s", qPrintable(o.attack), o.round + 1, qPrintable(o.text),
              o.closed ? " (closed)" : "");
        if (o.attack == QLatin1String("setup110") || o.attack == QLatin1String("setup96") ||
            o.attack == QLatin1String("announce"))
            QVERIFY2(o.status == 403, qPrintable(what));
        else if (o.attack == QLatin1String("mirror"))
            QVERIFY2(o.closed, qPrintable(what));
        else if (o.attack == QLatin1String("flood"))
            QVERIFY2(o.text.contains(QLatin1String("refused")) && !o.text.startsWith(QLatin1String("20 signed")),
                     qPrintable(what));
    }
    QCOMPARE(outcomes.size(), hostile.attacks.size() * hostile.rounds);
    // TEARDOWN 119 from the hostile host changed nothing: no stop, the view
    // still shows the pusher's picture.
    for (const QList<QVariant> &s : status)
        QVERIFY(s.at(0).toInt() != 4);
    QVERIFY(view.isPreviewEnabled());
    const qint64 painted = view.impl()->output()->paintedFrames();
    for (int i = 0; i < 5; ++i)
        QVERIFY(pushFrame());
    QTRY_VERIFY_WITH_TIMEOUT(view.impl()->output()->paintedFrames() > painted, 10000);
    // The pusher's own stop still acts.
    QVERIFY(pusher.teardown(119).ok);
    QTRY_VERIFY_WITH_TIMEOUT(status.last().at(0).toInt() == 4, 10000);
    server->revokePeer(pusherIp);
}

QTEST_MAIN(TestReceivingHostileLan)
#include "tst_receivinghostilelan.moc"
