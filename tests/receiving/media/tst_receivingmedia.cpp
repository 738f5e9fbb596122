// The receive path's media: I420 placement, the mirror decoder's drops, the
// camera decoder into a simulated virtual camera, the device choice, and end
// to end over loopback: the simulator pushes screen, camera and PCM and the
// view's grab shows the picture.

#include "av/framewidget.h"
#include "platform/backends.h"
#include "platform/tick.h"
#include "platform/vcamera/vcamera.h"
#include "receiver_sim/pushingsender.h"
#include "receiving/media/camerah264thread.h"
#include "receiving/media/cameramanager.h"
#include "receiving/media/decoderthread.h"
#include "receiving/media/i420.h"
#include "receiving/media/videopreview.h"
#include "receiving/media/videopreviewimpl.h"
#include "receiving/media/videopreviewserver.h"
#include "receiving/service/raop_service.h"
#include "receiving/serviceconfig.h"
#include "receiving/testkey.h"
#include "support/logcapture.h"
#include "support/threadwakes.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QtTest>
#include <QUdpSocket>

#include <arpa/inet.h>
#include <linux/videodev2.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <cstring>
#include <vector>

using receiversim::PushingSender;

namespace {

const char *kCamPath = "@device:pnp:\\\\?\\root#image#0000#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\camera";

std::atomic<quint32> gClock{100000};

QByteArray lastCameraFrame()
{
    QByteArray f(vcamera::kBufferBytes, '\0');
    int size = 0;
    if (!vcamera::simulatedLastFrame(kCamPath, reinterpret_cast<unsigned char *>(f.data()), f.size(), &size))
        return QByteArray();
    f.truncate(size);
    return f;
}

int lumaAt(const QByteArray &i420, int x, int y) { return uchar(i420[y * 1280 + x]); }
int uAt(const QByteArray &i420, int x, int y) { return uchar(i420[1280 * 720 + (y / 2) * 640 + x / 2]); }

} // namespace

class TstReceivingMedia : public QObject {
    Q_OBJECT
    LogCapture log;
    TestKey key{2048};

private slots:
    void initTestCase()
    {
        vcamera::setRealDevicesEnabled(false);
        qRegisterMetaType<av::VideoFrame>("av::VideoFrame");
        // The router's service, when a test first asks for it: loopback, any free ports.
        QVERIFY(key.pkey);
        const raop_service_config c = serviceConfig(key.privatePem, INADDR_LOOPBACK, 0, 0);
        VideoPreviewServer::setServiceConfigForTesting(&c);
    }

    void centreTable_data()
    {
        QTest::addColumn<int>("sw");
        QTest::addColumn<int>("lumaOffset");
        QTest::addColumn<int>("chromaOffset");
        QTest::newRow("720x1280 portrait -> 405") << 405 << 437 << 219;
        QTest::newRow("narrow 100") << 100 << 590 << 295;
    }
    void centreTable()
    {
        QFETCH(int, sw);
        QFETCH(int, lumaOffset);
        QFETCH(int, chromaOffset);
        std::vector<unsigned char> src(size_t(sw) * 720 * 2, 0);
        memset(src.data(), 200, size_t(sw) * 720);                          // Y
        memset(src.data() + size_t(sw) * 720, 60, size_t(sw / 2) * 360);     // U
        memset(src.data() + size_t(sw) * 720 + size_t(sw / 2) * 360, 90, size_t(sw / 2) * 360); // V
        std::vector<unsigned char> dst(vcamera::kBufferBytes, 7);
        fillBlackI420(dst.data(), 1280, 720);
        centreI420(src.data(), sw, 720, dst.data(), 1280, 720);
        for (int r : {0, 359, 719}) {
            const unsigned char *row = dst.data() + r * 1280;
            QCOMPARE(int(row[lumaOffset - 1]), 0);
            QCOMPARE(int(row[lumaOffset]), 200);
            QCOMPARE(int(row[lumaOffset + sw - 1]), 200);
            QCOMPARE(int(row[lumaOffset + sw]), 0);
        }
        const unsigned char *u = dst.data() + 1280 * 720;
        const unsigned char *v = u + 640 * 360;
        for (int r : {0, 179, 359}) {
            QCOMPARE(int(u[r * 640 + chromaOffset - 1]), 128);
            QCOMPARE(int(u[r * 640 + chromaOffset]), 60);
            QCOMPARE(int(u[r * 640 + chromaOffset + sw / 2 - 1]), 60);
            QCOMPARE(int(u[r * 640 + chromaOffset + sw / 2]), 128);
            QCOMPARE(int(v[r * 640 + chromaOffset]), 90);
            QCOMPARE(int(v[r * 640 + chromaOffset - 1]), 128);
        }
        QCOMPARE(int(dst[1382400]), 7); // nothing written past the I420 frame
    }

