// The preview windows: the toolbar's codes, the drawing canvas and overlay
// against the simulated receiver's port 8121, the picture loader's
// reassembly, the picture window's scaling, the window geometry, and the TV
// mirror end to end in a test LAN with the simulator pushing as a receiver.

#include "connect/desktop_eventhelper.h"
#include "lan/hostedsim.h"
#include "lan/netnsthread.h"
#include "lan/testlan.h"
#include "pages/dialogpublic.h"
#include "receiver_sim/pushingsender.h"
#include "receiver_sim/receiversimthread.h"
#include "receiving/media/videopreview.h"
#include "receiving/media/videopreviewserver.h"
#include "receiving/preview/desktop_preview.h"
#include "receiving/preview/desktop_preview_toolbar.h"
#include "receiving/preview/desktop_preview_v2.h"
#include "receiving/preview/imageloader.h"
#include "receiving/preview/previewchrome.h"
#include "receiving/preview/previewdrawwidget.h"
#include "receiving/preview/scribbleareav1.h"
#include "receiving/service/raop_service.h"
#include "receiving/testkey.h"
#include "session/tvmirrorcontroller.h"
#include "support/logcapture.h"
#include "ui_desktop_preview_toolbar.h"
#include "widgets/mylineedit.h"
#include "widgets/screenmetrics.h"

#include <QApplication>
#include <QBuffer>
#include <QPushButton>
#include <QScreen>
#include <QUdpSocket>
#include <QWindow>
#include <QtTest>

#include <arpa/inet.h>
#include <atomic>
#include <memory>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace receiversim;
using testlan::HostedSim;
using testlan::NetnsScope;

namespace {

QStringList commandTexts(ReceiverSim *sim, const QStringList &names)
{
    QStringList out;
    for (const SimCommand &c : sim->commands())
        if (names.contains(c.name))
            out << c.name + QLatin1Char(' ') + c.args.join(QLatin1Char('|'));
    return out;
}

void sendMouse(QWidget *w, QEvent::Type type, const QPoint &pos, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, QPointF(pos), QPointF(w->mapToGlobal(pos)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// One picture datagram: kind, total length, piece number, piece count, piece length, tag, then the piece.
QByteArray pictureDatagram(quint32 kind, quint32 total, quint32 piece, quint32 count, const QByteArray &bytes,
                           qint64 lengthOverride = -1)
{
    QByteArray d(ScreenPictureAssembler::HeaderBytes, '\0');
    ImageLoader::writeBigEndian32(d, 0, kind);
    ImageLoader::writeBigEndian32(d, 16, total);
    ImageLoader::writeBigEndian32(d, 20, piece);
    ImageLoader::writeBigEndian32(d, 24, count);
    ImageLoader::writeBigEndian32(d, 36, quint32(lengthOverride >= 0 ? lengthOverride : bytes.size()));
    ImageLoader::writeBigEndian32(d, 40, 7);
    return d + bytes;
}

// A script step: kind, piece, count, bytes of the piece, total (-1: the
// picture's own 3 x 100 bytes), piece length override.
struct Step {
    quint32 kind;
    quint32 piece;
    quint32 count;
    char fill;
    int total;
    qint64 lengthOverride;
};

QByteArray jpegOf(const QSize &size, const QColor &colour)
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(colour);
    QByteArray bytes;
    QBuffer b(&bytes);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "JPEG");
    return bytes;
}

} // namespace
Q_DECLARE_METATYPE(QVector<Step>)

class TstReceivingPreview : public QObject {
    Q_OBJECT
    LogCapture log;
    TestKey key{2048};

    // The preview of the LAN's receiver started, and that receiver pushing to the
    // PC as a sender would: its RTSP connection open and the video set up.
    bool startPushedPreview(testlan::TestLan *lan, TvMirrorController &tv, desktop_preview_v2 &w, PushingSender &s,
                            const char *hwaddr)
    {
        // The service listens in the namespace of the test that started it:
        // one more, in this LAN's PC (the earlier one stays, as in the client).
        VideoPreviewServer::instance()->restartService();
        if (!raop_service_rtsp_listening(VideoPreviewServer::instance()->receivingService()))
            return false;
        s.setTarget(lan->pc().address);
        s.setPublicKeyPem(key.publicPem);
        s.setHardwareAddress(QByteArray::fromHex(hwaddr));
        s.setTimeoutMs(10000);
        tv.startPreview(lan->receiver(0).address.toString(), lan->pc().address.toString(), false, false);
        if (!QTest::qWaitForWindowExposed(&w))
            return false;
        {
            NetnsScope inReceiver(lan->receiver(0).netns);
            if (!inReceiver.ok() || !s.openRtsp())
                return false;
        }
        return s.setupVideo().status == 200;
    }

private slots:
    void initTestCase()
    {
        qRegisterMetaType<QByteArray>();
        // The receiving service starts with the first video view, on the
        // fixed ports of whichever namespace the first test runs in.
        raop_service_config c;
        c.key_pem = key.privatePem.toStdString();
        const unsigned char hw[6] = {0x02, 0x50, 0x43, 0x00, 0x00, 0x02};
        memcpy(c.hwaddr, hw, 6);
        c.hwaddr_len = 6;
        VideoPreviewServer::setServiceConfigForTesting(&c);
    }

