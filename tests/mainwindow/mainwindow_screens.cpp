// Writes screenshots of the main window for review (not a test).
//
//   mainwindow_screens --out DIR [--screen WxH] [--lang CODE]
//       every page: nodevice, devices, connecting (with the busy prompt), connected
//       casting, paused, volume, request, request_denied, invitation, reconnect
//       and the time-out message, against a simulated receiver on 127.0.0.1; then
//       connected_long_name and invitation_long_name, the receiver renamed with
//       120 characters of markup
//   mainwindow_screens --out DIR --connect ADDRESS [--screen WxH]
//       the real client parts: waits until discovery lists the receiver at ADDRESS,
//       picks it, writes devices.png, and connected.png once the receiver reports the session
//       (run it inside a network namespace next to tools/receiver-sim)
//
// The window is drawn over a plain desktop of the screen's size, the way it
// shows on a desktop without a compositor's own effects.
#include "app/startuproutines.h"
#include "connect/messengercmdcode.h"
#include "connect/connectserverhelper.h"
#include "mainwindow/mainwindowparts.h"
#include "mainwindow/mainwindowsettings.h"
#include "pages/dialogreconnect.h"
#include "pages/widget_voice.h"
#include "mainwindow/vornixclientmain.h"
#include "receiver_sim/receiversimthread.h"
#include "receiver_sim/receiversim.h"
#include "screenshots/screenshotcli.h"
#include "session/connectioncontroller.h"
#include "shell/sendersettings.h"
#include "screenshotparts.h"
#include "testparts.h"
#include "windowwidgets.h"
#include "widgets/screenmetrics.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QPainter>
#include <QTemporaryDir>
#include <QTranslator>

#include <cstdio>

