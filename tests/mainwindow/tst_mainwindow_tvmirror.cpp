// The main window's TV mirror and BYOM camera against a simulated receiver
// in a test LAN: the receiver's mirror control starts the preview (and its
// permission report stops it), the connected receiver may push to the PC
// only while connected, and the camera button drives the receiver's camera
// service on TCP 8600 where the receiver is of the professional edition.
#include "connect/testenv.h"
#include "lan/hostedsim.h"
#include "lan/netnsthread.h"
#include "lan/testlan.h"
#include "mainwindow/mainwindowparts.h"
#include "mainwindow/vornixclientmain.h"
#include "platform/vcamera/vcamera.h"
#include "receiver_sim/receiversim.h"
#include "receiving/media/camerepromonitor.h"
#include "receiving/media/videopreviewserver.h"
#include "receiving/preview/desktop_preview.h"
#include "receiving/preview/desktop_preview_v2.h"
#include "shell/sendersettings.h"
#include "support/logcapture.h"
#include "windowwidgets.h"

#include <QApplication>
#include <QDialog>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QHelpEvent>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QToolTip>
#include <QTranslator>
#include <QtTest>

using namespace receiversim;
using testlan::HostedSim;
using testlan::NetnsScope;

namespace {
class TvParts : public MainWindowParts
{
public:
    desktop_mdns *createBroadcastDiscovery() override { return nullptr; }
    desktop_mdns_cross *createMdnsDiscovery() override { return nullptr; }
    LocalConmunicationReceiver *createLocalReceiver() override { return nullptr; }
    bool openFolder(const QString &) override { return true; }
};

constexpr quint32 JsonChannel = 1u << 20;
constexpr quint32 PreviewV2 = 1u << 21;
const char *kCamPath = "@device:pnp:\\\\?\\root#image#0000#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\camera";

// The receiver's camera service: answers the availability check with "1"
// and every other command with "ok".
struct CameraPeer : QObject {
    QTcpServer server;
    QByteArray received;
    QList<QPointer<QTcpSocket>> links;
    // Whether a client holds a connection to the service.
    bool linked() const
    {
        for (const QPointer<QTcpSocket> &c : links)
            if (c && c->state() == QAbstractSocket::ConnectedState)
                return true;
        return false;
    }
    CameraPeer()
    {
        connect(&server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket *c = server.nextPendingConnection();
            links << c;
            connect(c, &QTcpSocket::readyRead, this, [this, c] {
                const QByteArray b = c->readAll();
                received += b;
                c->write(b.contains("CameraAvailabilityCheck") ? QByteArray("1") : QByteArray("ok"));
            });
        });
    }
    // Listens on the camera service's port in the receiver's host.
    bool listenIn(const testlan::LanHost &receiver)
    {
        NetnsScope inReceiver(receiver.netns);
        return inReceiver.ok() && server.listen(receiver.address, CamereProMonitor::port());
    }
};

// The text of the notice on screen (a null text while none shows).
QString shownNotice()
{
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top->isVisible())
            if (auto *text = top->findChild<QLabel *>(QStringLiteral("label_msg_msg")))
                return text->text();
    return QString();
}

// Whether a preview window has the receiver's camera ready (the BYOM camera).
bool cameraReady()
{
    const QList<desktop_preview_v2 *> all = windowsOf<desktop_preview_v2>();
    for (desktop_preview_v2 *p : all)
        if (p->isCameraReady())
            return true;
    return false;
}

void closeNotice()
{
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top->isVisible() && top->findChild<QLabel *>(QStringLiteral("label_msg_msg")))
            if (auto *dialog = qobject_cast<QDialog *>(top))
                dialog->reject();
}
} // namespace

class TstMainWindowTvMirror : public QObject
{
    Q_OBJECT
    TestHome home;
    QTranslator translator;

private slots:
    void initTestCase()
    {
        QVERIFY(translator.load(QStringLiteral(":/lang/en.qm")));
        QCoreApplication::installTranslator(&translator);
        QVERIFY(useTemporaryHome(home.runtime()));
        writeClientName(QStringLiteral("Desk PC"));
        vcamera::setRealDevicesEnabled(false);
    }

