// Writes screenshots of the main window's menus and the download prompt for
// review (not a test).
//
//   files_screens --out DIR [--screen WxH] [--lang CODE] [--wayland]
//       settings.png (the settings menu over the connected page), invite.png
//       and encode.png (its submenus), kinds.png (the shortcut-kind menu),
//       source.png (the casting-source menu), tray.png (the tray menu) and
//       download.png (the save prompt for a receiver's file); --wayland makes the
//       window as on a Wayland desktop (the source menu's note)
#include "app/startuproutines.h"
#include "mainwindow/vornixclientmain.h"
#include "pages/dialogsavefile.h"
#include "receiver_sim/receiversimthread.h"
#include "screenshots/screenshotcli.h"
#include "shell/sendersettings.h"
#include "screenshotparts.h"
#include "testparts.h"
#include "windowwidgets.h"
#include "widgets/screenmetrics.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QPainter>
#include <QTemporaryDir>
#include <QTranslator>

#include <cstdio>

namespace {
using screenkit::shoot;
using screenkit::waitFor;

void hideMenus()
{
    for (QWidget *top : QApplication::topLevelWidgets())
        if (qobject_cast<QMenu *>(top))
            top->hide();
}

int run(const QSize &screen, const QString &out)
{
    receiversim::ReceiverSimThread host;
    host.sim()->setPorts(receiversim::SimPorts::ephemeral());
    receiversim::SimIdentity id;
    id.name = QStringLiteral("Board Room");
    host.sim()->setIdentity(id);
    if (!host.start())
        return 1;
    auto parts = std::make_unique<TestParts>();
    parts->localIpText = QStringLiteral("192.168.1.8");
    parts->dialHost = QStringLiteral("127.0.0.1");
    parts->jsonPort = host.sim()->boundPorts().json;
    parts->heartbeatPort = host.sim()->boundPorts().heartbeat;
    VornixClientMain w(std::move(parts), nullptr);
    w.move(startup::windowPosition(QRect(QPoint(0, 0), screen), w.width(), w.height()));
    w.show();
    w.on_clicked_connect_device(QStringLiteral("192.168.1.20"), true, id.name, false, false, false, true, QString(),
                                false, false, 0);
    waitFor([&] { return shownPage(w) == VornixClientMain::PageConnected; }, 10000);

    bool ok = true;
    w.on_btn_settings_3_clicked();
    ok = shoot(w, screen, out + QStringLiteral("/settings.png")) && ok;
    // The submenus open to the right of their entries, as on hovering them.
    QMenu *settings = windowMenu(w, "SettingsMenu");
    QMenu *invite = windowMenu(w, "InviteCastMenu");
    for (QMenu *sub : {invite, windowMenu(w, "EncodeMenu")}) {
        const QRect entry = settings->actionGeometry(sub->menuAction());
        sub->popup(settings->mapToGlobal(QPoint(settings->width() - 6, entry.top())));
        ok = shoot(w, screen, out + (sub == invite ? QStringLiteral("/invite.png") : QStringLiteral("/encode.png")))
             && ok;
        sub->hide();
    }
    hideMenus();

    const QPoint under = windowWidget<QPushButton>(w, "btn_shortcut")->mapToGlobal(QPoint(0, windowWidget<QPushButton>(w, "btn_shortcut")->height() + 4));
    windowMenu(w, "ShortcutKindMenu")->popup(under);
    ok = shoot(w, screen, out + QStringLiteral("/kinds.png")) && ok;
    hideMenus();

    const QPushButton *select = windowWidget<QPushButton>(w, "btn_mirror_select");
    windowMenu(w, "MirrorContent")->popup(select->mapToGlobal(QPoint(0, select->height())));
    ok = shoot(w, screen, out + QStringLiteral("/source.png")) && ok;
    hideMenus();

    // The tray sits at the bottom right of a desktop panel.
    QMenu *tray = windowMenu(w, "TrayMenu");
    tray->adjustSize();
    tray->popup(QPoint(screen.width() - tray->width() - 24, screen.height() - tray->height() - 48));
    ok = shoot(w, screen, out + QStringLiteral("/tray.png")) && ok;
    hideMenus();

    DialogSaveFile *prompt = topLevelOf<DialogSaveFile>();
    prompt->showMessage(id.name, QStringLiteral("Quarterly Report Q1.pdf"), QStringLiteral("192.168.1.20"));
    prompt->move(w.centerPosFor(prompt));
    prompt->show();
    ok = shoot(w, screen, out + QStringLiteral("/download.png")) && ok;
    prompt->hide();
    host.sim()->stop();
    return ok ? 0 : 1;
}
} // namespace

int main(int argc, char **argv)
{
    ScreenshotCli cli(QStringLiteral("files_screens"), QStringLiteral("Screenshots of the menus and the download prompt."),
                      QStringLiteral("settings.png, invite.png, encode.png, kinds.png, source.png, tray.png, "
                                     "download.png"));
    cli.addScreenOption();
    cli.addOption({"lang", "Translation to show (default en).", "code", "en"});
    cli.addOption({"wayland", "Make the window as on a Wayland desktop (the source menu's note)."});
    return shots::clientScreenshotMain(cli, argc, argv, [](const ScreenshotRun &shot) {
        // The window reads the session type when it is made.
        if (shot.cli.isSet("wayland"))
            qputenv("XDG_SESSION_TYPE", "wayland");
        return run(shot.screen, shot.out);
    });
}
