// End to end in the test LAN: the simulated receiver pushes to the PC's
// receiving service on its default ports (51040, 51030), as for TV mirror
// and bring-your-own-meeting.

#include "lan/netnsthread.h"
#include "lan/testlan.h"
#include "receiver_sim/pushingsender.h"
#include "servicefixture.h"

#include <QtTest>

using receiversim::PushingSender;
using receiversim::PushReply;

class TestReceivingPush : public QObject {
    Q_OBJECT
private slots:
    void scriptedSession();
};

void TestReceivingPush::scriptedSession()
{
    TESTLAN_CREATE_OR_SKIP(lan, 1);
    TestKey key(2048);
    QVERIFY(key.pkey);
    RecorderScope scope;
    raop_service *svc = nullptr;
    {
        testlan::NetnsScope inPc(lan->pc().netns);
        QVERIFY2(inPc.ok(), qPrintable(inPc.error()));
        svc = raop_service_create_with(&scope.rec, recordStop, testConfig(key.privatePem, INADDR_ANY, 51040, 51030));
        raop_service_start(svc);
    }
    QVERIFY(scope.rec.logged(QStringLiteral("VovIrad start success.")));
    QCOMPARE(raop_service_rtsp_port(svc), quint16(51040));
    QCOMPARE(raop_service_mirror_port(svc), quint16(51030));

    const QString receiverIp = lan->receiver(0).address.toString();
    PushingSender s;
    s.setTarget(lan->pc().address); // default ports
    s.setPublicKeyPem(key.publicPem);
    s.setHardwareAddress(testHardwareAddress());
    s.setTimeoutMs(10000);
    const receiversim::H264Clip clip = receiversim::encodeH264Clip(320, 240, 6);
    QVERIFY(!clip.config.isEmpty());
    QCOMPARE(clip.frames.size(), 6);
    {
        testlan::NetnsScope inReceiver(lan->receiver(0).netns);
        QVERIFY2(inReceiver.ok(), qPrintable(inReceiver.error()));
        QVERIFY(s.openRtsp());
        QVERIFY(s.openMirror(0));
        QVERIFY(s.openMirror(1));
        QVERIFY(s.sendRtp(QByteArray(), 9)); // creates the UDP socket here (an empty datagram to a closed port)
    }
    const QByteArray jack = "Apple-Jack-Status: connected; type=analog\r\n";
    bool valid = false;
    PushReply r = s.options(true, &valid);
    QVERIFY(r.ok);
    QVERIFY(valid); // signed over challenge || the PC's LAN address || hardware address
    quint16 dataPort = 0;
    r = s.setupVideo(&dataPort);
    QCOMPARE(dataPort, quint16(51030));
    QCOMPARE(r.header("Session"), QByteArray("ABBADDAA"));

    // Screen: configuration then frames; camera: configuration then frames.
    QVERIFY(s.sendMirror(receiversim::mirrorPacket(256, clip.config), 0));
    for (const QByteArray &f : clip.frames)
        QVERIFY(s.sendMirror(receiversim::mirrorPacket(257, f), 0, 333));
    QVERIFY(s.sendMirror(receiversim::mirrorPacket(512, clip.config), 1));
    QVERIFY(s.sendMirror(receiversim::mirrorPacket(513, clip.frames[0]), 1));
    QTRY_COMPARE_WITH_TIMEOUT(scope.rec.videoCount(), 9, 15000);
    {
        QMutexLocker l(&scope.rec.mutex);
        QVector<VideoPacket> screen;
        for (const VideoPacket &p : scope.rec.video) {
            QCOMPARE(p.remote, receiverIp);
            if (p.type == 256 || p.type == 257)
                screen.append(p);
        }
        QCOMPARE(screen.size(), 7);
        QCOMPARE(screen[0].payload, clip.config);
        for (int i = 0; i < clip.frames.size(); ++i)
            QCOMPARE(screen[i + 1].payload, clip.frames[i]);
    }

    QCOMPARE(s.announce().raw, "RTSP/1.0 200 OK\r\nCSeq: 3\r\n" + jack + "\r\n");
    quint16 audioData = 0, audioControl = 0;
    r = s.setupAudio(4096, &audioData, &audioControl);
    QVERIFY(audioData && audioControl);
    QCOMPARE(s.setParameter("text/parameters", "volume: -11.5\r\n").raw,
             "RTSP/1.0 200 OK\r\nCSeq: 5\r\n" + jack + "\r\n");
    QCOMPARE(s.setParameter("image/jpeg", QByteArray(300, '\xff')).status, 200);
    QCOMPARE(s.setParameter("application/x-dmap-tagged", "mlit").status, 200);
    QCOMPARE(s.record().raw, "RTSP/1.0 200 OK\r\nCSeq: 8\r\n" + jack + "Audio-Latency: 3750\r\n\r\n");
    QVERIFY(s.sendRtpScript({10, 11, 13, 12, 14, 14, 15}));
    QTRY_VERIFY_WITH_TIMEOUT(scope.rec.audioCount() >= 5, 10000);
    QCOMPARE(s.flush("seq=500;rtptime=0").raw, "RTSP/1.0 200 OK\r\nCSeq: 9\r\n" + jack + "\r\n");
    QTest::qWait(100); // the session applies the flush within its 5 ms pass
    QVERIFY(s.sendRtpScript({16, 499, 500, 501}));
    QTRY_VERIFY_WITH_TIMEOUT(scope.rec.audioCount() >= 7, 10000);
    {
        QMutexLocker l(&scope.rec.mutex);
        QCOMPARE(scope.rec.audioSequences, (QVector<int>{10, 11, 13, 14, 15, 500, 501}));
    }
    QCOMPARE(s.getParameter().raw, "RTSP/1.0 200 OK\r\nCSeq: 10\r\n" + jack +
                                       "Content-Type: text/parameters\r\nContent-Length: 15\r\n\r\nVolume 1.000000");
    r = s.teardown(119);
    QCOMPARE(r.raw, "RTSP/1.0 200 OK\r\nCSeq: 11\r\n" + jack + "Connection: close\r\n\r\n");
    QVERIFY(s.waitClosed(10000));
    QCOMPARE(scope.rec.stopCount(), 1);
    QCOMPARE(scope.rec.stops.first(), receiverIp + QStringLiteral("+ctx"));
    raop_service_destroy(svc);
}

QTEST_GUILESS_MAIN(TestReceivingPush)
#include "tst_receivingpush.moc"