    void mirrorControlAndCamera()
    {
        TESTLAN_CREATE_OR_SKIP(lan, 1);
        SimIdentity id;
        id.name = QStringLiteral("Huddle");
        id.feature = JsonChannel | PreviewV2;
        HostedSim host(lan->receiver(0).netns);
        QVERIFY(host.start(id));
        const QString ip = lan->receiver(0).address.toString();
        CameraPeer camera;
        QVERIFY(camera.listenIn(lan->receiver(0)));
        NetnsScope inPc(lan->pc().netns);
        QVERIFY2(inPc.ok(), qPrintable(inPc.error()));
        VornixClientMain w(std::make_unique<TvParts>(), nullptr);
        w.show();
        VideoPreviewServer *server = VideoPreviewServer::instance();
        QVERIFY(!server->isPeerAllowed(ip));

        w.on_clicked_connect_device(ip, true, id.name, false, true, true, false, QString(), false, false, 1);
        QTRY_VERIFY_WITH_TIMEOUT(shownPage(w) == VornixClientMain::PageConnected, 15000);
        QVERIFY(server->isPeerAllowed(ip));

        // Free TV mirror with touch, then the receiver asks for its screen to be previewed:
        // in the preview of a receiver of the second preview version.
        host.sim->pushJson(QJsonObject{{QStringLiteral("mirrorMode"), 1}});
        host.sim->pushJson(QJsonObject{{QStringLiteral("mirrorControl"), 1}});
        QTRY_COMPARE_WITH_TIMEOUT(shownWindowsOf<desktop_preview_v2>().size(), 1, 10000);
        desktop_preview_v2 *preview = shownWindowsOf<desktop_preview_v2>().first();
        QVERIFY(previewShown());
        QVERIFY(shownWindowsOf<desktop_preview>().isEmpty());
        QVERIFY(host.sim->recorder()->waitUntil([&] { return !host.sim->commands(QStringLiteral("TVMirrorStart")).isEmpty(); }, 10000));
        // With touch: a click on the picture reaches the receiver as a touch.
        QVERIFY(QTest::qWaitForWindowExposed(preview));
        QTest::mouseClick(preview, Qt::LeftButton, {}, QPoint(preview->width() / 2, preview->height() / 2));
        QVERIFY(host.sim->recorder()->waitUntil([&] { return host.sim->commands(QStringLiteral("MIRRORTOUCHEVENT")).size() == 2; }, 10000));
        // The TV mirror button while the preview shows only brings it forward.
        windowWidget<QPushButton>(w, "btn_tv_mirror")->click();
        QTest::qWait(300);
        QCOMPARE(host.sim->commands(QStringLiteral("TVMirrorStart")).size(), 1);
        // The receiver withdraws the permission: the preview stops with a message.
        host.sim->pushJson(QJsonObject{{QStringLiteral("mirrorMode"), 0}});
        QTRY_VERIFY_WITH_TIMEOUT(!preview->isVisible(), 10000);
        QVERIFY(host.sim->recorder()->waitUntil([&] { return !host.sim->commands(QStringLiteral("TVMirrorStop")).isEmpty(); }, 10000));
        QTRY_VERIFY(shownMessage());
        shownMessage()->reject();

        // The camera service reports a camera: the button turns usable.
        QTRY_VERIFY_WITH_TIMEOUT(camera.linked(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(windowWidget<QPushButton>(w, "btn_camera")->isEnabled(), 15000);
        QVERIFY(windowWidget<QPushButton>(w, "btn_camera")->styleSheet().contains(QStringLiteral("ic_camera_close.png")));
        // Its tip says only why it cannot be used: a usable button shows none,
        // where a button beside it shows its own.
        const auto tipOf = [](QWidget *widget) {
            QToolTip::hideText();
            QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), widget->mapToGlobal(QPoint(2, 2)));
            QApplication::sendEvent(widget, &help);
            const QString text = QToolTip::text();
            QToolTip::hideText();
            return text;
        };
        auto *cameraButton = windowWidget<QPushButton>(w, "btn_camera");
        QVERIFY(!cameraButton->toolTip().isEmpty());
        QVERIFY2(tipOf(cameraButton) != cameraButton->toolTip(), qPrintable(cameraButton->toolTip()));
        auto *stopButton = windowWidget<QPushButton>(w, "btn_share_stop");
        QCOMPARE(tipOf(stopButton), stopButton->toolTip());
        vcamera::clearSimulatedDevices();
        vcamera::addSimulatedDevice(kCamPath, "Raru Vizedid Camera");
        windowWidget<QPushButton>(w, "btn_camera")->click();
        QVERIFY(windowWidget<QPushButton>(w, "btn_camera")->styleSheet().contains(QStringLiteral("ic_camera_open.png")));
        QTRY_VERIFY_WITH_TIMEOUT(camera.received.contains("MicrophoneStart"), 10000);
        QVERIFY(camera.received.indexOf("CameraStart\n1280x720") < camera.received.indexOf("MicrophoneStart"));
        QVERIFY(cameraReady());
        windowWidget<QPushButton>(w, "btn_camera")->click();
        QTRY_VERIFY_WITH_TIMEOUT(camera.received.contains("MicrophoneStop"), 10000);
        QVERIFY(camera.received.indexOf("CameraStop\r\n") > camera.received.indexOf("MicrophoneStart"));
        QVERIFY(windowWidget<QPushButton>(w, "btn_camera")->styleSheet().contains(QStringLiteral("ic_camera_close.png")));
        QTRY_VERIFY_WITH_TIMEOUT(!cameraReady(), 10000);
        // On again: the disconnect below turns it off and says so.
        windowWidget<QPushButton>(w, "btn_camera")->click();
        QTRY_VERIFY_WITH_TIMEOUT(cameraReady(), 10000);
        LogCapture log;

        // Disconnected: the receiver may no longer push, and the camera link is gone.
        w.on_btn_disconnect_device_clicked();
        QTRY_VERIFY_WITH_TIMEOUT(shownPage(w) != VornixClientMain::PageConnected, 10000);
        QVERIFY(!server->isPeerAllowed(ip));
        QTRY_VERIFY_WITH_TIMEOUT(!camera.linked(), 10000);
        QVERIFY(!cameraReady());
        QCOMPARE(log.count(QStringLiteral("disconnect to stop camera")), 1);
        QVERIFY(windowWidget<QPushButton>(w, "btn_camera")->styleSheet().contains(QStringLiteral("ic_camera_close.png")));
        vcamera::clearSimulatedDevices();
    }