    // Configuration then frames: the first five pictures are dropped (4..0).
    void mirrorDecoderDrops()
    {
        const receiversim::H264Clip clip = receiversim::encodeH264Clip(320, 240, 9);
        decoderThread d;
        QMutex m;
        QVector<QSize> sizes;
        connect(&d, &decoderThread::RenderFrame, &d, [&](const av::VideoFrame &f) {
            QMutexLocker l(&m);
            sizes << f.size();
        }, Qt::DirectConnection);
        d.start();
        const int drops0 = log.count(QStringLiteral("drop frame "));
        d.putPacket(reinterpret_cast<const uchar *>(clip.config.constData()), clip.config.size(), 256);
        for (const QByteArray &f : clip.frames)
            d.putPacket(reinterpret_cast<const uchar *>(f.constData()), f.size(), 257);
        QTRY_COMPARE_WITH_TIMEOUT(log.count(QStringLiteral("drop frame ")) - drops0, 5, 10000);
        QTRY_COMPARE_WITH_TIMEOUT([&] { QMutexLocker l(&m); return sizes.size(); }(), 4, 10000);
        for (int c = 0; c <= 4; ++c)
            QVERIFY(log.contains(QStringLiteral("drop frame  %1").arg(c))
                    || log.contains(QStringLiteral("drop frame %1").arg(c)));
        {
            QMutexLocker l(&m);
            for (const QSize &s : sizes)
                QCOMPARE(s, QSize(320, 240));
        }
        // The same configuration again: the count restarts at five.
        d.putPacket(reinterpret_cast<const uchar *>(clip.config.constData()), clip.config.size(), 256);
        QCOMPARE(d.dropCount(), 5);
        for (const QByteArray &f : clip.frames)
            d.putPacket(reinterpret_cast<const uchar *>(f.constData()), f.size(), 257);
        QTRY_COMPARE_WITH_TIMEOUT([&] { QMutexLocker l(&m); return sizes.size(); }(), 8, 10000);
        d.stop();
    }

    // Without packets the stage sleeps until one comes or it is stopped, instead of
    // waking at a bounded wait's pace; a packet that comes later is still decoded.
    void idleStageSleepsUntilAPacket()
    {
        const receiversim::H264Clip clip = receiversim::encodeH264Clip(320, 240, 9);
        decoderThread d;
        QAtomicInt pictures;
        connect(&d, &decoderThread::RenderFrame, &d, [&](const av::VideoFrame &) { pictures.ref(); },
                Qt::DirectConnection);
        d.start();
        QTRY_VERIFY(threadwakes::ofThread(QStringLiteral("decoderThread")) >= 0);
        const qint64 before = threadwakes::ofThread(QStringLiteral("decoderThread"));
        QTest::qWait(1500); // idle: no packet comes
        const qint64 wakes = threadwakes::ofThread(QStringLiteral("decoderThread")) - before;
        // A 200 ms bound would have woken it about 7 times.
        QVERIFY2(wakes <= 2, qPrintable(QStringLiteral("%1 wake-ups").arg(wakes)));
        d.putPacket(reinterpret_cast<const uchar *>(clip.config.constData()), clip.config.size(), 256);
        for (const QByteArray &f : clip.frames)
            d.putPacket(reinterpret_cast<const uchar *>(f.constData()), f.size(), 257);
        QTRY_VERIFY_WITH_TIMEOUT(pictures.loadAcquire() > 0, 10000);
        d.stop();
        QVERIFY(d.isFinished());
    }