namespace {

using namespace shots;


void place(VornixClientMain &w, const QSize &screen)
{
    w.move(startup::windowPosition(QRect(QPoint(0, 0), screen), w.width(), w.height()));
    w.show();
}

// The casting bar, paused, the volume pop-up, the permission prompts and the
// reconnect prompt, on the connected page.
bool castingShots(VornixClientMain &w, const QSize &screen, const QString &out)
{
    w.updateLayoutStatus(STATUS_MIRROR_SUCCESS); // as the first frame does; it minimises
    w.showNormal();
    bool ok = shoot(w, screen, out + QStringLiteral("/casting.png"));
    w.updateLayoutStatus(STATUS_MIRROR_PAUSE);
    w.showNormal();
    ok = shoot(w, screen, out + QStringLiteral("/paused.png")) && ok;
    w.on_btn_voice_clicked();
    ok = shoot(w, screen, out + QStringLiteral("/volume.png")) && ok;
    windowChild<widget_voice>(w)->hide();
    w.updateLayoutStatus(STATUS_STOP_MIRROR);
    w.showNormal();

    w.dealCMD(short(MessengerCmdCode::CastMode), short(2)); // the receiver asks before each share
    w.updateLayoutStatus(STATUS_START_MIRROR);
    ok = shoot(w, screen, out + QStringLiteral("/request.png")) && ok;
    w.dealCMD(short(MessengerCmdCode::ReplyCastRequest), short(0));
    ok = shoot(w, screen, out + QStringLiteral("/request_denied.png")) && ok;
    if (DialogPublic *message = shownMessage())
        message->hide();

    writeInviteCastAutoAccept(0);
    w.dealCMD(short(MessengerCmdCode::InviteCast), windowWidget<QLabel>(w, "label_name")->text());
    ok = shoot(w, screen, out + QStringLiteral("/invitation.png")) && ok;
    w.updateLayoutStatus(STATUS_INVITE_CANCEL);

    topLevelOf<DialogReconnect>()->setReconnecting(true);
    topLevelOf<DialogReconnect>()->move(w.centerPosFor(topLevelOf<DialogReconnect>()));
    topLevelOf<DialogReconnect>()->nextAttempt();
    ok = shoot(w, screen, out + QStringLiteral("/reconnect.png")) && ok;
    topLevelOf<DialogReconnect>()->stopReconnect();
    return ok;
}

// A receiver that renames itself with 120 characters of markup: the connected
// page and the invitation show the name as text, elided to the design.
bool hostileNameShots(VornixClientMain &w, receiversim::ReceiverSim &sim, const QSize &screen, const QString &out)
{
    QString name = QStringLiteral("<div style=\"background:red;width:4000px;height:900px\"><b>Board</b>"
                                  "<img src=\"file:///usr/share/pixmaps/debian-logo.png\"></div>");
    while (name.size() < 120)
        name += QStringLiteral(" Room");
    name.truncate(120);
    sim.pushJson(QJsonObject{{QStringLiteral("deviceName"), name}});
    if (!waitFor([&] { return windowWidget<QLabel>(w, "label_name")->text() == name; }, 10000))
        std::fprintf(stderr, "the new receiver name did not arrive\n");
    bool ok = shoot(w, screen, out + QStringLiteral("/connected_long_name.png"));
    writeInviteCastAutoAccept(0);
    w.dealCMD(short(MessengerCmdCode::InviteCast), name);
    ok = shoot(w, screen, out + QStringLiteral("/invitation_long_name.png")) && ok;
    w.updateLayoutStatus(STATUS_INVITE_CANCEL);
    return ok;
}

int allPages(const QSize &screen, const QString &out)
{
    receiversim::ReceiverSimThread host;
    host.sim()->setPorts(receiversim::SimPorts::ephemeral());
    receiversim::SimIdentity id;
    id.name = QStringLiteral("Board Room");
    host.sim()->setIdentity(id);
    host.sim()->setCastRequestAnswer(-1); // the request prompt stays up for its picture
    if (!host.start()) {
        std::fprintf(stderr, "the simulated receiver did not start\n");
        return 1;
    }
    auto parts = std::make_unique<TestParts>();
    parts->networkNameText = QStringLiteral("Office 5G");
    parts->localIpText = QStringLiteral("192.168.1.8");
    parts->dialHost = QStringLiteral("127.0.0.1");
    parts->jsonPort = host.sim()->boundPorts().json;
    parts->heartbeatPort = host.sim()->boundPorts().heartbeat;
    VornixClientMain w(std::move(parts), nullptr);
    place(w, screen);
    bool ok = shoot(w, screen, out + QStringLiteral("/nodevice.png"));

    w.deviceAvailibleList(sampleDevices());
    ok = shoot(w, screen, out + QStringLiteral("/devices.png")) && ok;

    // The connection helper's busy prompt, over the device list.
    w.devicesWidgetConnecttingEvent();
    ok = shoot(w, screen, out + QStringLiteral("/busy.png")) && ok;
    w.dismissLoadingDialogEvent();

    w.updateLayoutStatus(STATUS_CONNECTING);
    ok = shoot(w, screen, out + QStringLiteral("/connecting.png")) && ok;

    // Connect result for the receiver at 192.168.1.20, whose channels run to the simulator.
    w.on_clicked_connect_device(QStringLiteral("192.168.1.20"), true, id.name, false, false, false, true,
                                QString(), false, false, 0);
    if (!waitFor([&] { return shownPage(w) == VornixClientMain::PageConnected; }, 10000))
        std::fprintf(stderr, "the simulated receiver did not answer\n");
    w.dealCMD(short(MessengerCmdCode::MultiScreen), short(2)); // the receiver offers full screen
    ok = shoot(w, screen, out + QStringLiteral("/connected.png")) && ok;

    ok = castingShots(w, screen, out) && ok;
    ok = hostileNameShots(w, *host.sim(), screen, out) && ok;

    w.updateLayoutStatus(STATUS_CONNECT_TIMEOUT);
    ok = shoot(w, screen, out + QStringLiteral("/timeout.png")) && ok;
    if (DialogPublic *message = shownMessage())
        message->hide();
    host.sim()->stop();
    return ok ? 0 : 1;
}

class LiveParts : public MainWindowParts
{
public:
    bool openFolder(const QString &) override { return true; }
};

int live(const QString &address, const QSize &screen, const QString &out)
{
    VornixClientMain w(std::make_unique<LiveParts>(), nullptr);
    place(w, screen);
    if (!waitFor([&] { return shownPage(w) == VornixClientMain::PageDevices; }, 20000)) {
        std::fprintf(stderr, "no receiver was discovered\n");
        shoot(w, screen, out + QStringLiteral("/nodevice.png"));
        return 1;
    }
    shoot(w, screen, out + QStringLiteral("/devices.png"));
    // As a click on the row does: the connection helper takes it from here.
    ConnectServerHelper::instance()->on_btn_enter_clicked(address, true);
    if (!waitFor([&] { return shownPage(w) == VornixClientMain::PageConnected && windowWidget<QLabel>(w, "label_ip")->text() == address; }, 20000)) {
        std::fprintf(stderr, "the receiver at %s did not connect\n", qPrintable(address));
        return 1;
    }
    wait(1500); // the receiver's reports (full screen, TV mirror) arrive after the connect
    return shoot(w, screen, out + QStringLiteral("/connected.png")) ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    ScreenshotCli cli(QStringLiteral("mainwindow_screens"),
                      QStringLiteral("Screenshots of the main window on each page, against a simulated receiver on "
                                     "127.0.0.1; with --connect, of the real client parts and a receiver at ADDRESS."),
                      QStringLiteral("nodevice.png, devices.png, busy.png, connecting.png, connected.png, timeout.png, "
                                     "casting.png, paused.png, volume.png, request.png, request_denied.png, "
                                     "invitation.png, reconnect.png, connected_long_name.png, invitation_long_name.png; "
                                     "with --connect: devices.png and connected.png (nodevice.png when none is found)"));
    cli.addScreenOption();
    cli.addOption({"lang", "Translation to show (en, zh, ja, ...; default en).", "code", "en"});
    cli.addOption({"connect", "Connect to the receiver at this address for real.", "address"});
    return shots::clientScreenshotMain(cli, argc, argv, [](const ScreenshotRun &run) {
        if (run.cli.isSet("connect"))
            return live(run.cli.value("connect"), run.screen, run.out);
        return allPages(run.screen, run.out);
    });
}