    // The TV mirror in a test LAN: start sends TVMirrorStart to the
    // receiver; its pushed stream shows in the window; a click goes back as
    // a scaled touch and typing as CONTENT; TEARDOWN 119 ends the preview.
    // Before the start and after the stop the receiver's stream is refused.
    void tvMirrorEndToEnd()
    {
        TESTLAN_CREATE_OR_SKIP(lan, 1);
        HostedSim host(lan->receiver(0).netns);
        SimIdentity id;
        id.name = QStringLiteral("Screen Room");
        QVERIFY(host.start(id));
        const QString ip = lan->receiver(0).address.toString();
        NetnsScope inPc(lan->pc().netns);
        QVERIFY2(inPc.ok(), qPrintable(inPc.error()));
        desktop_preview_v2::setCommandPortForTesting(desktop_eventhelper::DefaultPort);
        desktop_preview_v2 w;
        TvMirrorController tv;
        tv.setPreview(&w);
        VideoPreviewServer *server = VideoPreviewServer::instance();
        QVERIFY(raop_service_rtsp_listening(server->receivingService()));
        QCOMPARE(raop_service_rtsp_port(server->receivingService()), quint16(51040));

        PushingSender s;
        s.setTarget(lan->pc().address);
        s.setPublicKeyPem(key.publicPem);
        s.setHardwareAddress(QByteArray::fromHex("025043000002"));
        s.setTimeoutMs(10000);
        auto openMirror = [&] {
            NetnsScope inReceiver(lan->receiver(0).netns);
            return inReceiver.ok() && s.openMirror(0);
        };
        {
            NetnsScope inReceiver(lan->receiver(0).netns);
            QVERIFY(inReceiver.ok());
            QVERIFY(s.openRtsp());
        }
        QCOMPARE(s.options(true).status, 200);
        // Not asked to push yet: its screen stream and its connection are refused.
        QCOMPARE(s.setupVideo().status, 403);
        const H264Clip clip = encodeH264Clip(320, 240, 12);
        QVERIFY(openMirror());
        QVERIFY(s.mirrorClosedByPeer(0, 10000));
        QTRY_VERIFY(log.count(QStringLiteral("mirror-data connection refused from a host not allowed: ") + ip) > 0);

        QSignalSpy stopped(&w, &desktop_preview_v2::previewStopByServerSignal);
        tv.startPreview(ip, lan->pc().address.toString(), false, false);
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(server->isPeerAllowed(ip));
        QCOMPARE(s.setupVideo().status, 200);
        QVERIFY(openMirror());
        QVERIFY(host.sim->recorder()->waitFor(Channel::Command, QStringLiteral("command"), 1, 10000));
        QTRY_COMPARE_WITH_TIMEOUT(commandTexts(host.sim, {QStringLiteral("TVMirrorStart")}),
                                  QStringList{QStringLiteral("TVMirrorStart 0")}, 10000);
        QVERIFY(w.isLoadingShown());

        QVERIFY(s.sendMirror(mirrorPacket(256, clip.config)));
        for (const QByteArray &f : clip.frames)
            QVERIFY(s.sendMirror(mirrorPacket(257, f)));
        QTRY_VERIFY_WITH_TIMEOUT(!w.isLoadingShown(), 15000);
        // The last frame: grey (x + y + 88) & 255 of the 320 x 240 source, scaled to the view.
        VideoPreview *view = w.videoView();
        auto matches = [&](QString *why) {
            const QImage grab = view->grab().toImage();
            for (const QPoint &src : {QPoint(20, 20), QPoint(100, 30), QPoint(60, 150), QPoint(280, 200)}) {
                const QPoint at(src.x() * grab.width() / 320, src.y() * grab.height() / 240);
                const int luma = (src.x() + src.y() + 88) & 0xff;
                const int expected = qBound(0, int((luma - 16) * 255 / 219.0), 255);
                const int got = qGreen(grab.pixel(at));
                if (qAbs(got - expected) > 28) {
                    *why = QStringLiteral("%1,%2: %3 vs %4").arg(at.x()).arg(at.y()).arg(got).arg(expected);
                    return false;
                }
            }
            return true;
        };
        QString why;
        QTRY_VERIFY2_WITH_TIMEOUT(matches(&why), qPrintable(why), 15000);

        // A click in the middle: press and release at the centre of the 1280 x 720 frame.
        const QPoint centre(w.width() / 2, w.height() / 2);
        QTest::mouseClick(&w, Qt::LeftButton, {}, centre);
        const QString xy = QStringLiteral("{%1,%2}").arg(centre.x() * 1280 / w.width()).arg(centre.y() * 720 / w.height());
        QTRY_COMPARE_WITH_TIMEOUT(commandTexts(host.sim, {QStringLiteral("MIRRORTOUCHEVENT")}),
                                  (QStringList{QStringLiteral("MIRRORTOUCHEVENT 0|") + xy,
                                               QStringLiteral("MIRRORTOUCHEVENT 1|") + xy}),
                                  10000);
        QTRY_VERIFY(w.chrome()->inputEdit->hasFocus());
        QTest::keyClicks(w.chrome()->inputEdit, QStringLiteral("hi"));
        QTRY_COMPARE_WITH_TIMEOUT(commandTexts(host.sim, {QStringLiteral("CONTENT")}),
                                  (QStringList{QStringLiteral("CONTENT 1|1 h"), QStringLiteral("CONTENT 1|1 i")}), 10000);
        QVERIFY(w.chrome()->inputEdit->text().isEmpty());

        // The receiver tears the stream down: the signal, then the window hides.
        bool visibleAtSignal = false;
        connect(&w, &desktop_preview_v2::previewStopByServerSignal, this, [&] { visibleAtSignal = w.isVisible(); });
        s.teardown(119);
        QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, 10000);
        QVERIFY(visibleAtSignal);
        QVERIFY(!w.isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(commandTexts(host.sim, {QStringLiteral("TVMirrorStop")}).size(), 1, 10000);
        QVERIFY(!server->isPeerAllowed(ip));
        // Its allowance ended: its open connection closes (the revoke closes
        // it; quiet streams have no idle limit), a new one is refused.
        QVERIFY(s.mirrorClosedByPeer(0, 10000));
        QTRY_VERIFY(log.count(QStringLiteral("mirror data: closing the connection of ") + ip +
                              QStringLiteral(" (no longer allowed)")) > 0);
        const int refused1 = log.count(QStringLiteral("mirror-data connection refused from a host not allowed"));
        QVERIFY(openMirror());
        QVERIFY(s.mirrorClosedByPeer(0, 10000));
        QTRY_VERIFY_WITH_TIMEOUT(log.count(QStringLiteral("mirror-data connection refused from a host not allowed")) > refused1, 10000);
        s.closeMirror(0);
        s.closeRtsp();
    }