    void deviceChoice_data()
    {
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("chosen");
        const QString cat = QStringLiteral("{65e8773d-8f56-11d0-a3b9-00a0c9223196}");
        QTest::newRow("second of three") << QStringList{"usb#" + cat + "\\camera", "root#" + cat + "\\camera", "x"}
                                         << QStringList{"Webcam", "Raru Vizedid Camera", "Raru Vizedid"} << 0 << 1;
        QTest::newRow("Camera in upper case") << QStringList{"root#" + cat + "\\Camera"}
                                              << QStringList{"Raru Vizedid Camera"} << -2 << -1;
        QTest::newRow("no category") << QStringList{"root#camera"} << QStringList{"Raru Vizedid"} << -2 << -1;
        QTest::newRow("name case") << QStringList{"root#" + cat + "\\camera"} << QStringList{"raru vizedid"} << -2 << -1;
        QTest::newRow("no devices") << QStringList{} << QStringList{} << -1 << -1;
    }
    void deviceChoice()
    {
        QFETCH(QStringList, paths);
        QFETCH(QStringList, names);
        QFETCH(int, result);
        QFETCH(int, chosen);
        vcamera::clearSimulatedDevices();
        std::vector<QByteArray> keep;
        for (int i = 0; i < paths.size(); ++i) {
            keep.push_back(paths[i].toLatin1());
            vcamera::addSimulatedDevice(keep.back().constData(), names[i].toLatin1().constData());
        }
        CameraManager *cm = CameraManager::instance();
        QCOMPARE(cm->open(), result);
        if (result == 0) {
            std::vector<unsigned char> f(vcamera::kBufferBytes, 9);
            QCOMPARE(cm->setBuffer(f.data(), 3840, 1280, 720, 1), 0);
            QCOMPARE(cm->setBuffer(f.data(), 5760, 1920, 1080, 1), -3);
            for (int i = 0; i < paths.size(); ++i)
                QCOMPARE(vcamera::simulatedFrameCount(keep[size_t(i)].constData()), i == chosen ? 1 : 0);
            QCOMPARE(cm->close(), 0);
            // Closing shows black first.
            QCOMPARE(vcamera::simulatedFrameCount(keep[size_t(chosen)].constData()), 2);
            QCOMPARE(cm->close(), 0);
            QCOMPARE(vcamera::simulatedFrameCount(keep[size_t(chosen)].constData()), 2);
        }
        QCOMPARE(cm->setBuffer(nullptr, 3840, 1280, 720, 1), 0);
        vcamera::clearSimulatedDevices();
    }

    void cameraApiEdges()
    {
        vcamera::clearSimulatedDevices();
        for (int i = 0; i < 40; ++i)
            vcamera::addSimulatedDevice(QByteArray("dev" + QByteArray::number(i)).constData(), "n");
        QCOMPARE(CameraInit(), 0);
        QCOMPARE(GetNumDevices(), 32);
        char buf[8];
        QCOMPARE(GetDevicePath(-1, buf, sizeof buf), -1);
        QCOMPARE(GetDevicePath(32, buf, sizeof buf), -1);
        QCOMPARE(GetDevicePath(0, buf, sizeof buf), 1);
        QCOMPARE(QByteArray(buf), QByteArray("dev0"));
        char tiny[3];
        QCOMPARE(GetDevicePath(10, tiny, sizeof tiny), -1);
        std::vector<unsigned char> f(vcamera::kBufferBytes, 1);
        QCOMPARE(SetBuffer(f.data(), 3840, 1280, 720, 1), -1); // no device yet
        QCOMPARE(SetDevice("dev3"), 1);
        QCOMPARE(SetBuffer(f.data(), 5760, 1920, 1080, 1), -1);
        QCOMPARE(SetBuffer(f.data(), 3840, 1280, 720, 0), 1);
        QCOMPARE(vcamera::simulatedFrameCount("dev3"), 1);
        QCOMPARE(CameraUnInit(), 1);
        vcamera::clearSimulatedDevices();
    }

    // A driver that fills the whole card field leaves no terminator: the
    // name stops at the field's end, not in the bytes after it.
    void deviceNameWithinCard()
    {
        v4l2_capability cap;
        memset(&cap, 0, sizeof cap);
        memcpy(cap.card, "Loopback", 8);
        QCOMPARE(vcamera::deviceName(cap), std::string("Loopback"));
        memset(cap.card, 'c', sizeof cap.card);
        memcpy(cap.bus_info, "platform:v4l2loopback-000", 25);
        QCOMPARE(vcamera::deviceName(cap), std::string(sizeof cap.card, 'c'));
    }

