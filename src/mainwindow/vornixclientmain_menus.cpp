// The main window's side of its pop-up menus and its tray: what each entry does.
#include "mainwindow/vornixclientmain.h"

#include "mainwindow/mainwindowmenus.h"
#include "shell/logging/qslog.h"
#include "ui_vornixclientmain.h"

void VornixClientMain::initMenus()
{
    QLOG_DEBUG() << "VornixClientMain::initMenus";
    // The menus are a child of the window, which deletes them. The system version is read once
    // here, so it holds for their whole life.
    mMenus = new MainWindowMenus(this, scale(), isWindows8OrLater());
    // The flows the entries start live with the window's slots.
    const struct
    {
        // Each row pairs a signal with the slot it starts, both without arguments. The member
        // pointer types make the compiler reject a misspelt name or a signature that doesn't fit.
        void (MainWindowMenus::*chosen)();
        void (VornixClientMain::*slot)();
    } routes[] = {
        {&MainWindowMenus::autoAcceptChosen, &VornixClientMain::inviteCastAcceptEvent},
        {&MainWindowMenus::needAuthChosen, &VornixClientMain::inviteCastNeedAuthEvent},
        {&MainWindowMenus::virtualSoundChosen, &VornixClientMain::enableVirtualSound},
        {&MainWindowMenus::nameChosen, &VornixClientMain::showChangeNameDialog},
        {&MainWindowMenus::shortcutKeysChosen, &VornixClientMain::shortCutSetting},
        {&MainWindowMenus::aboutChosen, &VornixClientMain::showAboutDialog},
        {&MainWindowMenus::openChosen, &VornixClientMain::restoreMainWindow},
        {&MainWindowMenus::exitChosen, &VornixClientMain::exitApp},
        {&MainWindowMenus::getLogChosen, &VornixClientMain::showLogDir},
        {&MainWindowMenus::shareScreenChosen, &VornixClientMain::setMirrorScreen},
        {&MainWindowMenus::shareAppChosen, &VornixClientMain::setAppScreen},
        {&MainWindowMenus::shareExtendChosen, &VornixClientMain::setExtendScreen},
    };
    // A new entry without arguments needs just a row above; this loop connects it.
    for (const auto &route : routes)
        connect(mMenus, route.chosen, this, route.slot);
    // Connected apart from the table because this signal carries the activation reason, which the
    // argument-free row type can't hold.
    connect(mMenus, &MainWindowMenus::trayIconActivated, this, &VornixClientMain::systemTrayIconActivated);
}

void VornixClientMain::showSettingsMenu(QWidget *btn) { mMenus->showSettingsMenu(btn); }

// The activation makes a round trip: the menus' signal arrives here and the reason goes straight
// back to them to be acted on.
void VornixClientMain::systemTrayIconActivated(QSystemTrayIcon::ActivationReason reason) { mMenus->trayActivated(reason); }

void VornixClientMain::restoreMainWindow()
{
    QLOG_DEBUG() << "VornixClientMain::restoreMainWindow";
    // runningPreviewWindow() gives null unless the TV mirror is previewing, and in that case the
    // main window is the one to restore.
    mMenus->restoreWindow(runningPreviewWindow());
}

// The casting-source drop-down hangs under its arrow button.
void VornixClientMain::showMirrorSelect() { mMenus->showMirrorSelect(ui->btn_mirror_select); }
