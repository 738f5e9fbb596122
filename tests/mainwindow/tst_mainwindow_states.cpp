// The main window's frame and state machine with test parts: scaling (fonts of
// the form, the tray menu and the empty-history panel too), the
// control-channel report tables, the legacy keep-alive mapping, the network
// watch and the page rules.
#include "platform/backends.h"
#include "connect/messengercmdcode.h"
#include "mainwindow/mainwindowsettings.h"
#include "pages/deviecenotfoundwidget.h"
#include "pages/dialogchangename.h"
#include "pages/historywidget.h"
#include "pages/dialogloading.h"
#include "pages/widget_voice.h"
#include "platform/osversion/osversion.h"
#include "platform/launch/desktoplauncher.h"
#include "session/connectioncontroller.h"
#include "shell/common.h"
#include "mainwindow/vornixclientmain.h"
#include "shell/sendersettings.h"
#include "connect/testenv.h"
#include "testparts.h"
#include "windowwidgets.h"
#include "widgets/rotate_widget.h"
#include "widgets/screenmetrics.h"

#include <QDir>
#include <QFontInfo>
#include <QHostInfo>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QSettings>
#include <QSlider>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

Q_DECLARE_METATYPE(QList<int>)
Q_DECLARE_METATYPE(MessengerCmdCode)

namespace {
struct Window
{
    explicit Window(std::unique_ptr<TestParts> p = std::make_unique<TestParts>())
        : parts(p.get()), window(new VornixClientMain(std::move(p), nullptr))
    {
        noteStateCodes(*window, [this](int code) { posted << code; });
    }
    QList<int> postedCodes() const { return posted; }
    TestParts *parts;
    std::unique_ptr<VornixClientMain> window;
    QList<int> posted;
};

DiscoveredDeviceList *devices(const QStringList &ips)
{
    auto *list = new DiscoveredDeviceList;
    for (const QString &ip : ips) {
        DiscoveredDevice d;
        d.name = QStringLiteral("Room ") + ip.section(QLatin1Char('.'), 3);
        d.ip = ip;
        d.sn = QStringLiteral("100100");
        list->append(d);
    }
    return list;
}
} // namespace

class TstMainWindowStates : public QObject
{
    Q_OBJECT
    TestHome home;

private slots:
    void initTestCase()
    {
        QVERIFY(useTemporaryHome(home));
        writeClientName(QStringLiteral("Desk PC"));
    }
    void cleanup() { setScreenSizeOverride(QSize()); }

