// The settings menu's name and about dialogs.
#include "mainwindow/layoutstatus.h"
#include "mainwindow/vornixclientmain.h"
#include "pages/dialogabout.h"
#include "pages/dialogchangename.h"
#include "shell/logging/qslog.h"

void VornixClientMain::initNameAndAboutDialogs()
{
    mChangeNameDialog = new DialogChangeName(this);
    // The name is loaded here and again before each showing, so the dialog opens with the current
    // name even if it changed since start-up.
    mChangeNameDialog->loadCurrentName();
    connect(mChangeNameDialog, &DialogChangeName::signalNameChange, this, &VornixClientMain::changeNameEvent);
    mAboutDialog = new DialogAbout(this);
    setUpdateAboutDialog(mAboutDialog);
}

// Both dialogs are top-level windows of their own (they take no parent).
void VornixClientMain::destroyNameAndAboutDialogs()
{
    // Has to run before the deletes: it disconnects from the about dialog still stored by the
    // update side, which would be a dangling pointer afterwards.
    setUpdateAboutDialog(nullptr);
    delete mChangeNameDialog;
    delete mAboutDialog;
    mChangeNameDialog = nullptr;
    mAboutDialog = nullptr;
}

void VornixClientMain::showChangeNameDialog()
{
    QLOG_DEBUG() << "VornixClientMain::showChangeNameDialog";
    mChangeNameDialog->loadCurrentName();
    mChangeNameDialog->showOver(this, centerPosFor(mChangeNameDialog));
}

void VornixClientMain::showAboutDialog()
{
    QLOG_DEBUG() << "VornixClientMain::showAboutDialog";
    mAboutDialog->move(centerPosFor(mAboutDialog));
    // Qt applies modality when a window is shown, so the attribute is set before show(), which
    // returns at once instead of waiting for the dialog to close.
    mAboutDialog->setAttribute(Qt::WA_ShowModal, true);
    mAboutDialog->show();
}

void VornixClientMain::changeNameEvent() { emit signalNotifyStatus(STATUS_CLIENT_NAME_CHANGED); }