    void cameraPictures_data()
    {
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::newRow("1920x1080") << 1920 << 1080;
        QTest::newRow("640x480 stretched") << 640 << 480;
        QTest::newRow("720x1280 portrait") << 720 << 1280;
    }
    void cameraPictures()
    {
        QFETCH(int, w);
        QFETCH(int, h);
        vcamera::clearSimulatedDevices();
        vcamera::addSimulatedDevice(kCamPath, "Raru Vizedid Camera");
        QCOMPARE(CameraManager::instance()->open(), 0);
        const receiversim::H264Clip clip = receiversim::encodeH264Clip(w, h, 2);
        CameraH264Thread t;
        t.start();
        t.putPacket(reinterpret_cast<const uchar *>(clip.config.constData()), clip.config.size(), 512);
        for (const QByteArray &f : clip.frames)
            t.putPacket(reinterpret_cast<const uchar *>(f.constData()), f.size(), 513);
        QTRY_VERIFY_WITH_TIMEOUT(vcamera::simulatedFrameCount(kCamPath) >= 2, 10000);
        const QByteArray frame = lastCameraFrame();
        QCOMPARE(frame.size(), vcamera::kI420Bytes);
        if (w < h) {
            // 405 wide at offset 437: black borders, picture between.
            QCOMPARE(lumaAt(frame, 10, 300), 0);
            QCOMPARE(lumaAt(frame, 1270, 300), 0);
            QCOMPARE(uAt(frame, 10, 300), 128);
            QCOMPARE(lumaAt(frame, 436, 300), 0);
            QVERIFY(lumaAt(frame, 437 + 200, 300) > 0);
            QCOMPARE(lumaAt(frame, 437 + 405, 300), 0);
            // Source pixel of (437+x, y): (x*720/405, y*1280/720), luma (sx+sy+8)&255.
            const int sx = 100 * 720 / 405, sy = 20 * 1280 / 720;
            QVERIFY(qAbs(lumaAt(frame, 437 + 100, 20) - ((sx + sy + 8) & 0xff)) <= 20);
        } else {
            // Stretched to 1280x720: (x, y) comes from (x*w/1280, y*h/720).
            const int x = 60, y = 30;
            const int expected = ((x * w / 1280) + (y * h / 720) + 8) & 0xff;
            QVERIFY2(qAbs(lumaAt(frame, x, y) - expected) <= 20,
                     qPrintable(QStringLiteral("%1 vs %2").arg(lumaAt(frame, x, y)).arg(expected)));
            QVERIFY(lumaAt(frame, 1279, 719) > 0); // filled to the corner, no border
        }
        t.stop();
        CameraManager::instance()->close();
        vcamera::clearSimulatedDevices();
    }

    void noCameraAfterFifteenSeconds_data()
    {
        QTest::addColumn<quint32>("start");
        QTest::addColumn<quint32>("askingMs"); // the clock moves while the request is made
        QTest::newRow("early in the tick") << quint32(100000) << quint32(0);
        QTest::newRow("across the tick's wrap") << quint32(0xffffffffu - 7000) << quint32(0);
        QTest::newRow("a slow request") << quint32(100000) << quint32(1000);
    }

    // Packets arrive but none decodes: after 15 s the no-camera picture and
    // one request; 15 s after the first ran out a second, however long the
    // first took to make.
    void noCameraAfterFifteenSeconds()
    {
        QFETCH(quint32, start);
        QFETCH(quint32, askingMs);
        gClock = start;
        vcamera::clearSimulatedDevices();
        vcamera::addSimulatedDevice(kCamPath, "Raru Vizedid Camera");
        QCOMPARE(CameraManager::instance()->open(), 0);
        platform::updateBackends([](platform::Backends &b) { b.tick = [] { return gClock.load(); }; });
        CameraH264Thread t;
        QSignalSpy req(&t, &CameraH264Thread::signal_request_byom);
        connect(
            &t, &CameraH264Thread::signal_request_byom, this, [askingMs] { gClock += askingMs; }, Qt::DirectConnection);
        t.start();
        t.reset();
        const QByteArray junk(300, '\x11');
        auto push = [&] { t.putPacket(reinterpret_cast<const uchar *>(junk.constData()), junk.size(), 513); };
        push();
        // The stage's thread opens its sink (and starts the 15 s) before it takes
        // its first packet; the clock moves only after that, however late the
        // thread gets to run on a loaded machine.
        QTRY_COMPARE(t.queued(), 0);
        gClock += 14999;
        push();
        QTRY_COMPARE(t.queued(), 0);
        QTest::qWait(100);
        QCOMPARE(req.count(), 0);
        gClock += 1;
        push();
        QTRY_COMPARE(req.count(), 1);
        const QByteArray frame = lastCameraFrame();
        QCOMPARE(frame.size(), vcamera::kI420Bytes);
        // Dark blue ground: low luma, U above grey, V below.
        QVERIFY(lumaAt(frame, 20, 20) < 70);
        QVERIFY(uAt(frame, 20, 20) > 135);
        // Light outline near the middle.
        int light = 0;
        for (int x = 500; x < 780; ++x)
            light += lumaAt(frame, x, 330) > 180 ? 1 : 0;
        QVERIFY(light > 0);
        gClock += 14999 - askingMs;
        push();
        QTRY_COMPARE(t.queued(), 0);
        QTest::qWait(100);
        QCOMPARE(req.count(), 1);
        gClock += 1;
        push();
        QTRY_COMPARE(req.count(), 2);
        t.stop();
        platform::updateBackends([](platform::Backends &b) { b.tick = {}; });
        CameraManager::instance()->close();
        vcamera::clearSimulatedDevices();
    }