    // The camera button of a receiver that reported its edition: on the
    // professional one a click starts the receiver's camera and microphone
    // and a second click stops them; any other gets the notice, and its
    // camera service hears nothing but the availability checks.
    void cameraButtonByEdition_data()
    {
        QTest::addColumn<int>("proVersion");
        QTest::addColumn<bool>("professional");
        QTest::newRow("professional edition") << 1 << true;
        QTest::newRow("not the professional edition") << 0 << false;
        QTest::newRow("another edition") << 2 << false;
    }
    void cameraButtonByEdition()
    {
        QFETCH(int, proVersion);
        QFETCH(bool, professional);
        TESTLAN_CREATE_OR_SKIP(lan, 1);
        SimIdentity id;
        id.name = QStringLiteral("Studio");
        id.feature = JsonChannel | PreviewV2;
        id.proVersion = proVersion;
        HostedSim host(lan->receiver(0).netns);
        QVERIFY(host.start(id));
        const QString ip = lan->receiver(0).address.toString();
        CameraPeer camera;
        QVERIFY(camera.listenIn(lan->receiver(0)));
        NetnsScope inPc(lan->pc().netns);
        QVERIFY2(inPc.ok(), qPrintable(inPc.error()));
        vcamera::clearSimulatedDevices();
        vcamera::addSimulatedDevice(kCamPath, "Raru Vizedid Camera");
        LogCapture log;
        VornixClientMain w(std::make_unique<TvParts>(), nullptr);
        w.show();
        auto *button = w.findChild<QPushButton *>(QStringLiteral("btn_camera"));
        QVERIFY(button);

        w.on_clicked_connect_device(ip, true, id.name, false, true, true, false, QString(), false, false, 1);
        // Connected, the edition reported, and the camera service has a camera.
        QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("dealCMD code: 20")), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(button->isVisible() && button->isEnabled(), 15000);
        QVERIFY(shownNotice().isNull());
        const QByteArray check("CameraAvailabilityCheck");
        const int checksBefore = camera.received.count(check);
        QTest::mouseClick(button, Qt::LeftButton);
        if (professional) {
            QTRY_VERIFY_WITH_TIMEOUT(camera.received.contains("MicrophoneStart"), 10000);
            QVERIFY(camera.received.indexOf("CameraStart\n1280x720") < camera.received.indexOf("MicrophoneStart"));
            QVERIFY(!camera.received.contains("CameraStop"));
            QVERIFY(button->styleSheet().contains(QStringLiteral("ic_camera_open.png")));
            QTest::mouseClick(button, Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(camera.received.contains("MicrophoneStop"), 10000);
            QVERIFY(camera.received.indexOf("CameraStop\r\n") > camera.received.indexOf("MicrophoneStart"));
            QVERIFY(button->styleSheet().contains(QStringLiteral("ic_camera_close.png")));
            QVERIFY(shownNotice().isNull());
        } else {
            QCOMPARE(shownNotice(), QStringLiteral("The receiver device doesn't support this feature"));
            // Two more checks: the monitor has passed its requests twice since the click.
            QTRY_VERIFY_WITH_TIMEOUT(camera.received.count(check) >= checksBefore + 2, 15000);
            QVERIFY2(!camera.received.contains("CameraStart") && !camera.received.contains("CameraStop")
                         && !camera.received.contains("Microphone"),
                     camera.received.constData());
            QVERIFY(button->styleSheet().contains(QStringLiteral("ic_camera_close.png")));
            closeNotice();
        }
        auto *disconnect = w.findChild<QPushButton *>(QStringLiteral("btn_disconnect_device"));
        QVERIFY(disconnect);
        QTest::mouseClick(disconnect, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!disconnect->isVisible(), 10000);
        vcamera::clearSimulatedDevices();
    }