    // A playing preview whose stream connection closes: without a stop
    // request within a second it reconnects (counted as a time-out is); a
    // stop request ends it; a stream that goes on in a new connection keeps it.
    void streamEnd_data()
    {
        QTest::addColumn<int>("ending");
        QTest::newRow("closed without a stop") << 0;
        QTest::newRow("closed, then a stop") << 1;
        QTest::newRow("closed, then a new connection") << 2;
    }
    void streamEnd()
    {
        QFETCH(int, ending);
        TESTLAN_CREATE_OR_SKIP(lan, 1);
        HostedSim host(lan->receiver(0).netns);
        QVERIFY(host.start(SimIdentity()));
        NetnsScope inPc(lan->pc().netns);
        QVERIFY2(inPc.ok(), qPrintable(inPc.error()));
        desktop_preview_v2::setCommandPortForTesting(desktop_eventhelper::DefaultPort);
        desktop_preview_v2 w;
        TvMirrorController tv;
        tv.setPreview(&w);
        QSignalSpy stopped(&w, &desktop_preview_v2::previewStopByServerSignal);
        PushingSender s;
        auto openMirror = [&](int index) {
            NetnsScope inReceiver(lan->receiver(0).netns);
            return inReceiver.ok() && s.openMirror(index);
        };
        QVERIFY(startPushedPreview(lan.get(), tv, w, s, "025043000002"));
        const QStringList names = {QStringLiteral("TVMirrorStart"), QStringLiteral("TVMirrorStop")};
        QTRY_COMPARE_WITH_TIMEOUT(commandTexts(host.sim, names).size(), 1, 10000);
        const H264Clip clip = encodeH264Clip(320, 240, 12);
        QSignalSpy status(w.videoView(), &VideoPreview::VideoLoadingStatus);
        QVERIFY(openMirror(0));
        QVERIFY(s.sendMirror(mirrorPacket(256, clip.config)));
        for (const QByteArray &f : clip.frames)
            QVERIFY(s.sendMirror(mirrorPacket(257, f)));
        // Playing: the first picture is shown.
        QTRY_VERIFY_WITH_TIMEOUT(!status.isEmpty() && status.last().at(0).toInt() == 2, 15000);
        QCOMPARE(tv.reconnectCounter(), 0);
        const QStringList outcomes = {QStringLiteral("stream end: reconnecting"),
                                      QStringLiteral("stream end: stopped meanwhile"),
                                      QStringLiteral("stream end: the receiver went on in a new connection")};
        QVector<int> before;
        for (const QString &o : outcomes)
            before << log.count(o);
        const int ended = log.count(QStringLiteral("desktop_preview_v2: the receiver's stream ended"));
        s.closeMirror(0);
        QTRY_VERIFY_WITH_TIMEOUT(log.count(QStringLiteral("desktop_preview_v2: the receiver's stream ended")) > ended,
                                 10000);
        // Within the second that follows:
        if (ending == 1) {
            QCOMPARE(s.teardown(119).status, 200);
        } else if (ending == 2) {
            QVERIFY(openMirror(1));
            QVERIFY(s.sendMirror(mirrorPacket(256, clip.config), 1));
        }
        QTRY_VERIFY_WITH_TIMEOUT(log.count(outcomes[ending]) > before[ending], 10000);
        if (ending == 1)
            QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, 10000);
        for (int other = 0; other < outcomes.size(); ++other)
            QCOMPARE(log.count(outcomes[other]), before[other] + (other == ending ? 1 : 0));
        const QString start = QStringLiteral("TVMirrorStart 0"), stop = QStringLiteral("TVMirrorStop 0");
        if (ending == 0) {
            QTRY_COMPARE_WITH_TIMEOUT(commandTexts(host.sim, names), (QStringList{start, start}), 10000);
            QCOMPARE(tv.reconnectCounter(), 1);
            QVERIFY(w.isVisible());
            QVERIFY(w.isLoadingShown()); // waits for the new stream, with its loading time-out
            QCOMPARE(stopped.count(), 0);
        } else if (ending == 1) {
            QCOMPARE(stopped.count(), 1);
            QVERIFY(!w.isVisible());
            QTRY_COMPARE_WITH_TIMEOUT(commandTexts(host.sim, names), (QStringList{start, stop}), 10000);
            QCOMPARE(tv.reconnectCounter(), 0);
        } else {
            QVERIFY(w.isVisible());
            QCOMPARE(tv.reconnectCounter(), 0);
            QCOMPARE(commandTexts(host.sim, names), QStringList{start});
        }
        tv.stopPreview();
        s.closeMirror(0);
        s.closeMirror(1);
        s.closeRtsp();
    }

    // A stream end that the reconnect recovered from (a picture again) leaves the
    // loading budget as it was: a long preview outlives more ends than the budget.
    void recoveredStreamEndsKeepTheBudget()
    {
        TESTLAN_CREATE_OR_SKIP(lan, 1);
        HostedSim host(lan->receiver(0).netns);
        QVERIFY(host.start(SimIdentity()));
        NetnsScope inPc(lan->pc().netns);
        QVERIFY2(inPc.ok(), qPrintable(inPc.error()));
        desktop_preview_v2::setCommandPortForTesting(desktop_eventhelper::DefaultPort);
        desktop_preview_v2 w;
        TvMirrorController tv;
        tv.setPreview(&w);
        PushingSender s;
        QVERIFY(startPushedPreview(lan.get(), tv, w, s, "025043000003"));
        const QStringList names = {QStringLiteral("TVMirrorStart"), QStringLiteral("TVMirrorStop")};
        QTRY_COMPARE_WITH_TIMEOUT(commandTexts(host.sim, names).size(), 1, 10000);
        const H264Clip clip = encodeH264Clip(320, 240, 12);
        QSignalSpy status(w.videoView(), &VideoPreview::VideoLoadingStatus);
        auto play = [&](int index) {
            {
                NetnsScope inReceiver(lan->receiver(0).netns);
                QVERIFY(inReceiver.ok());
                QVERIFY(s.openMirror(index));
            }
            QVERIFY(s.sendMirror(mirrorPacket(256, clip.config), index));
            for (const QByteArray &f : clip.frames)
                QVERIFY(s.sendMirror(mirrorPacket(257, f), index));
            QTRY_VERIFY_WITH_TIMEOUT(!status.isEmpty() && status.last().at(0).toInt() == 2, 15000);
        };
        play(0);
        QVERIFY(!QTest::currentTestFailed());
        const QString reconnecting = QStringLiteral("stream end: reconnecting");
        for (int end = 1; end <= TvMirrorController::MaxReconnects + 1; ++end) {
            const int before = log.count(reconnecting);
            status.clear();
            s.closeMirror(end - 1);
            QTRY_VERIFY_WITH_TIMEOUT(log.count(reconnecting) > before, 10000);
            QTRY_COMPARE_WITH_TIMEOUT(commandTexts(host.sim, names).size(), end + 1, 10000);
            QVERIFY2(commandTexts(host.sim, names).last() == QStringLiteral("TVMirrorStart 0"),
                     qPrintable(QStringLiteral("stream end %1: %2").arg(end).arg(commandTexts(host.sim, names).last())));
            QVERIFY2(w.isVisible(), qPrintable(QStringLiteral("closed at stream end %1").arg(end)));
            play(end);
            QVERIFY(!QTest::currentTestFailed());
        }
        QCOMPARE(tv.reconnectCounter(), 0);
        QVERIFY(w.isVisible());
        QVERIFY(!w.isLoadingShown());
        tv.stopPreview();
        for (int index = 0; index <= TvMirrorController::MaxReconnects + 1; ++index)
            s.closeMirror(index);
        s.closeRtsp();
    }

    // No picture ever: at each loading time-out the window restarts its
    // sender and the stream after a pause that leaves the GUI running;
    // the third time-out hides it.
    void threeTimeoutsThenHidden()
    {
        TESTLAN_CREATE_OR_SKIP(lan, 1);
        HostedSim host(lan->receiver(0).netns);
        QVERIFY(host.start(SimIdentity()));
        const QString ip = lan->receiver(0).address.toString();
        NetnsScope inPc(lan->pc().netns);
        QVERIFY(inPc.ok());
        desktop_preview_v2::setCommandPortForTesting(desktop_eventhelper::DefaultPort);
        desktop_preview_v2 w;
        TvMirrorController tv;
        tv.setPreview(&w);
        QSignalSpy status(w.videoView(), &VideoPreview::VideoLoadingStatus);
        tv.startPreview(ip, QString(), false, false);
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QStringList names = {QStringLiteral("TVMirrorStart"), QStringLiteral("TVMirrorStop")};
        QTRY_COMPARE_WITH_TIMEOUT(commandTexts(host.sim, names).size(), 1, 10000);
        // First time-out: the pause does not block the event loop.
        QTRY_COMPARE_WITH_TIMEOUT(tv.reconnectCounter(), 1, 15000);
        QElapsedTimer pause;
        pause.start();
        int ticks = 0;
        QTimer tick;
        connect(&tick, &QTimer::timeout, this, [&] { ++ticks; });
        tick.start(50);
        QTRY_COMPARE_WITH_TIMEOUT(commandTexts(host.sim, names).size(), 2, 10000);
        QVERIFY(pause.elapsed() >= 900);
        QVERIFY(ticks >= 10);
        QTRY_COMPARE_WITH_TIMEOUT(tv.reconnectCounter(), 2, 15000);
        QTRY_COMPARE_WITH_TIMEOUT(commandTexts(host.sim, names).size(), 3, 10000);
        QVERIFY(w.isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), 15000);
        QCOMPARE(tv.reconnectCounter(), 3);
        QTRY_COMPARE_WITH_TIMEOUT(commandTexts(host.sim, names),
                                  (QStringList{QStringLiteral("TVMirrorStart 0"), QStringLiteral("TVMirrorStart 0"),
                                               QStringLiteral("TVMirrorStart 0"), QStringLiteral("TVMirrorStop 0")}),
                                  10000);
        QVERIFY(log.count(QStringLiteral("reconnect count is 3,stopPreview!")) >= 1);
    }
    // Each button's code; the draw button toggles 8 and 16 and is set silently.
    void toolbarCodes()
    {
        desktop_preview_toolbar bar;
        QSignalSpy codes(&bar, &desktop_preview_toolbar::onMenuClicked);
        Ui::desktop_preview_toolbar *f = bar.form();
        const QList<QPair<QPushButton *, int>> table = {
            {f->btnBack, 1}, {f->btnHome, 2}, {f->btnClose, 4}, {f->btnDraw, 8}, {f->btnDraw, 16}, {f->btnClear, 32}};
        for (const auto &row : table) {
            codes.clear();
            row.first->click();
            QCOMPARE(codes.count(), 1);
            QCOMPARE(codes.at(0).at(0).toInt(), row.second);
        }
        f->btnDraw->click(); // checked
        codes.clear();
        bar.setDrawChecked(4);
        QVERIFY(bar.isDrawChecked());
        bar.setDrawChecked(16);
        QVERIFY(!bar.isDrawChecked());
        QCOMPARE(codes.count(), 0);
        f->btnDraw->click();
        QCOMPARE(codes.at(0).at(0).toInt(), 8);
        // A hidden Back keeps the other four in their order.
        bar.resize(75, 365);
        bar.show();
        bar.setBackBtnVisiable(false);
        QTRY_VERIFY(!f->btnBack->isVisible());
        QVERIFY(f->btnHome->y() < f->btnDraw->y());
        QVERIFY(f->btnDraw->y() < f->btnClear->y());
        QVERIFY(f->btnClear->y() < f->btnClose->y());
    }

    // A scripted drag: the pen style, then press, moves and release scaled
    // to 1280 x 720; clear sends CLEAR; after detach nothing is sent, but
    // strokes are still drawn; the ink wipes itself 2 s after a stroke.
    void drawingCommands()
    {
        ReceiverSimThread host;
        host.sim()->setPorts(SimPorts::ephemeral());
        QVERIFY(host.start());
        const int port = host.sim()->boundPorts().command;
        auto *helper = new desktop_eventhelper(QStringLiteral("127.0.0.1"), port);
        helper->start();
        QWidget window;
        window.resize(640, 360);
        PreviewDrawWidget overlay(&window);
        overlay.resize(640, 360);
        window.show();
        overlay.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        overlay.setEventHelper(helper);
        ScribbleAreaV1 *canvas = overlay.canvas();
        QCOMPARE(canvas->size(), QSize(640, 360));
        QCOMPARE(canvas->inkImage().size(), QSize(768, 488));
        QCOMPARE(canvas->inkImage().pixel(10, 10), ScribbleAreaV1::BlankPixel);

        sendMouse(canvas, QEvent::MouseButtonPress, {100, 50}, Qt::LeftButton, Qt::LeftButton);
        for (const QPoint &p : {QPoint(150, 80), QPoint(180, 90)}) {
            QTest::qWait(40); // moves closer together are dropped by the sender
            sendMouse(canvas, QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton);
        }
        QTest::qWait(40);
        sendMouse(canvas, QEvent::MouseButtonRelease, {200, 100}, Qt::LeftButton, Qt::NoButton);
        // A right-button stroke draws and sends nothing.
        sendMouse(canvas, QEvent::MouseButtonPress, {300, 300}, Qt::RightButton, Qt::RightButton);
        sendMouse(canvas, QEvent::MouseButtonRelease, {300, 300}, Qt::RightButton, Qt::NoButton);
        const QStringList expected = {QStringLiteral("PEN_STYLE -65536|3"), QStringLiteral("PAINT_MSG 0 200 100"),
                                      QStringLiteral("PAINT_MSG 2 300 160"), QStringLiteral("PAINT_MSG 2 360 180"),
                                      QStringLiteral("PAINT_MSG 1 400 200")};
        const QStringList names = {QStringLiteral("PEN_STYLE"), QStringLiteral("PAINT_MSG"), QStringLiteral("CLEAR")};
        QTRY_COMPARE_WITH_TIMEOUT(commandTexts(host.sim(), names), expected, 10000);
        // The stroke is red ink on the canvas; the right-button point is not.
        QCOMPARE(QColor(canvas->inkImage().pixel(150, 75)).red() > 0 || qAlpha(canvas->inkImage().pixel(180, 90)) > 200, true);
        QCOMPARE(canvas->inkImage().pixel(300, 300), ScribbleAreaV1::BlankPixel);
        QVERIFY(canvas->isWipePending());
        QTRY_VERIFY_WITH_TIMEOUT(!canvas->isWipePending(), 5000);
        QCOMPARE(canvas->inkImage().pixel(180, 90), ScribbleAreaV1::BlankPixel);

        overlay.clearDrawing();
        QTRY_COMPARE_WITH_TIMEOUT(commandTexts(host.sim(), names).size(), expected.size() + 1, 10000);
        QCOMPARE(commandTexts(host.sim(), names).last(), QStringLiteral("CLEAR true"));

        overlay.detachEventHelper();
        QVERIFY(!overlay.isVisible());
        overlay.show();
        sendMouse(canvas, QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton, Qt::LeftButton);
        sendMouse(canvas, QEvent::MouseMove, {40, 40}, Qt::NoButton, Qt::LeftButton);
        QVERIFY(qAlpha(canvas->inkImage().pixel(25, 25)) > 1); // drawn locally
        sendMouse(canvas, QEvent::MouseButtonRelease, {60, 60}, Qt::LeftButton, Qt::NoButton);
        overlay.clearDrawing();
        helper->stop(); // writes what is queued
        QTest::qWait(300);
        QCOMPARE(commandTexts(host.sim(), names).size(), expected.size() + 1);
        delete helper;
    }

    // The canvas image grows to the widget plus 128 and never shrinks.
    void canvasGrowth()
    {
        ScribbleAreaV1 canvas;
        canvas.clearImage(); // null image: nothing happens
        QVERIFY(canvas.inkImage().isNull());
        canvas.resize(400, 300);
        canvas.show();
        QTRY_COMPARE(canvas.inkImage().size(), QSize(528, 428));
        canvas.resize(200, 100);
        QTest::qWait(50);
        QCOMPARE(canvas.inkImage().size(), QSize(528, 428));
        canvas.resize(600, 300);
        QTRY_COMPARE(canvas.inkImage().size(), QSize(728, 428));
    }

    void pictureReassembly_data()
    {
        QTest::addColumn<QVector<Step>>("steps");
        QTest::addColumn<QList<char>>("delivered"); // fill byte of each picture
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("lastPiece");
        QTest::addColumn<int>("buffered");
        QTest::addColumn<int>("rejected");
        auto pic = [](char fill) {
            return QVector<Step>{{1, 1, 3, fill, -1, -1}, {1, 2, 3, fill, -1, -1}, {1, 3, 3, fill, -1, -1}};
        };
        QTest::newRow("first picture after start is not delivered, the second is")
            << pic('a') + pic('b') << QList<char>{'b'} << true << 0 << 0 << 0;
        QVector<Step> lost = pic('a') + pic('b');
        lost.remove(4); // piece 2 of the second picture
        QTest::newRow("a lost piece skips that picture only")
            << lost + pic('c') << QList<char>{'c'} << true << 0 << 0 << 0;
        QVector<Step> dup = pic('a') + pic('b');
        dup.insert(5, Step{1, 2, 3, 'b', -1, -1});
        QTest::newRow("a repeated piece skips that picture only")
            << dup + pic('c') << QList<char>{'c'} << true << 0 << 0 << 0;
        QTest::newRow("single-piece pictures are never delivered")
            << QVector<Step>{{1, 1, 1, 'a', 100, -1}, {1, 1, 1, 'b', 100, -1}, {1, 1, 1, 'c', 100, -1}}
            << QList<char>{} << false << 1 << 100 << 0;
        QVector<Step> longer = pic('a') + pic('b');
        for (int i = 3; i < 6; ++i)
            longer[i].total = 301;
        QTest::newRow("total one byte larger: no delivery, still valid")
            << longer << QList<char>{} << true << 0 << 0 << 0;
        QVector<Step> kind2 = pic('a') + pic('b');
        kind2.insert(4, Step{2, 9, 9, 'x', 5, -1});
        QTest::newRow("kind 2 changes nothing") << kind2 << QList<char>{'b'} << true << 0 << 0 << 0;
        QVector<Step> overlong = pic('a') + pic('b');
        overlong.insert(4, Step{1, 2, 3, 'x', -1, 5000});
        QTest::newRow("piece longer than its datagram is dropped")
            << overlong << QList<char>{'b'} << true << 0 << 0 << 1;
        QVector<Step> oversize;
        oversize << Step{1, 0, 0, 'z', 0, -1};
        QTest::newRow("endless run of pieces numbered 0 is capped") << oversize << QList<char>{} << false << 0 << -1 << 0;
    }
    void pictureReassembly()
    {
        QFETCH(QVector<Step>, steps);
        QFETCH(QList<char>, delivered);
        QFETCH(bool, valid);
        QFETCH(int, lastPiece);
        QFETCH(int, buffered);
        QFETCH(int, rejected);
        ScreenPictureAssembler &a = ImageLoader::assembler();
        a.reset();
        ImageLoader loader(QStringLiteral("127.0.0.1"));
        QSignalSpy pictures(&loader, &ImageLoader::imageLoadSuccess);
        if (buffered < 0) {
            // Pieces numbered 0 while no picture runs are appended until the cap.
            const QByteArray piece(60000, 'z');
            for (int i = 0; i < 80; ++i)
                loader.onDatagram(pictureDatagram(1, 0, 0, 0, piece));
            QVERIFY(a.pictureBuffer.size() <= ScreenPictureAssembler::MaxPictureBytes);
            QVERIFY(a.pictureBuffer.size() < 80 * 60000);
            QCOMPARE(log.count(QStringLiteral("bytes: dropped")) > 0, true);
            QCOMPARE(pictures.count(), 0);
            return;
        }
        loader.onDatagram(QByteArray(20, '\1')); // too short: counted, ignored
        for (const Step &s : steps) {
            const QByteArray bytes(100, s.fill);
            loader.onDatagram(pictureDatagram(s.kind, quint32(s.total < 0 ? 300 : s.total), s.piece, s.count, bytes,
                                              s.lengthOverride));
        }
        QCOMPARE(pictures.count(), delivered.size());
        for (int i = 0; i < delivered.size(); ++i)
            QCOMPARE(pictures.at(i).at(0).toByteArray(), QByteArray(300, delivered[i]));
        QCOMPARE(a.pictureValid, valid);
        QCOMPARE(a.lastPiece, lastPiece);
        QCOMPARE(a.pictureBuffer.size(), buffered);
        QCOMPARE(a.rejected, rejected + 1);
        if (steps.size() > 4 && steps[4].kind == 2)
            QCOMPARE(a.lastTotalLength, 300);
    }

    // The loader sends "getScreenCap" every 200 ms to port 48689 of the
    // receiver and shows the pictures that answer; a restarted loader
    // continues with the state of the old one.
    void loaderOverUdp()
    {
        QUdpSocket receiver;
        QVERIFY(receiver.bind(QHostAddress(QHostAddress::LocalHost), 0));
        ImageLoader::setPortForTesting(receiver.localPort());
        ImageLoader::assembler().reset();
        desktop_preview::setCommandPortForTesting(1); // nothing listens: the sender gives up
        desktop_preview w;
        w.startPreview(QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.1"), false, false);
        QVERIFY(w.isPreviewing());
        QVERIFY(!w.chrome()->inputEdit->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(receiver.hasPendingDatagrams(), 5000);
        QHostAddress from;
        quint16 fromPort = 0;
        QByteArray request(int(receiver.pendingDatagramSize()), '\0');
        receiver.readDatagram(request.data(), request.size(), &from, &fromPort);
        QCOMPARE(request, ImageLoader::screenCapRequest());
        QCOMPARE(request.size(), 50);
        QCOMPARE(ImageLoader::readBigEndian32(request, 0), 26u);
        QCOMPARE(request.mid(20, 12), QByteArray("getScreenCap"));
        const QByteArray jpeg = jpegOf(QSize(640, 360), QColor(20, 200, 40));
        QVERIFY(ImageLoader::isCompleteJpeg(jpeg));
        auto send = [&](const QByteArray &picture) {
            const int half = picture.size() / 2;
            receiver.writeDatagram(pictureDatagram(1, quint32(picture.size()), 1, 2, picture.left(half)), from, fromPort);
            receiver.writeDatagram(pictureDatagram(1, quint32(picture.size()), 2, 2, picture.mid(half)), from, fromPort);
        };
        send(jpeg); // the first after start-up is never shown
        send(jpeg);
        QTRY_VERIFY_WITH_TIMEOUT(!w.shownPicture().isNull(), 5000);
        QCOMPARE(w.shownPicture().size(), QSize(640, 360)); // narrower than the window: unscaled
        QCOMPARE(QColor(w.shownPicture().toImage().pixel(320, 180)).green() > 150, true);
        // Bytes that are no picture keep the last one.
        w.showImage(QByteArray("not a picture"));
        QCOMPARE(w.shownPicture().size(), QSize(640, 360));
        // Polling goes on about five times a second. Requests that came while the
        // pictures were being shown are not counted: on a loaded machine they pile up.
        while (receiver.hasPendingDatagrams())
            receiver.readDatagram(nullptr, 0);
        int requests = 0;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 1100) {
            QTest::qWait(50);
            while (receiver.hasPendingDatagrams()) {
                receiver.readDatagram(nullptr, 0);
                ++requests;
            }
        }
        QVERIFY2(requests >= 3 && requests <= 8, qPrintable(QString::number(requests)));
        w.stopPreview();
        QVERIFY(!w.isPreviewing());
        QVERIFY(!w.isVisible());
        QCOMPARE(w.labelText(), QStringLiteral("Loading..."));
        // The stop ended the loader: what it sent is queued already.
        while (receiver.hasPendingDatagrams())
            receiver.readDatagram(nullptr, 0);
        w.startPreview(QStringLiteral("127.0.0.1"), QString(), false, false);
        // A new loader asks for pictures again.
        QTRY_VERIFY_WITH_TIMEOUT(receiver.hasPendingDatagrams(), 5000);
        QByteArray again(int(receiver.pendingDatagramSize()), '\0');
        receiver.readDatagram(again.data(), again.size());
        QCOMPARE(again, ImageLoader::screenCapRequest());
        QVERIFY(w.chrome()->inputEdit->isVisible());
        w.stopPreview();
        ImageLoader::setPortForTesting(ImageLoader::DefaultPort);
    }

    // A receiver (or a host posing as one) that sends pictures faster than
    // they are taken cannot keep the loader from stopping.
    void loaderStopsDuringFlood()
    {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        QVERIFY(fd >= 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof at;
        QVERIFY(::bind(fd, reinterpret_cast<sockaddr *>(&at), sizeof at) == 0);
        QVERIFY(::getsockname(fd, reinterpret_cast<sockaddr *>(&at), &len) == 0);
        ImageLoader::setPortForTesting(ntohs(at.sin_port));
        ImageLoader::assembler().reset();
        ImageLoader loader(QStringLiteral("127.0.0.1"));
        // Each picture takes the loader's thread a while, as a slow consumer would.
        std::atomic<int> pictures{0};
        connect(&loader, &ImageLoader::imageLoadSuccess, &loader, [&](const QByteArray &) {
            ++pictures;
            QThread::msleep(20);
        }, Qt::DirectConnection);
        loader.start();
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        pollfd p{fd, POLLIN, 0};
        QVERIFY(::poll(&p, 1, 5000) == 1);
        char request[64];
        QVERIFY(::recvfrom(fd, request, sizeof request, 0, reinterpret_cast<sockaddr *>(&from), &fromLen) > 0);
        // Complete two-piece pictures as fast as the socket takes them, for at most 8 s.
        std::atomic<bool> flooding{true};
        std::thread flood([&] {
            const QByteArray half(200, 'f');
            const QByteArray first = pictureDatagram(1, 400, 1, 2, half);
            const QByteArray second = pictureDatagram(1, 400, 2, 2, half);
            QElapsedTimer t;
            t.start();
            while (flooding.load() && t.elapsed() < 8000) {
                for (const QByteArray *d : {&first, &second})
                    ::sendto(fd, d->constData(), size_t(d->size()), 0, reinterpret_cast<sockaddr *>(&from), fromLen);
            }
        });
        QTRY_VERIFY_WITH_TIMEOUT(pictures.load() >= 5, 5000);
        QElapsedTimer t;
        t.start();
        loader.stop();
        const qint64 took = t.elapsed();
        flooding = false;
        flood.join();
        ::close(fd);
        ImageLoader::setPortForTesting(ImageLoader::DefaultPort);
        QVERIFY2(took < 1000, qPrintable(QStringLiteral("stop took %1 ms").arg(took)));
    }

    // Pieces are JPEG: other formats are not decoded, and a JPEG whose size
    // passes 8192 pixels a side is refused before it is decoded.
    void pictureFormats_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("shown"); // invalid: nothing shown
        const QByteArray jpeg = jpegOf(QSize(64, 48), Qt::red);
        QTest::newRow("JPEG") << jpeg << QSize(64, 48);
        QImage image(QSize(64, 48), QImage::Format_RGB32);
        image.fill(Qt::red);
        for (const char *format : {"PNG", "BMP"}) {
            QByteArray other;
            QBuffer buffer(&other);
            buffer.open(QIODevice::WriteOnly);
            QVERIFY(image.save(&buffer, format));
            QTest::newRow(format) << other << QSize();
        }
        // The frame header (SOF0) claims 9000 x 9000.
        QByteArray huge = jpeg;
        const int sof = huge.indexOf(QByteArray("\xff\xc0", 2));
        QVERIFY(sof > 0);
        huge[sof + 5] = char(9000 >> 8);
        huge[sof + 6] = char(9000 & 0xff);
        huge[sof + 7] = char(9000 >> 8);
        huge[sof + 8] = char(9000 & 0xff);
        QTest::newRow("JPEG of 9000x9000") << huge << QSize();
    }
    void pictureFormats()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, shown);
        desktop_preview w;
        w.showImage(bytes);
        if (!shown.isValid()) {
            QVERIFY(w.shownPicture().isNull());
            return;
        }
        QVERIFY(!w.shownPicture().isNull());
        QCOMPARE(w.shownPicture().size(), shown);
    }

    // Piece numbers up to the largest are counted without overflow.
    void lastPieceNumber()
    {
        ScreenPictureAssembler a;
        a.lastPiece = 0x7FFFFFFF;
        a.pictureValid = true;
        a.onDatagram(pictureDatagram(1, 300, 5, 10, QByteArray(10, 'x')));
        QVERIFY(!a.pictureValid); // not the next piece: the picture is broken
        QCOMPARE(a.lastPiece, 5);
    }

    void pictureScaling_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QSize>("shown");
        // The test display is 1920 x 1080: the normal window is 960 x 540.
        QTest::newRow("1920x1080 scaled to the normal window") << QSize(1920, 1080) << QSize(960, 540);
        QTest::newRow("wider than the window, low: stretched to it") << QSize(1000, 200) << QSize(960, 540);
        QTest::newRow("640x360 unscaled") << QSize(640, 360) << QSize(640, 360);
        QTest::newRow("as wide as the window: unscaled") << QSize(960, 200) << QSize(960, 200);
    }
    void pictureScaling()
    {
        QFETCH(QSize, picture);
        QFETCH(QSize, shown);
        if (QGuiApplication::primaryScreen()->size() != QSize(1920, 1080))
            QSKIP("the expected sizes are those of a 1920 x 1080 display (the test command's)");
        desktop_preview w;
        QCOMPARE(w.normalSize(), QSize(960, 540));
        w.showImage(jpegOf(picture, Qt::blue));
        QVERIFY(!w.shownPicture().isNull());
        QCOMPARE(w.shownPicture().size(), shown);
    }

    void normalGeometry_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<int>("rotation");
        QTest::addColumn<QRect>("geometry");
        QTest::newRow("1920x1080") << QSize(1920, 1080) << 0 << QRect(480, 270, 960, 540);
        QTest::newRow("2560x1440") << QSize(2560, 1440) << 0 << QRect(427, 240, 1706, 959);
        QTest::newRow("2880x1620") << QSize(2880, 1620) << 180 << QRect(480, 270, 1920, 1080);
        QTest::newRow("1920x1080 rotated 90") << QSize(1920, 1080) << 90 << QRect(684, 50, 551, 980);
        QTest::newRow("1366x768 rotated 270") << QSize(1366, 768) << 270 << QRect(495, 50, 375, 668);
    }
    void normalGeometry()
    {
        QFETCH(QSize, screen);
        QFETCH(int, rotation);
        QFETCH(QRect, geometry);
        QCOMPARE(PreviewChrome::normalGeometry(screen, rotation), geometry);
    }

    // With the pen on, the controls over the picture still take their own
    // clicks, delivered to the window as the window system does: the handle
    // opens the toolbar, ">" slides it out, the full-screen button enters and
    // leaves full screen and the pen button ends drawing. None of those clicks
    // reaches the receiver as a stroke or a touch; a click on the picture does.
    void penModeControls_data()
    {
        QTest::addColumn<bool>("tvMirror");
        QTest::newRow("TV mirror") << true;
        QTest::newRow("picture preview") << false;
    }
    void penModeControls()
    {
        QFETCH(bool, tvMirror);
        ReceiverSimThread host;
        host.sim()->setPorts(SimPorts::ephemeral());
        QVERIFY(host.start());
        PreviewChrome::setCommandPort(host.sim()->boundPorts().command);
        std::unique_ptr<QWidget> window;
        desktop_preview_v2 *tv = nullptr;
        desktop_preview_control *control = nullptr;
        if (tvMirror) {
            tv = new desktop_preview_v2;
            window.reset(tv);
            control = tv;
        } else {
            auto *picture = new desktop_preview;
            window.reset(picture);
            control = picture;
        }
        QWidget *w = window.get();
        PreviewChrome *c = tvMirror ? tv->chrome() : static_cast<desktop_preview *>(w)->chrome();
        control->startPreview(QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.1"), false, false);
        QVERIFY(QTest::qWaitForWindowExposed(w));
        const QSize normal = PreviewChrome::normalGeometry(primaryScreenSize(), 0).size();
        QTRY_COMPARE(w->size(), normal);
        const auto fullScreen = [&] {
            return tvMirror ? tv->isFullScreenMode() : bool(w->windowState() & Qt::WindowFullScreen);
        };
        // A click at the centre of `target`, sent to the window and routed by it.
        const auto clickOn = [&](QWidget *target) {
            if (!target->isVisible())
                return false;
            QTest::mouseClick(w->windowHandle(), Qt::LeftButton, {}, target->mapTo(w, target->rect().center()));
            return true;
        };
        const auto toolbarOpen = [&] { return c->toolbar->isVisible() && c->toolbar->pos() == c->toolbarShownPos; };
        // Through the handle, unless the toolbar is open already (a resize slides it out).
        const auto openToolbar = [&] {
            if (!QTest::qWaitFor([&] { return c->rightMenuButton->isVisible() || toolbarOpen(); }))
                return false;
            if (toolbarOpen())
                return true;
            return clickOn(c->rightMenuButton) && QTest::qWaitFor(toolbarOpen);
        };
        Ui::desktop_preview_toolbar *f = c->toolbar->form();
        const QStringList drawCommand = {QStringLiteral("DRAW")};
        const QStringList strokes = {QStringLiteral("PEN_STYLE"), QStringLiteral("PAINT_MSG"),
                                     QStringLiteral("MIRRORTOUCHEVENT")};

        QVERIFY(openToolbar());
        QVERIFY(clickOn(f->btnDraw));
        QTRY_VERIFY(c->drawWidget->isVisible());
        QVERIFY(c->toolbar->isDrawChecked());
        QTRY_COMPARE_WITH_TIMEOUT(commandTexts(host.sim(), drawCommand), QStringList{QStringLiteral("DRAW 1")}, 10000);

        QVERIFY(clickOn(f->btnClose)); // ">"
        QTRY_COMPARE(c->toolbar->pos(), c->toolbarHiddenPos);
        QTRY_VERIFY(c->rightMenuButton->isVisible());
        QVERIFY2(openToolbar(), "the handle, with the pen on");

        QVERIFY(clickOn(c->btnResize));
        QTRY_VERIFY(fullScreen());
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QVERIFY(c->drawWidget->isVisible());
        QVERIFY(clickOn(c->btnResize));
        QTRY_VERIFY(!fullScreen());
        QTRY_VERIFY(w->isVisible() && !w->isMinimized());
        QTRY_COMPARE(w->size(), normal);
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QVERIFY(c->drawWidget->isVisible());
        QCOMPARE(commandTexts(host.sim(), strokes), QStringList());

        // The picture itself still takes the pen.
        QTest::mouseClick(w->windowHandle(), Qt::LeftButton, {}, QPoint(w->width() / 3, w->height() / 2));
        QTRY_COMPARE_WITH_TIMEOUT(commandTexts(host.sim(), strokes).size(), 3, 10000);

        QVERIFY2(openToolbar(), "after full screen");
        QVERIFY(clickOn(f->btnDraw));
        QTRY_VERIFY(!c->drawWidget->isVisible());
        QVERIFY(!c->toolbar->isDrawChecked());
        // The commands arrive in order: once the draw-off is in, every earlier one is.
        QTRY_COMPARE_WITH_TIMEOUT(commandTexts(host.sim(), drawCommand),
                                  (QStringList{QStringLiteral("DRAW 1"), QStringLiteral("DRAW 0")}), 10000);
        const QStringList sent = commandTexts(host.sim(), strokes);
        QCOMPARE(sent.size(), 3);
        QVERIFY(sent.at(0).startsWith(QStringLiteral("PEN_STYLE ")));
        QVERIFY(sent.at(1).startsWith(QStringLiteral("PAINT_MSG 0 ")));
        QVERIFY(sent.at(2).startsWith(QStringLiteral("PAINT_MSG 1 ")));
        control->stopPreview();
        PreviewChrome::setCommandPort(desktop_eventhelper::DefaultPort);
    }

    // The controls over the picture and the loading text grow with the screen
    // as the other windows do; the toolbar and its handle keep their size; full
    // screen is exactly the screen.
    void scaledControls_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<int>("button");
        QTest::addColumn<QPoint>("buttonFromTopRight");
        QTest::addColumn<qreal>("loadingPoints");
        QTest::addColumn<qreal>("picturePoints");
        QTest::newRow("1920x1080") << QSize(1920, 1080) << 32 << QPoint(42, 10) << 16.0 << 30.0;
        QTest::newRow("2880x1620") << QSize(2880, 1620) << 48 << QPoint(63, 15) << 24.0 << 45.0;
        QTest::newRow("1366x768") << QSize(1366, 768) << 32 << QPoint(42, 10) << 16.0 << 30.0;
    }
    void scaledControls()
    {
        QFETCH(QSize, screen);
        QFETCH(int, button);
        QFETCH(QPoint, buttonFromTopRight);
        QFETCH(qreal, loadingPoints);
        QFETCH(qreal, picturePoints);
        struct Restore {
            ~Restore() { setScreenSizeOverride(QSize()); }
        } restore;
        setScreenSizeOverride(screen);
        desktop_preview_v2::setCommandPortForTesting(1); // nothing listens
        desktop_preview_v2 w;
        QCOMPARE(w.loadingFont().pointSizeF(), loadingPoints);
        w.startPreview(QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.1"), false, false);
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QRect normal = PreviewChrome::normalGeometry(screen, 0);
        QTRY_COMPARE(w.size(), normal.size());
        PreviewChrome *c = w.chrome();
        QCOMPARE(c->btnResize->size(), QSize(button, button));
        QCOMPARE(c->btnResize->pos(), QPoint(w.width() - buttonFromTopRight.x(), buttonFromTopRight.y()));
        QCOMPARE(c->toolbar->width(), PreviewChrome::ToolbarWidth);
        QCOMPARE(c->rightMenuButton->size(), QSize(45, 99));

        w.toggleFullscreen();
        QTRY_COMPARE(w.geometry(), QRect(QPoint(0, 0), screen));
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.frameGeometry(), QRect(QPoint(0, 0), screen));
        QCOMPARE(c->btnResize->size(), QSize(button, button));
        QCOMPARE(c->btnResize->pos(), QPoint(screen.width() - buttonFromTopRight.x(), buttonFromTopRight.y()));
        w.toggleFullscreen();
        QTRY_COMPARE(w.size(), normal.size());
        QTRY_VERIFY(w.isVisible() && !w.isMinimized());
        w.stopPreview();

        desktop_preview picture;
        QCOMPARE(picture.labelFont().pointSizeF(), picturePoints);
        QVERIFY(picture.labelFont().bold());
        QCOMPARE(picture.chrome()->btnResize->size(), QSize(button, button));
    }

    // Full screen chosen at once after the start stays: the start's delayed
    // normal sizing does not undo it.
    void fullScreenRightAfterStart()
    {
        desktop_preview_v2::setCommandPortForTesting(1); // nothing listens
        desktop_preview_v2 w;
        w.startPreview(QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.1"), false, false);
        w.toggleFullscreen();
        // Due after the start's own timers: once it fires, theirs have.
        QTimer later;
        later.setSingleShot(true);
        QSignalSpy fired(&later, &QTimer::timeout);
        later.start(1000);
        QVERIFY(fired.wait(10000));
        QVERIFY(w.isFullScreenMode());
        QCOMPARE(w.geometry(), PreviewChrome::fullScreenGeometry());
        w.stopPreview();
    }

    // Window behaviour without a receiver: the toolbar handle, refused
    // codes, the close button.
    void windowControls()
    {
        desktop_preview_v2::setCommandPortForTesting(1);
        desktop_preview_v2 w;
        QVERIFY(qobject_cast<desktop_preview_control *>(&w));
        QVERIFY(w.qt_metacast("desktop_preview_control"));
        w.startPreview(QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.1"), false, true);
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(!w.chrome()->toolbar->isVisible());
        QVERIFY(!w.chrome()->rightMenuButton->isVisible());
        QVERIFY(!w.chrome()->inputEdit->isVisible());
        w.stopPreview();
        w.chrome()->inputEdit->clearFocus();
        QVERIFY(w.focusWidget() != w.chrome()->inputEdit);
        w.startPreview(QStringLiteral("127.0.0.1"), QString(), true, false);
        QTRY_VERIFY(w.chrome()->rightMenuButton->isVisible());
        QVERIFY(w.chrome()->inputEdit->isVisible());
        // The window's focus is the text input (it has the keyboard while the window is active).
        QCOMPARE(w.focusWidget(), static_cast<QWidget *>(w.chrome()->inputEdit));
        QPushButton *handle = w.chrome()->rightMenuButton;
        // A quick click opens the toolbar.
        QTest::mouseClick(handle, Qt::LeftButton, {}, QPoint(10, 10));
        QTRY_VERIFY(w.chrome()->toolbar->isVisible());
        QVERIFY(!handle->isVisible());
        QVERIFY(!w.chrome()->toolbar->form()->btnBack->isVisible()); // hideBack
        w.chrome()->closeToolbar();
        QTRY_VERIFY_WITH_TIMEOUT(handle->isVisible(), 3000);
        // A press held for 200 ms or longer is a drag, not a click.
        QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(10, 10));
        QTest::qWait(300);
        QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(10, 10));
        QTest::qWait(400);
        // The slid-out panel stays outside the right edge; the handle stays.
        QCOMPARE(w.chrome()->toolbar->pos(), w.chrome()->toolbarHiddenPos);
        QVERIFY(handle->isVisible());
        // Dragging stops at the window's edges.
        sendMouse(handle, QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton, Qt::LeftButton);
        sendMouse(handle, QEvent::MouseMove, {10, -5000}, Qt::NoButton, Qt::LeftButton);
        QCOMPARE(handle->y(), 0);
        sendMouse(handle, QEvent::MouseMove, {10, 5000}, Qt::NoButton, Qt::LeftButton);
        QCOMPARE(handle->y(), w.height() - 99);
        sendMouse(handle, QEvent::MouseButtonRelease, {10, 5000}, Qt::LeftButton, Qt::NoButton);

        // Draw mode refused with touch and reconnect off: no message, unchecked.
        w.setTouchEnabled(false);
        w.setReconnectEnabled(false);
        w.chrome()->toolbar->setDrawChecked(8);
        w.onMenuClicked(8);
        QVERIFY(!w.chrome()->toolbar->isDrawChecked());
        QVERIFY(!w.chrome()->drawWidget->isVisible());
        QVERIFY(!w.chrome()->messageDialog || !w.chrome()->messageDialog->isVisible());
        // With touch on, draw mode shows the overlay; withdrawing touch ends it with a message.
        w.setTouchEnabled(true);
        w.setReconnectEnabled(true);
        w.onMenuClicked(8);
        QVERIFY(w.chrome()->drawWidget->isVisible());
        w.setTouchEnabled(false);
        w.checkTouchPermission();
        QVERIFY(!w.chrome()->drawWidget->isVisible());
        QVERIFY(w.chrome()->messageDialog && w.chrome()->messageDialog->isVisible());
        w.chrome()->messageDialog->reject();
        // A rotation reported while previewing changes nothing in this window,
        // not even at its next normal sizing.
        const Qt::WindowFlags flags = w.windowFlags();
        const QSize before = w.size();
        QVERIFY(before.width() > before.height());
        w.resetServerRotation(90);
        w.showNormalWindow();
        QCOMPARE(w.windowFlags(), flags);
        QCOMPARE(w.size(), before);
        QVERIFY(w.chrome()->btnResize->isVisible());

        // Closing hides and keeps the object; a later start shows it again.
        QSignalSpy closed(&w, &desktop_preview_v2::previewCloseSignal);
        w.close();
        QCOMPARE(closed.count(), 1);
        QVERIFY(!w.isVisible());
        QVERIFY(!w.eventHelper());
        w.startPreview(QStringLiteral("127.0.0.1"), QString(), false, false);
        QVERIFY(w.isPreviewing());
        w.stopPreview();
    }

    // The receiver of a TV-mirror preview may push to the PC from the start to
    // whichever end the preview meets, and only then; a second start to another
    // receiver moves the allowance. The picture preview lets nobody push.
    void allowanceFollowsThePreview_data()
    {
        QTest::addColumn<int>("ending");
        QTest::newRow("stopped") << 0;
        QTest::newRow("closed by the user") << 1;
        QTest::newRow("the receiver's stop request") << 2;
        QTest::newRow("window gone") << 3;
        QTest::newRow("controller gone") << 4;
        QTest::newRow("window replaced") << 5;
    }
    void allowanceFollowsThePreview()
    {
        QFETCH(int, ending);
        ReceiverSimThread host;
        host.sim()->setPorts(SimPorts::ephemeral());
        QVERIFY(host.start());
        PreviewChrome::setCommandPort(host.sim()->boundPorts().command);
        VideoPreviewServer *server = VideoPreviewServer::instance();
        const QString first = QStringLiteral("127.0.0.21"), second = QStringLiteral("127.0.0.1");
        QVERIFY(!server->isPeerAllowed(first));
        QVERIFY(!server->isPeerAllowed(second));
        auto w = std::make_unique<desktop_preview_v2>();
        desktop_preview picture;
        auto tv = std::make_unique<TvMirrorController>();
        tv->setPreview(w.get());
        tv->startPreview(first, QString(), false, false);
        QVERIFY(server->isPeerAllowed(first));
        tv->startPreview(second, QString(), false, false);
        QVERIFY(!server->isPeerAllowed(first));
        QVERIFY(server->isPeerAllowed(second));
        QVERIFY(tv->isPreviewing());
        switch (ending) {
        case 0: tv->stopPreview(); break;
        case 1: w->close(); break;
        case 2: w->SLOT_VideoLoadingStatus(4); break;
        case 3: w.reset(); break;
        case 4: tv.reset(); break;
        case 5: tv->setPreview(&picture); break;
        }
        QVERIFY(!server->isPeerAllowed(second));
        QVERIFY(!server->isPeerAllowed(first));
        if (w)
            QVERIFY(!w->isVisible());
        if (tv) {
            QVERIFY(!tv->isPreviewing());
            tv->setPreview(&picture);
            tv->startPreview(second, second, false, false);
            QVERIFY(tv->isPreviewing());
            QVERIFY(!server->isPeerAllowed(second));
            tv->stopPreview();
        }
        if (w)
            w->stopPreview();
    }
};

QTEST_MAIN(TstReceivingPreview)
#include "tst_receivingpreview.moc"