    // The whole receive path over loopback.
    void endToEnd()
    {
        QUdpSocket consumer;
        QVERIFY(consumer.bind(QHostAddress::LocalHost, 51063));

        VideoPreview view;
        view.resize(320, 240);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        VideoPreviewServer *server = VideoPreviewServer::instance();
        raop_service *svc = server->receivingService();
        QVERIFY(raop_service_rtsp_listening(svc));
        QSignalSpy status(&view, &VideoPreview::VideoLoadingStatus);
        QSignalSpy again(&view, &VideoPreview::ByomRequestAgain);
        view.setPreviewEnabled(true);
        QCOMPARE(status.count(), 1);
        QCOMPARE(status.at(0).at(0).toInt(), 1);

        PushingSender s;
        s.setTarget(QHostAddress::LocalHost, raop_service_rtsp_port(svc), raop_service_mirror_port(svc));
        s.setPublicKeyPem(key.publicPem);
        s.setHardwareAddress(testHardwareAddress());
        s.setTimeoutMs(10000);
        QVERIFY(s.openRtsp());
        QCOMPARE(s.options(true).status, 200);
        const receiversim::H264Clip clip = receiversim::encodeH264Clip(320, 240, 12);

        // Not yet allowed: the screen stream is refused and so is its
        // connection, logged, no picture.
        QCOMPARE(s.setupVideo().status, 403);
        QVERIFY(s.openMirror(0));
        QVERIFY(s.mirrorClosedByPeer(0, 5000));
        QTRY_VERIFY(log.contains(QStringLiteral("mirror-data connection refused from a host not allowed: 127.0.0.1")));
        QCOMPARE(status.count(), 1);

        server->allowPeer(QStringLiteral("127.0.0.1"));
        view.setFeedPeer(QStringLiteral("127.0.0.1"));
        QCOMPARE(s.setupVideo().status, 200);
        QVERIFY(s.openMirror(0));
        QVERIFY(s.sendMirror(receiversim::mirrorPacket(256, clip.config)));
        for (const QByteArray &f : clip.frames)
            QVERIFY(s.sendMirror(receiversim::mirrorPacket(257, f)));
        QTRY_COMPARE_WITH_TIMEOUT(status.count(), 2, 15000);
        QCOMPARE(status.at(1).at(0).toInt(), 2);
        // The last frame (f = 11) ends on screen: grey of (x + y + 88) & 255
        // in video range. Repaints coalesce, so wait for the picture itself.
        auto matches = [&](QString *why) {
            const QImage grab = view.grab().toImage();
            if (grab.size() != QSize(320, 240)) {
                *why = QStringLiteral("size");
                return false;
            }
            for (const QPoint &pt : {QPoint(20, 20), QPoint(60, 40), QPoint(100, 30), QPoint(300, 200)}) {
                const int luma = (pt.x() + pt.y() + 88) & 0xff;
                const int expected = qBound(0, int((luma - 16) * 255 / 219.0), 255);
                if (qAbs(qGreen(grab.pixel(pt)) - expected) > 20) {
                    *why = QStringLiteral("%1,%2: %3 vs %4").arg(pt.x()).arg(pt.y()).arg(qGreen(grab.pixel(pt))).arg(expected);
                    return false;
                }
            }
            return true;
        };
        QString why;
        QTRY_VERIFY2_WITH_TIMEOUT(matches(&why), qPrintable(why), 15000);

        // BYOM: camera and microphone from the camera's address.
        vcamera::clearSimulatedDevices();
        vcamera::addSimulatedDevice(kCamPath, "Raru Vizedid Camera");
        server->setSilenceTimingForTesting(400, 300);
        QVERIFY(view.setCameraReady(QStringLiteral("127.0.0.1"), true));
        QVERIFY(view.isCameraReady());
        QCOMPARE(s.announce().status, 200);
        QCOMPARE(s.setupAudio(4096).status, 200);
        QCOMPARE(s.record().status, 200);
        QVERIFY(s.sendMirror(receiversim::mirrorPacket(512, clip.config)));
        for (int i = 0; i < 3; ++i)
            QVERIFY(s.sendMirror(receiversim::mirrorPacket(513, clip.frames[i])));
        QTRY_VERIFY_WITH_TIMEOUT(vcamera::simulatedFrameCount(kCamPath) >= 2, 10000);
        QVERIFY(s.sendRtpScript({1, 2, 3, 4, 5, 6}));
        int datagrams = 0, bytes = 0;
        QStringList wrongSizes; // not whole 16-bit stereo frames, or over 1152 bytes
        QTRY_VERIFY_WITH_TIMEOUT([&] {
            while (consumer.hasPendingDatagrams()) {
                const qint64 n = consumer.pendingDatagramSize();
                QByteArray d(int(n), '\0');
                consumer.readDatagram(d.data(), n);
                if (n <= 0 || n > 1152 || n % 4)
                    wrongSizes << QString::number(n);
                ++datagrams;
                bytes += int(n);
            }
            return datagrams >= 2;
        }(), 10000);
        QVERIFY2(wrongSizes.isEmpty(), qPrintable(wrongSizes.join(QLatin1Char(' '))));
        QVERIFY(bytes > 0);
        // Only the camera falls silent: the microphone goes on, and the watch
        // still asks again, for the camera.
        server->setSilenceTimingForTesting(200, 1500);
        again.clear();
        const int watched = log.count(QStringLiteral("camera elapsed"));
        quint16 seq = 7;
        QElapsedTimer feeding;
        feeding.start();
        while (again.isEmpty() && feeding.elapsed() < 15000) {
            QVERIFY(s.sendRtpScript({seq, quint16(seq + 1)}));
            seq += 2;
            QTest::qWait(50);
        }
        QVERIFY(!again.isEmpty());
        QTRY_VERIFY(log.count(QStringLiteral("camera elapsed")) > watched);
        {
            const QRegularExpression re(QStringLiteral("camera elapsed (-?\\d+) mir elapsed (-?\\d+)"));
            QRegularExpressionMatch m;
            for (const QString &line : log.lines())
                if (line.contains(re))
                    m = re.match(line);
            QVERIFY(m.hasMatch());
            QVERIFY2(m.captured(1).toLongLong() > 1500, qPrintable(m.captured(0)));
            QVERIFY2(m.captured(2).toLongLong() <= 1500, qPrintable(m.captured(0)));
        }

        QVERIFY(view.setCameraReady(QStringLiteral("127.0.0.1"), false));
        // Closing left black on the camera.
        const QByteArray black = lastCameraFrame();
        QCOMPARE(lumaAt(black, 640, 360), 0);
        QCOMPARE(uAt(black, 640, 360), 128);

        // TEARDOWN of the screen stream: status 4.
        const int before = status.count();
        s.teardown(119);
        QTRY_VERIFY_WITH_TIMEOUT(status.count() > before, 10000);
        QCOMPARE(status.last().at(0).toInt(), 4);
        vcamera::clearSimulatedDevices();
    }