    // A receiver with the JSON channel that has not reported its modes yet: TV Mirror
    // and Share Screen start nothing, and the user is told why.
    void modesNotReportedYet()
    {
        TESTLAN_CREATE_OR_SKIP(lan, 1);
        SimIdentity id;
        id.name = QStringLiteral("Slow Room");
        id.feature = JsonChannel | PreviewV2;
        HostedSim host(lan->receiver(0).netns);
        QVERIFY(host.start(id));
        const QString ip = lan->receiver(0).address.toString();
        NetnsScope inPc(lan->pc().netns);
        QVERIFY2(inPc.ok(), qPrintable(inPc.error()));
        VornixClientMain w(std::make_unique<TvParts>(), nullptr);
        w.show();
        w.on_clicked_connect_device(ip, true, id.name, false, true, true, false, QString(), false, false, 1);
        QTRY_VERIFY_WITH_TIMEOUT(shownPage(w) == VornixClientMain::PageConnected, 15000);
        QVERIFY(!shownMessage());

        LogCapture log;
        windowWidget<QPushButton>(w, "btn_tv_mirror")->click();
        QTRY_VERIFY_WITH_TIMEOUT(shownMessage(), 5000);
        QCOMPARE(shownMessageText(), QStringLiteral("The receiver is not ready yet. Please try again in a moment."));
        QCOMPARE(log.count(QStringLiteral("receiver not ready: no TV mirror mode reported yet")), 1);
        shownMessage()->reject();
        QVERIFY(!previewShown());

        windowWidget<QPushButton>(w, "btn_screen_share")->click();
        QTRY_VERIFY_WITH_TIMEOUT(shownMessage(), 5000);
        QCOMPARE(shownMessageText(), QStringLiteral("The receiver is not ready yet. Please try again in a moment."));
        QCOMPARE(log.count(QStringLiteral("receiver not ready: no cast mode reported yet")), 1);
        shownMessage()->reject();
        QTest::qWait(300);
        QVERIFY(host.sim->commands(QStringLiteral("TVMirrorStart")).isEmpty());
        QCOMPARE(host.sim->recorder()->count(Channel::Session, QStringLiteral("setup-video")), 0);

        // Once the receiver reports its modes, the same press works.
        host.sim->pushJson(QJsonObject{{QStringLiteral("mirrorMode"), 1}});
        QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("dealCMD code: 3")), 10000);
        windowWidget<QPushButton>(w, "btn_tv_mirror")->click();
        QVERIFY(host.sim->recorder()->waitUntil([&] { return !host.sim->commands(QStringLiteral("TVMirrorStart")).isEmpty(); }, 10000));
        QCOMPARE(log.count(QStringLiteral("receiver not ready")), 2);
        w.on_btn_disconnect_device_clicked();
        QTRY_VERIFY_WITH_TIMEOUT(shownPage(w) != VornixClientMain::PageConnected, 10000);
    }
};

QTEST_MAIN(TstMainWindowTvMirror)
#include "tst_mainwindow_tvmirror.moc"
