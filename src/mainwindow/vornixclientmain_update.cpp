// The main window's side of the self-update: the about dialog's update button
// starts a check under a busy prompt, and each of the update manager's outcomes
// closes every busy prompt again.
#include "mainwindow/vornixclientmain.h"

#include "mainwindow/mainwindowparts.h"
#include "pages/dialogabout.h"
#include "shell/logging/qslog.h"
#include "update/updatemanager.h"

void VornixClientMain::initUpdate()
{
    mUpdateLoadingDialog = std::make_unique<DialogLoading>(nullptr);
    // No QObject parent: the manager hides and shows this window while its prompt is up.
    mUpdateManager = std::make_unique<UpdateManager>(this);
    if (const int waitMs = mParts->updateCheckTimeoutMs())
        mUpdateManager->setCheckTimeout(waitMs);
    connect(mUpdateManager.get(), &UpdateManager::EventAlreadyNewestVersion, this,
            &VornixClientMain::alreadyNewestVerson);
    connect(mUpdateManager.get(), &UpdateManager::signalNewVersion, this, &VornixClientMain::newVersionEvent);
    connect(mUpdateManager.get(), &UpdateManager::sinnalNetworkError, this,
            &VornixClientMain::updaterNetworkErrorEvent);
    // No service to ask: nothing was sent, so nothing is said about the network.
    connect(mUpdateManager.get(), &UpdateManager::EventNoUpdateService, this, [this] {
        closeBusyPrompts();
        showMessage(QString(), tr("No update service is configured, so no update check was made."));
    });
}

void VornixClientMain::setUpdateAboutDialog(DialogAbout *about)
{
    if (mUpdateAboutDialog)
        disconnect(mUpdateAboutDialog, &DialogAbout::updtateClickSignal, this, &VornixClientMain::checkUpdateEvent);
    mUpdateAboutDialog = about;
    if (about)
        connect(about, &DialogAbout::updtateClickSignal, this, &VornixClientMain::checkUpdateEvent);
}

void VornixClientMain::checkUpdateEvent()
{
    showUpdateCheckingDialog();
    // Without a configured service no request is made; the check still ends with
    // one outcome (no update service), so the busy prompt closes.
    mUpdateManager->checkConfiguredUpdate();
}

void VornixClientMain::showUpdateCheckingDialog()
{
    QLOG_DEBUG() << "VornixClientMain::showUpdateCheckingDialog";
    mUpdateLoadingDialog->move(centerPosFor(mUpdateLoadingDialog.get()));
    mUpdateLoadingDialog->showLoading(false);
}

void VornixClientMain::closeBusyPrompts()
{
    mLoadingDialog->reject();
    mUpdateLoadingDialog->reject();
}

void VornixClientMain::alreadyNewestVerson()
{
    closeBusyPrompts();
    showMessage(QString(), tr("The current version is the latest version"));
}

void VornixClientMain::updaterNetworkErrorEvent()
{
    closeBusyPrompts();
    showMessage(QString(), tr("The current update is network error!"));
}

void VornixClientMain::newVersionEvent()
{
    if (mUpdateAboutDialog)
        mUpdateAboutDialog->hide();
    closeBusyPrompts();
}