    // A stop request ends only the views its sender feeds, and only when that
    // sender is allowed: another host on the LAN cannot end a mirror.
    void stopReachesOnlyItsViews()
    {
        VideoPreviewServer *server = VideoPreviewServer::instance();
        raop_service *svc = server->receivingService();
        QVERIFY(raop_service_rtsp_listening(svc));
        VideoPreview fed, other, idle;
        fed.setFeedPeer(QStringLiteral("127.0.0.4"));
        other.setFeedPeer(QStringLiteral("127.0.0.3"));
        server->allowPeer(QStringLiteral("127.0.0.4"));
        server->allowPeer(QStringLiteral("127.0.0.3"));
        QSignalSpy fedStatus(&fed, &VideoPreview::VideoLoadingStatus);
        QSignalSpy otherStatus(&other, &VideoPreview::VideoLoadingStatus);
        QSignalSpy idleStatus(&idle, &VideoPreview::VideoLoadingStatus);
        auto stop = [&](const char *source) {
            PushingSender s;
            s.setTarget(QHostAddress::LocalHost, raop_service_rtsp_port(svc), raop_service_mirror_port(svc));
            s.setSourceAddress(QHostAddress(QString::fromLatin1(source)));
            s.setTimeoutMs(5000);
            QVERIFY(s.openRtsp());
            QVERIFY(s.teardown(119).ok);
        };
        for (int i = 0; i < 3; ++i)
            stop("127.0.0.2"); // never allowed
        stop("127.0.0.4");
        QTRY_COMPARE_WITH_TIMEOUT(fedStatus.count(), 1, 10000);
        QCOMPARE(fedStatus.at(0).at(0).toInt(), 4);
        // The stops were delivered in order: none of the others came before.
        QCOMPARE(otherStatus.count(), 0);
        QCOMPARE(idleStatus.count(), 0);
        QVERIFY(log.contains(QStringLiteral("TEARDOWN refused from a host not allowed: 127.0.0.2")));
        server->revokePeer(QStringLiteral("127.0.0.4"));
        server->revokePeer(QStringLiteral("127.0.0.3"));
    }