    void scaling_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QSize>("window");
        QTest::addColumn<double>("scale");
        QTest::newRow("1920 wide: the floor of 860") << QSize(1920, 1080) << QSize(880, 800) << 1.0;
        QTest::newRow("2560 wide") << QSize(2560, 1440) << QSize(1146, 994) << 1126 / 860.0;
        QTest::newRow("2880 wide") << QSize(2880, 1620) << QSize(1287, 1098) << 1267 / 860.0;
        QTest::newRow("portrait uses its height") << QSize(1440, 2560) << QSize(1146, 994) << 1126 / 860.0;
    }
    void scaling()
    {
        QFETCH(QSize, screen);
        QFETCH(QSize, window);
        QFETCH(double, scale);
        setScreenSizeOverride(screen);
        Window w;
        QCOMPARE(w.window->size(), window);
        QVERIFY(qAbs(shownScale(*w.window) - scale) < 1e-4);
        // Fonts follow the scale, truncated.
        QCOMPARE(windowWidget<QLabel>(*w.window, "label_ip")->font().pixelSize(), int(12 * float(scale)));
        QCOMPARE(windowWidget<QLabel>(*w.window, "label_loading")->font().pixelSize(), int(20 * float(scale)));
        QCOMPARE(windowWidget<QPushButton>(*w.window, "btn_disconnect_device")->width(), int(40 * float(scale)));
        // So do the empty-history panel's and the tray menu's, like the other pages' and menus'.
        auto *history = w.window->findChild<HistoryWidget *>();
        QVERIFY(history);
        QCOMPARE(history->size(), QSize(int(860 * float(scale)), int(312 * float(scale))));
        const QLabel *empty = history->findChild<QLabel *>(QStringLiteral("label_2"));
        QVERIFY(empty);
        // The form's 8 points (in pixels on this display) at the design size, grown with the window.
        const int designPixels = QFontInfo(QFont(QStringLiteral("微软雅黑"), 8)).pixelSize();
        QCOMPARE(QFontInfo(empty->font()).pixelSize(), int(float(designPixels) * float(scale)));
        QCOMPARE(windowMenu(*w.window, "TrayMenu")->font().pixelSize(), int(13 * float(scale)));
        // Construction ends on the no-device page.
        QCOMPARE(shownPage(*w.window), VornixClientMain::PageNoDevice);
    }

    void centerPosFor()
    {
        setScreenSizeOverride(QSize(2560, 1440));
        Window w;
        w.window->move(100, 50);
        QWidget dialog;
        dialog.resize(420, 260);
        // x = 100 + (1146 - 420) / 2; y = trunc((994 - 150 * 1.3093 - 260) * 0.5 + 50)
        const QPoint p = w.window->centerPosFor(&dialog);
        QCOMPARE(p.x(), 100 + (1146 - 420) / 2);
        QCOMPARE(p.y(), int((994.0f - 150.0f * shownScale(*w.window) - 260.0f) * 0.5f + 50.0f));
    }

    // What each report of the control channel posts, from the first state given.
    void controlChannelReports_data()
    {
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("kind"); // 0 code only, 1 short value, 2 text
        QTest::addColumn<MessengerCmdCode>("code");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("posted");
        const QString none;
        QTest::newRow("first client-info reply: connected")
            << 1 << 0 << MessengerCmdCode::ReplyClientInfo << 0 << none << QList<int>{3};
        QTest::newRow("disconnectClient while connecting: time-out")
            << 1 << 0 << MessengerCmdCode::DisconnectClient << 0 << none << QList<int>{2};
        QTest::newRow("disconnectClient when connected: disconnect")
            << 3 << 0 << MessengerCmdCode::DisconnectClient << 0 << none << QList<int>{4};
        QTest::newRow("connect failed while connecting")
            << 1 << 0 << MessengerCmdCode::ConnectFailed << 0 << none << QList<int>{2};
        QTest::newRow("connect failed later")
            << 29 << 0 << MessengerCmdCode::ConnectFailed << 0 << none << QList<int>{4};
        QTest::newRow("heartbeat misses, not casting")
            << 3 << 0 << MessengerCmdCode::HeartbeatMissed << 0 << none << QList<int>{4};
        QTest::newRow("invitation withdrawn")
            << 3 << 0 << MessengerCmdCode::CancelCastInvite << 0 << none << QList<int>{21};
        QTest::newRow("exit full screen reply")
            << 3 << 0 << MessengerCmdCode::ReplyExitFullscreen << 0 << none << QList<int>{};
        QTest::newRow("cast mode") << 3 << 1 << MessengerCmdCode::CastMode << 1 << none << QList<int>{24};
        QTest::newRow("mirror mode") << 3 << 1 << MessengerCmdCode::MirrorMode << 2 << none << QList<int>{25};
        QTest::newRow("multi screen") << 3 << 1 << MessengerCmdCode::MultiScreen << 2 << none << QList<int>{26};
        QTest::newRow("cast state") << 3 << 1 << MessengerCmdCode::CastState << 2 << none << QList<int>{27};
        QTest::newRow("request allowed") << 3 << 1 << MessengerCmdCode::ReplyCastRequest << 1 << none << QList<int>{16};
        QTest::newRow("request refused") << 3 << 1 << MessengerCmdCode::ReplyCastRequest << 0 << none << QList<int>{15};
        QTest::newRow("request timed out")
            << 3 << 1 << MessengerCmdCode::ReplyCastRequest << 2 << none << QList<int>{17};
        QTest::newRow("request answer out of range")
            << 3 << 1 << MessengerCmdCode::ReplyCastRequest << 5 << none << QList<int>{};
        QTest::newRow("safe-mode request allowed")
            << 3 << 1 << MessengerCmdCode::ReplySafeModeCastRequest << 1 << none << QList<int>{16};
        QTest::newRow("support mirror") << 3 << 1 << MessengerCmdCode::SupportMirror << 0 << none << QList<int>{37};
        QTest::newRow("mirror control") << 3 << 1 << MessengerCmdCode::MirrorControl << 1 << none << QList<int>{41};
        QTest::newRow("safe mode only stored") << 3 << 1 << MessengerCmdCode::SafeMode << 1 << none << QList<int>{};
        QTest::newRow("hard code state only stored")
            << 3 << 1 << MessengerCmdCode::HardCodeState << 0 << none << QList<int>{};
        QTest::newRow("unknown value code") << 3 << 1 << MessengerCmdCode::DeviceName << 1 << none << QList<int>{};
        // Invitations are accepted at once by default (the nested 22 reaches the spy first).
        QTest::newRow("invitation by the connected receiver")
            << 3 << 2 << MessengerCmdCode::InviteCast << 0 << QString() << QList<int>{22, 19};
        QTest::newRow("invitation naming another receiver")
            << 3 << 2 << MessengerCmdCode::InviteCast << 0 << QStringLiteral("Other") << QList<int>{};
        QTest::newRow("new receiver name")
            << 3 << 2 << MessengerCmdCode::DeviceName << 0 << QStringLiteral("Hall") << QList<int>{29};
        QTest::newRow("the same name again")
            << 3 << 2 << MessengerCmdCode::DeviceName << 0 << QString() << QList<int>{};
        QTest::newRow("file offer") << 3 << 2 << MessengerCmdCode::RequestShareFile << 0
                                    << QStringLiteral("http://x/y.pdf") << QList<int>{40};
    }
    void controlChannelReports()
    {
        QFETCH(int, before);
        QFETCH(int, kind);
        QFETCH(MessengerCmdCode, code);
        QFETCH(int, value);
        QFETCH(QString, text);
        QFETCH(QList<int>, posted);
        Window w;
        // Connecting is the connection's own state, from its connecting report on.
        if (before == STATUS_CONNECTING)
            w.window->connectManagerUpdateUI(0);
        else
            w.window->updateLayoutStatus(before);
        w.posted.clear();
        switch (kind) {
        case 0:
            w.window->dealCMD(short(code));
            break;
        case 1:
            w.window->dealCMD(short(code), short(value));
            break;
        default:
            // An empty text stands for the name of the connected receiver (none here).
            w.window->dealCMD(short(code), text);
            break;
        }
        QCOMPARE(w.postedCodes(), posted);
    }

    void legacyKeepAliveStates_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QList<int>>("posted");
        QTest::newRow("connecting") << 0 << QList<int>{1};
        QTest::newRow("connected") << 1 << QList<int>{3};
        QTest::newRow("lost") << 2 << QList<int>{4};
        QTest::newRow("not connected") << 3 << QList<int>{2};
        QTest::newRow("unknown") << 7 << QList<int>{};
    }
    void legacyKeepAliveStates()
    {
        QFETCH(int, state);
        QFETCH(QList<int>, posted);
        Window w;
        w.window->connectManagerUpdateUI(state);
        QCOMPARE(w.postedCodes(), posted);
    }

    // The pages each code shows, starting from the device list.
    void pagesOfCodes_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("page");
        QTest::newRow("connecting: loading page") << 1 << 3;
        QTest::newRow("connected page") << 3 << 2;
        QTest::newRow("disconnect: back to the list") << 4 << 1;
        QTest::newRow("share without a receiver: stays") << 5 << 1;
        QTest::newRow("out of range: stays") << 77 << 1;
    }
    void pagesOfCodes()
    {
        QFETCH(int, code);
        QFETCH(int, page);
        Window w;
        w.window->deviceAvailibleList(devices({QStringLiteral("10.0.0.20")}));
        QCOMPARE(shownPage(*w.window), VornixClientMain::PageDevices);
        LogCapture log;
        w.window->updateLayoutStatus(code);
        QCOMPARE(int(shownPage(*w.window)), page);
        QCOMPARE(lastLoggedLayoutCode(log), code);
    }

    void connectingShowsTheLoadingText()
    {
        Window w;
        w.window->updateLayoutStatus(1);
        QCOMPARE(windowWidget<QLabel>(*w.window, "label_loading")->text(), VornixClientMain::tr("Connectting"));
    }

    // A session that ends on the connection's side (the receiver's disconnect,
    // the network gone) is torn down by the connection: the window only shows
    // the device pages again, its state machine sees no code of it.
    void connectionEndsItsOwnSession_data()
    {
        QTest::addColumn<bool>("network");
        QTest::addColumn<int>("code");
        QTest::newRow("the receiver disconnects") << false << int(STATUS_DISCONNECT);
        QTest::newRow("the network goes") << true << int(STATUS_NETWORK_ERROR);
    }
    void connectionEndsItsOwnSession()
    {
        QFETCH(bool, network);
        QFETCH(int, code);
        Window w;
        w.window->deviceAvailibleList(devices({QStringLiteral("10.0.0.20")}));
        w.window->updateLayoutStatus(STATUS_CONNECTED);
        QCOMPARE(shownPage(*w.window), VornixClientMain::PageConnected);
        LogCapture log;
        if (network) {
            w.parts->localIpText.clear();
            for (int reading = 0; reading < 3; ++reading)
                w.window->checkNetwork();
        } else {
            w.window->dealCMD(short(MessengerCmdCode::DisconnectClient));
        }
        QCOMPARE(w.postedCodes(), QList<int>{code});
        QCOMPARE(lastLoggedLayoutCode(log), -1);
        QVERIFY(log.contains(QStringLiteral("ConnectionController: the session ends, state: %1").arg(code)));
        // The teardown's own steps and the view's: back to the list, the
        // network's look where it went.
        QCOMPARE(shownPage(*w.window), network ? VornixClientMain::PageNoDevice : VornixClientMain::PageDevices);
        auto *sameNetwork =
            windowChild<DevieceNotFoundWidget>(*w.window)->findChild<QWidget *>(QStringLiteral("label_connect_same_net"));
        QVERIFY(sameNetwork);
        QCOMPARE(sameNetwork->isHidden(), network);
    }

    // Timing out while connecting shows the message, then the session is torn down.
    void connectTimeoutShowsAMessage()
    {
        Window w;
        w.window->updateLayoutStatus(2);
        QVERIFY(shownMessage());
        QCOMPARE(shownPage(*w.window), VornixClientMain::PageNoDevice);
        shownMessage()->hide();
    }

    void discoveryResultsSwitchOnlyTheEmptyPage()
    {
        Window w;
        QCOMPARE(shownPage(*w.window), VornixClientMain::PageNoDevice);
        w.window->deviceAvailibleList(devices({QStringLiteral("10.0.0.20")}));
        QCOMPARE(shownPage(*w.window), VornixClientMain::PageDevices);
        QVERIFY(!windowChild<DevicesWidget>(*w.window)->isListEmpty());
        w.window->updateLayoutStatus(3);
        w.window->deviceAvailibleList(devices({QStringLiteral("10.0.0.21")}));
        QCOMPARE(shownPage(*w.window), VornixClientMain::PageConnected);
        // A null batch is no batch.
        w.window->deviceAvailibleList(nullptr);
        QCOMPARE(shownPage(*w.window), VornixClientMain::PageConnected);
    }

    // Of the window's spinners only the one of the page without devices turns, and only
    // while that page is shown in a shown window; a loading dialog's turn while it shows.
    void spinnersTurnOnlyWhereSeen()
    {
        Window w;
        QList<Rotate_Widget *> all = w.window->findChildren<Rotate_Widget *>();
        QCOMPARE(all.size(), 1);
        Rotate_Widget *pageSpinner = all.first();
        QVERIFY(windowChild<DevieceNotFoundWidget>(*w.window)->isAncestorOf(pageSpinner));
        // The loading prompts: connecting, and busy with an update check.
        const QList<DialogLoading *> prompts = windowsOf<DialogLoading>();
        QCOMPARE(prompts.size(), 2);
        for (DialogLoading *d : prompts) {
            const QList<Rotate_Widget *> loading = d->findChildren<Rotate_Widget *>();
            QVERIFY(!loading.isEmpty());
            all += loading;
        }
        const auto turning = [&] {
            QList<Rotate_Widget *> on;
            for (Rotate_Widget *s : all)
                if (s->spinTimer()->isActive())
                    on << s;
            return on;
        };
        QVERIFY(turning().isEmpty()); // nothing shown yet
        w.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
        QCOMPARE(shownPage(*w.window), VornixClientMain::PageNoDevice);
        QCOMPARE(turning(), QList<Rotate_Widget *>{pageSpinner});

        w.window->deviceAvailibleList(devices({QStringLiteral("10.0.0.20")}));
        QCOMPARE(shownPage(*w.window), VornixClientMain::PageDevices);
        QTRY_VERIFY(turning().isEmpty()); // the device list: once the page has slid in

        w.window->showEmptyEvent();
        QCOMPARE(shownPage(*w.window), VornixClientMain::PageNoDevice);
        QTRY_COMPARE(turning(), QList<Rotate_Widget *>{pageSpinner});
        w.window->hide(); // to the tray
        QVERIFY(turning().isEmpty());
        w.window->showNormal();
        QTRY_COMPARE(turning(), QList<Rotate_Widget *>{pageSpinner});

        w.window->updateLayoutStatus(STATUS_SHOW_LOADING);
        QVERIFY(shownConnecting());
        QTRY_VERIFY(turning().size() > 1);
        for (Rotate_Widget *s : all) // those of its spinners that are in sight turn
            QCOMPARE(s->spinTimer()->isActive(), s->isVisible());
        w.window->dismissLoadingDialogEvent();
        QVERIFY(!shownConnecting());
        QCOMPARE(turning(), QList<Rotate_Widget *>{pageSpinner});
    }

    void emptyListReturnsToThePageWithoutDevices()
    {
        Window w;
        w.window->showEmptyEvent();
        QCOMPARE(shownPage(*w.window), VornixClientMain::PageNoDevice);
        w.window->deviceAvailibleList(devices({QStringLiteral("10.0.0.20")}));
        w.window->updateLayoutStatus(3);
        w.window->showEmptyEvent(); // only from the device list
        QCOMPARE(shownPage(*w.window), VornixClientMain::PageConnected);
        w.window->updateLayoutStatus(4);
        QCOMPARE(shownPage(*w.window), VornixClientMain::PageDevices);
        w.window->showEmptyEvent();
        QCOMPARE(shownPage(*w.window), VornixClientMain::PageNoDevice);
    }

    // Three checks in a row without a local address make the network unusable.
    void networkWatchEmptyAddress()
    {
        // The network starts usable: only the third empty check says it is gone (13).
        Window w;
        w.window->deviceAvailibleList(devices({QStringLiteral("10.0.0.20")}));
        w.window->updateLayoutStatus(3);
        w.posted.clear();
        w.parts->localIpText.clear();
        w.window->checkNetwork();
        w.window->checkNetwork();
        QCOMPARE(shownPage(*w.window), VornixClientMain::PageConnected);
        QVERIFY(w.postedCodes().isEmpty());
        w.window->checkNetwork();
        QCOMPARE(w.postedCodes(), QList<int>{13});
        QCOMPARE(shownPage(*w.window), VornixClientMain::PageNoDevice);
        // A fourth empty check changes nothing more.
        w.window->checkNetwork();
        QCOMPARE(w.postedCodes(), QList<int>{13});
        // One address brings it back at once.
        w.parts->localIpText = QStringLiteral("10.0.0.7");
        w.window->checkNetwork();
        QCOMPARE(w.postedCodes(), (QList<int>{13, 14}));
    }

    void networkText_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("text");
        QTest::newRow("wired") << "Ethernet" << "10.0.0.7" << VornixClientMain::tr("current network is Ethernet");
        QTest::newRow("offline") << "NULL" << "10.0.0.7" << VornixClientMain::tr("network error");
        QTest::newRow("wi-fi") << "Office 5G" << "10.0.0.7"
                               << VornixClientMain::tr("current network %1").arg("Office 5G");
        QTest::newRow("no address") << "Office 5G" << "" << VornixClientMain::tr("network error");
    }
    void networkText()
    {
        QFETCH(QString, name);
        QFETCH(QString, ip);
        QFETCH(QString, text);
        auto parts = std::make_unique<TestParts>();
        parts->networkNameText = name;
        parts->localIpText = ip;
        Window w(std::move(parts));
        // Read back through the stand-in or real page: the line is the same on both pages.
        QList<QLabel *> labels = windowChild<DevicesWidget>(*w.window)->findChildren<QLabel *>();
        bool found = false;
        for (QLabel *l : labels)
            found = found || l->text() == text;
        QVERIFY2(found, qPrintable(text));
    }

    // Ten presses less than 500 ms apart open the log folder; a pause starts over.
    void tenQuickPressesOpenTheLogFolder()
    {
        Window w;
        w.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
        const QPoint title = windowWidget<QWidget>(*w.window, "widget_main_title")->mapTo(w.window.get(), QPoint(200, 20));
        // The first press of the process counts 1; after a pause the next one counts 0.
        QTest::mouseClick(w.window.get(), Qt::LeftButton, Qt::NoModifier, title);
        QTest::qWait(600);
        for (int i = 0; i < 10; ++i)
            QTest::mouseClick(w.window.get(), Qt::LeftButton, Qt::NoModifier, title);
        QCOMPARE(w.parts->openedFolders.size(), 0);
        QTest::mouseClick(w.window.get(), Qt::LeftButton, Qt::NoModifier, title);
        QCOMPARE(w.parts->openedFolders.size(), 1);
        QVERIFY(w.parts->openedFolders.first().endsWith(QStringLiteral("/PalventoClientLog")));
    }

    // A left press drags the frameless window with the pointer until it is let
    // go; another button moves nothing.
    void titleAreaDragMovesTheWindow()
    {
        Window w;
        w.window->move(100, 50);
        w.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
        QTRY_COMPARE(w.window->pos(), QPoint(100, 50));
        const QPoint title = windowWidget<QWidget>(*w.window, "widget_main_title")->mapTo(w.window.get(), QPoint(200, 20));
        const QPoint grab = QPoint(100, 50) + title; // the pointer on the screen at the press
        const auto send = [&](QEvent::Type type, const QPoint &global, Qt::MouseButton button, Qt::MouseButtons held) {
            QMouseEvent event(type, QPointF(global - w.window->pos()), QPointF(global), button, held, Qt::NoModifier);
            QApplication::sendEvent(w.window.get(), &event);
        };
        send(QEvent::MouseButtonPress, grab, Qt::RightButton, Qt::RightButton);
        send(QEvent::MouseMove, grab + QPoint(40, 40), Qt::NoButton, Qt::RightButton);
        send(QEvent::MouseButtonRelease, grab + QPoint(40, 40), Qt::RightButton, Qt::NoButton);
        QCOMPARE(w.window->pos(), QPoint(100, 50));

        send(QEvent::MouseButtonPress, grab, Qt::LeftButton, Qt::LeftButton);
        send(QEvent::MouseMove, grab + QPoint(30, 20), Qt::NoButton, Qt::LeftButton);
        QTRY_COMPARE(w.window->pos(), QPoint(130, 70));
        send(QEvent::MouseButtonRelease, grab + QPoint(30, 20), Qt::LeftButton, Qt::NoButton);
        // Let go, a move with the button held again (a press the window never saw) leaves it.
        send(QEvent::MouseMove, grab + QPoint(80, 90), Qt::NoButton, Qt::LeftButton);
        QTest::qWait(50);
        QCOMPARE(w.window->pos(), QPoint(130, 70));
    }

    // First start: the host name (its first 13 characters) is saved and the
    // change-name dialog asks for a better one; a saved name asks nothing.
    void clientNameFromTheHostWhenEmpty()
    {
        writeClientName(QString());
        {
            Window w;
            QCOMPARE(readClientName(), QHostInfo::localHostName().left(13));
            QVERIFY(topLevelOf<DialogChangeName>()->isVisible());
            QVERIFY(topLevelOf<DialogChangeName>()->testAttribute(Qt::WA_ShowModal));
            topLevelOf<DialogChangeName>()->hide();
        }
        writeClientName(QStringLiteral("Desk PC"));
        Window w;
        QCOMPARE(readClientName(), QStringLiteral("Desk PC"));
        QVERIFY(!topLevelOf<DialogChangeName>()->isVisible());
    }

    void voiceButtonShowsTheSavedVolume_data()
    {
        QTest::addColumn<int>("volume");
        QTest::addColumn<QString>("image");
        QTest::newRow("muted") << 0 << "mute_volume_btn_normal.png";
        QTest::newRow("audible") << 35 << "connected_volume_btn_normal.png";
    }
    void voiceButtonShowsTheSavedVolume()
    {
        QFETCH(int, volume);
        QFETCH(QString, image);
        writeVolumeSetting(volume);
        Window w;
        QVERIFY(windowWidget<QPushButton>(*w.window, "btn_voice")->styleSheet().contains(image));
        writeVolumeSetting(100);
    }

    // Mute stores 0 from any volume and 50 from 0; the slider stores what it
    // shows; the button's look follows the stored value.
    void muteAndSlider()
    {
        writeVolumeSetting(73);
        Window w;
        QSlider *slider = windowChild<widget_voice>(*w.window)->findChild<QSlider *>();
        QVERIFY(slider);
        w.window->shortCutKeyMute();
        QCOMPARE(readVolumeSetting(), 0);
        QCOMPARE(slider->value(), 0);
        QVERIFY(windowWidget<QPushButton>(*w.window, "btn_voice")->styleSheet().contains("mute_volume_btn_normal.png"));
        w.window->shortCutKeyMute();
        QCOMPARE(readVolumeSetting(), 50);
        QCOMPARE(slider->value(), 50);
        QVERIFY(windowWidget<QPushButton>(*w.window, "btn_voice")->styleSheet().contains("connected_volume_btn_normal.png"));
        slider->setValue(0);
        QCOMPARE(readVolumeSetting(), 0);
        QVERIFY(windowWidget<QPushButton>(*w.window, "btn_voice")->styleSheet().contains("mute_volume_btn_normal.png"));
        slider->setValue(1);
        QCOMPARE(readVolumeSetting(), 1);
        QVERIFY(windowWidget<QPushButton>(*w.window, "btn_voice")->styleSheet().contains("connected_volume_btn_normal.png"));
        writeVolumeSetting(100);
    }

    // The volume button opens the pop-up above itself, shifted left, and closes it.
    void volumeButtonTogglesThePopup()
    {
        Window w;
        w.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
        widget_voice *popup = windowChild<widget_voice>(*w.window);
        w.window->on_btn_voice_clicked();
        QVERIFY(popup->isVisible());
        const float s = shownScale(*w.window);
        const QPoint expected = windowWidget<QPushButton>(*w.window, "btn_voice")->mapToGlobal(
            QPoint(int(-15 * s), int(-popup->height() - 5 * s)));
        QCOMPARE(popup->pos(), expected);
        w.window->on_btn_voice_clicked();
        QVERIFY(!popup->isVisible());
    }

    // Hot keys act only on the connected page: start/stop posts nothing on the
    // other pages, pause posts nothing while nothing is cast.
    void hotKeysOffTheCastingBar()
    {
        Window w;
        for (int page : {0, 1, 3}) {
            windowWidget<QStackedWidget>(*w.window, "stackedWidget")->setCurrentIndex(page);
            w.window->shortCutKeyPressedCtrlE();
            w.window->shortCutKeyPressedCtrlP();
        }
        windowWidget<QStackedWidget>(*w.window, "stackedWidget")->setCurrentIndex(2);
        w.window->shortCutKeyPressedCtrlP();
        QCOMPARE(w.postedCodes(), QList<int>{});
        // With no receiver address the start does nothing further.
        w.window->shortCutKeyPressedCtrlE();
        QCOMPARE(w.postedCodes(), QList<int>{5});
        // Nothing is cast: pressed again, the key starts again rather than stops.
        w.window->shortCutKeyPressedCtrlE();
        QCOMPARE(w.postedCodes(), (QList<int>{5, 5}));
    }

    // The file chooser of a push opens in the user's desktop folder (user-dirs'
    // XDG_DESKTOP_DIR, else ~/Desktop) where that folder exists, else in the home.
    void pushChooserOpensInAnExistingFolder_data()
    {
        QTest::addColumn<QString>("userDirs"); // user-dirs.dirs, none when empty
        QTest::addColumn<QString>("made");     // the folder made below the home, none when empty
        QTest::addColumn<QString>("opened");   // below the home
        QTest::newRow("user-dirs' desktop") << "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n" << "Schreibtisch"
                                            << "Schreibtisch";
        QTest::newRow("user-dirs' desktop missing") << "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n" << "Desktop" << "";
        QTest::newRow("~/Desktop") << "" << "Desktop" << "Desktop";
        QTest::newRow("no desktop folder") << "" << "" << "";
    }
    void pushChooserOpensInAnExistingFolder()
    {
        QFETCH(QString, userDirs);
        QFETCH(QString, made);
        QFETCH(QString, opened);
        const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
        QVERIFY(config.startsWith(home.path()));
        QFile dirs(config + QStringLiteral("/user-dirs.dirs"));
        QDir(home.path(QStringLiteral("Desktop"))).removeRecursively();
        QDir(home.path(QStringLiteral("Schreibtisch"))).removeRecursively();
        if (userDirs.isEmpty()) {
            dirs.remove();
        } else {
            QVERIFY(QDir().mkpath(config));
            QVERIFY(dirs.open(QFile::WriteOnly | QFile::Truncate));
            dirs.write(userDirs.toUtf8());
            dirs.close();
        }
        if (!made.isEmpty())
            QVERIFY(QDir().mkpath(home.path(made)));
        Window w;
        w.window->playFile();
        QCOMPARE(w.parts->pushFolders.size(), 1);
        QCOMPARE(QDir::cleanPath(w.parts->pushFolders.first()), QDir::cleanPath(home.path(opened)));
        dirs.remove();
        QDir(home.path(QStringLiteral("Desktop"))).removeRecursively();
        QDir(home.path(QStringLiteral("Schreibtisch"))).removeRecursively();
    }

    // The shortcut button writes a launcher for the kind of the setting; the
    // launcher names the receiver and the mode but never a password.
    void shortcutButtonWritesTheLauncher_data()
    {
        QTest::addColumn<int>("setting");
        QTest::addColumn<QString>("word");
        QTest::newRow("BYOM") << 0 << "ByomActivation";
        QTest::newRow("share screen") << 1 << "ShareScreen";
        QTest::newRow("extended") << 2 << "ShareExtendScreen";
        QTest::newRow("application") << 3 << "ShareApp";
        QTest::newRow("TV mirror") << 4 << "TVMirror";
        QTest::newRow("file") << 5 << "ShareFile";
        QTest::newRow("unknown value") << 7 << "ShareScreen";
    }
    void shortcutButtonWritesTheLauncher()
    {
        QFETCH(int, setting);
        QFETCH(QString, word);
        writeDesktopShortcut(setting);
        QDir(platform::desktopFolder()).removeRecursively();
        auto parts = std::make_unique<TestParts>();
        parts->dialHost = QStringLiteral("127.0.0.1"); // the channels dial nobody outside this host
        parts->legacyPort = 9;
        Window w(std::move(parts));
        w.window->on_clicked_connect_device(QStringLiteral("10.0.0.9"), false, QStringLiteral("Lab"), false, false,
                                            false, false, QStringLiteral("S3CR3T"), false, false, 1);
        QTest::mouseClick(windowWidget<QPushButton>(*w.window, "btn_shortcut"), Qt::LeftButton);
        const QStringList files = QDir(platform::desktopFolder()).entryList({"*.desktop"}, QDir::Files);
        QCOMPARE(files.size(), 1);
        QFile f(platform::desktopFolder() + "/" + files.first());
        QVERIFY(f.open(QFile::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        QString exec;
        for (const QString &line : text.split(QLatin1Char('\n')))
            if (line.startsWith(QLatin1String("Exec=")))
                exec = line;
        const QStringList args = exec.split(QLatin1Char(' '));
        QVERIFY2(args.size() >= 4, qPrintable(exec));
        QCOMPARE(args.mid(args.size() - 3), (QStringList{QStringLiteral("10.0.0.9"), word, QStringLiteral("Shortcut")}));
        QVERIFY(!text.contains(QStringLiteral("S3CR3T")));
        QVERIFY(shownMessage());
        writeDesktopShortcut(1);
    }

    // The extended screen follows the system's version query (Windows 10 from
    // build 15063 on, flags in the high bits of the build ignored) and the
    // receiver's product type: the connected page offers the source selector
    // (share screen, extended screen, application) only where it is supported.
    void extendedScreenGate_data()
    {
        QTest::addColumn<bool>("query");
        QTest::addColumn<quint32>("major");
        QTest::addColumn<quint32>("build");
        QTest::addColumn<int>("productType");
        QTest::addColumn<bool>("supported");
        QTest::newRow("build 15063") << true << 10u << 15063u << 1 << true;
        QTest::newRow("build 15062") << true << 10u << 15062u << 1 << false;
        QTest::newRow("flags above a new build") << true << 10u << (0xF0000000u | 19045u) << 1 << true;
        QTest::newRow("flags above an old build") << true << 10u << (0xF0000000u | 14393u) << 1 << false;
        QTest::newRow("major 6") << true << 6u << 15063u << 1 << false;
        QTest::newRow("no version query") << false << 10u << 19045u << 1 << false;
        QTest::newRow("product type 0") << true << 10u << 19045u << 0 << false;
    }
    void extendedScreenGate()
    {
        QFETCH(bool, query);
        QFETCH(quint32, major);
        QFETCH(quint32, build);
        QFETCH(int, productType);
        QFETCH(bool, supported);
        platform::updateBackends([&](platform::Backends &b) { b.osVersion = [=](platform::OsVersion *v) {
            v->major = major;
            v->build = build;
            return query;
        }; });
        auto parts = std::make_unique<TestParts>();
        parts->dialHost = QStringLiteral("127.0.0.1"); // the channels dial nobody outside this host
        parts->legacyPort = 9;
        Window w(std::move(parts));
        w.window->on_clicked_connect_device(QStringLiteral("10.0.0.9"), false, QStringLiteral("Lab"), false, false,
                                            false, false, QString(), false, false, productType);
        w.window->updateLayoutStatus(STATUS_CONNECTED);
        QCOMPARE(shownPage(*w.window), VornixClientMain::PageConnected);
        const bool got = windowWidget<QPushButton>(*w.window, "btn_mirror_select")->isVisibleTo(w.window.get());
        platform::updateBackends([&](platform::Backends &b) { b.osVersion = {}; });
        QCOMPARE(got, supported);
    }

    void settingsDefaultsAndRoundTrips()
    {
        QFile::remove(settingsIniPath());
        QCOMPARE(readDesktopShortcut(), 1);
        QCOMPARE(readInviteCastAutoAccept(), 1);
        writeDesktopShortcut(4);
        writeInviteCastAutoAccept(0);
        QCOMPARE(readDesktopShortcut(), 4);
        QCOMPARE(readInviteCastAutoAccept(), 0);
        writeVolumeSetting(42);
        QSettings s(settingsIniPath(), QSettings::IniFormat);
        QCOMPARE(s.value("/other/volume").toString(), QStringLiteral("42"));
        QFile::remove(settingsIniPath());
    }
};

QTEST_MAIN(TstMainWindowStates)
#include "tst_mainwindow_states.moc"