    // Allowances compare addresses, whatever way they were written, and are
    // counted: each holder gives its own back.
    void allowancesCompareAddresses()
    {
        VideoPreviewServer *server = VideoPreviewServer::instance();
        server->allowPeer(QStringLiteral("::ffff:127.0.0.5"));
        QVERIFY(server->isPeerAllowed(QStringLiteral("127.0.0.5")));
        QVERIFY(server->isPeerAllowed(QStringLiteral("::ffff:127.0.0.5")));
        QVERIFY(!server->isPeerAllowed(QStringLiteral("127.0.0.6")));
        QVERIFY(!server->isPeerAllowed(QStringLiteral("not an address")));
        QVERIFY(!server->isPeerAllowed(QString()));
        server->allowPeer(QStringLiteral("127.0.0.5"));
        server->revokePeer(QStringLiteral("127.0.0.5"));
        QVERIFY(server->isPeerAllowed(QStringLiteral("127.0.0.5")));
        server->revokePeer(QStringLiteral("::ffff:127.0.0.5"));
        QVERIFY(!server->isPeerAllowed(QStringLiteral("127.0.0.5")));
    }

    // Two audio sessions deliver microphone audio at once: the resampler,
    // its buffer and the consumer's socket are shared, so every block must
    // leave whole (datagrams of whole stereo frames, nothing lost).
    // The consumer's socket is a plain UDP queue: what the sessions send
    // while its reader is not scheduled waits there, and what does not fit is
    // dropped by the kernel, which the client cannot see. So the sessions go
    // on only while the reader has taken all but a window of what they gave,
    // a window well below the queue's size; a byte that is then missing was
    // lost by the client.
    void concurrentMicrophoneSessions()
    {
        const int consumer = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        QVERIFY(consumer >= 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(51063);
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QVERIFY(::bind(consumer, reinterpret_cast<sockaddr *>(&at), sizeof at) == 0);
        // A larger queue lets the sessions run further ahead (the forced size
        // needs root; without it the system's limit applies).
        const int room = 4 * 1024 * 1024;
        if (setsockopt(consumer, SOL_SOCKET, SO_RCVBUFFORCE, &room, sizeof room) != 0)
            setsockopt(consumer, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
        int queue = 0;
        socklen_t queueSize = sizeof queue;
        QVERIFY(getsockopt(consumer, SOL_SOCKET, SO_RCVBUF, &queue, &queueSize) == 0);
        std::mutex progressMutex;
        std::condition_variable progress;
        std::atomic<qint64> bytes{0}, given{0};
        std::atomic<bool> whole{true}, reading{true};
        std::thread reader([&] {
            char d[65536];
            while (reading.load()) {
                pollfd p{consumer, POLLIN, 0};
                if (poll(&p, 1, 20) <= 0)
                    continue;
                const ssize_t n = ::recv(consumer, d, sizeof d, 0);
                if (n <= 0 || n > 1152 || n % 4)
                    whole = false;
                if (n > 0) {
                    std::lock_guard<std::mutex> l(progressMutex);
                    bytes += n;
                }
                progress.notify_all();
            }
        });
        VideoPreviewServer *server = VideoPreviewServer::instance();
        VideoPreview view;
        view.impl()->setCameraFlag(true);
        server->setCameraIp(QStringLiteral("127.0.0.1"));
        // Also when a check below fails: the reader stops and the server
        // takes no more microphone audio.
        auto end = qScopeGuard([&] {
            reading = false;
            reader.join();
            ::close(consumer);
            view.impl()->setCameraFlag(false);
            server->setCameraIp(QString());
        });
        constexpr int kRounds = 5, kBlocks = 200, kBlockBytes = 2048;
        // 22050 Hz mono in, 44100 Hz stereo out: four times the bytes, less
        // what each round's resampler still held.
        constexpr qint64 kOut = 4;
        constexpr qint64 kHeld = 4096;
        // An eighth of the queue's size: each 1152-byte datagram costs the
        // queue a little over 2 KiB, so the window fills at most a quarter.
        const qint64 window = qMax<qint64>(queue / 8, kBlockBytes * kOut);
        QByteArray block(kBlockBytes, '\0');
        for (int i = 0; i < kBlockBytes; ++i)
            block[i] = char((i * 13) & 0x7f);
        std::atomic<bool> stalled{false};
        // Each round starts without a resampler: both sessions' first blocks
        // race to make one.
        for (int round = 0; round < kRounds; ++round) {
            server->releaseAudio();
            std::atomic<int> go{0};
            auto session = [&] {
                while (!go.load()) {
                }
                for (int i = 0; i < kBlocks; ++i) {
                    if (!stalled.load()) {
                        // Bounded, once: a client that lost data never lets
                        // the reader catch up, and the count below says so.
                        std::unique_lock<std::mutex> l(progressMutex);
                        const qint64 held = (round + 1) * kHeld;
                        if (!progress.wait_for(l, std::chrono::seconds(10), [&] {
                                return given.load() * kOut - bytes.load() <= window + held;
                            }))
                            stalled = true;
                    }
                    given += kBlockBytes;
                    server->onAudioData(QStringLiteral("127.0.0.1"), block.constData(), block.size(), 4);
                }
            };
            std::thread a(session), b(session);
            go = 1;
            a.join();
            b.join();
        }
        const qint64 expected = qint64(kRounds) * 2 * kBlocks * kBlockBytes * kOut;
        const qint64 slack = kRounds * kHeld;
        QTRY_VERIFY2_WITH_TIMEOUT(bytes.load() >= expected - slack,
                                  qPrintable(QStringLiteral("%1 of %2 bytes").arg(bytes.load()).arg(expected)), 10000);
        QVERIFY(!stalled.load());
        QVERIFY(whole.load());
        QVERIFY2(bytes.load() <= expected + slack,
                 qPrintable(QStringLiteral("%1 of %2 bytes").arg(bytes.load()).arg(expected)));
    }

    // A resampled block leaves as datagrams of 1152 bytes and the rest.
    void audioDatagrams_data()
    {
        QTest::addColumn<int>("block");
        QTest::addColumn<QList<int>>("sizes");
        QTest::newRow("8192") << 8192 << QList<int>{1152, 1152, 1152, 1152, 1152, 1152, 1152, 128};
        QTest::newRow("2816") << 2816 << QList<int>{1152, 1152, 512};
        QTest::newRow("1152") << 1152 << QList<int>{1152};
    }
    void audioDatagrams()
    {
        QFETCH(int, block);
        QFETCH(QList<int>, sizes);
        QUdpSocket consumer;
        QVERIFY(consumer.bind(QHostAddress::LocalHost, 51063));
        QByteArray data(block, '\0');
        for (int i = 0; i < block; ++i)
            data[i] = char(i * 7);
        VideoPreviewServer::instance()->sendAudio(reinterpret_cast<const uchar *>(data.constData()), block);
        QList<int> got;
        QByteArray joined;
        QTRY_VERIFY_WITH_TIMEOUT([&] {
            while (consumer.hasPendingDatagrams()) {
                QByteArray d(int(consumer.pendingDatagramSize()), '\0');
                consumer.readDatagram(d.data(), d.size());
                got << d.size();
                joined += d;
            }
            return got.size() >= sizes.size();
        }(), 5000);
        QCOMPARE(got, sizes);
        QCOMPARE(joined, data); // in order, nothing lost or added
    }

    void loadingStatuses()
    {
        VideoPreview view;
        QSignalSpy status(&view, &VideoPreview::VideoLoadingStatus);
        view.setPreviewEnabled(true);
        view.setPreviewEnabled(true);
        view.setPreviewEnabled(false);
        QTRY_COMPARE(status.count(), 5);
        QList<int> codes;
        for (const auto &a : status)
            codes << a.at(0).toInt();
        QCOMPARE(codes, (QList<int>{1, 2, 1, 2, 3}));
        vcamera::clearSimulatedDevices();
        QVERIFY(!view.setCameraReady(QStringLiteral("10.213.0.2"), true)); // no virtual camera
        view.setCameraReady(QStringLiteral("10.213.0.2"), false);
    }

    void loadingTimeout()
    {
        VideoPreview view;
        QSignalSpy status(&view, &VideoPreview::VideoLoadingStatus);
        view.setPreviewEnabled(true);
        QTRY_COMPARE_WITH_TIMEOUT(status.count(), 2, 15000);
        QCOMPARE(status.at(1).at(0).toInt(), 0);
        QVERIFY(log.contains(QStringLiteral("Video Loading Timeout.")));
    }
};

QTEST_MAIN(TstReceivingMedia)
#include "tst_receivingmedia.moc"
