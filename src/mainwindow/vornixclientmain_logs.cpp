// The main window's log collection: the loading prompt while the log bundle
// fetches the receiver's archive and zips our own logs.
#include "mainwindow/vornixclientmain.h"

#include "mainwindow/mainwindowparts.h"
#include "shell/logbundle.h"
#include "shell/logging/qslog.h"

void VornixClientMain::showLogDir()
{
    QLOG_DEBUG() << "VornixClientMain::showLogDir" << "logfile";
    if (!mLogBundle)
        mLogBundle = new LogBundle([this](const QString &folder) { return mParts->openFolder(folder); }, this);
    LogBundle::cleanServerLogs();
    LogBundle::cleanLogDir(LogBundle::dataFolder());
    auto *dialog = new DialogLoading(nullptr);
    dialog->setLoadingText(tr("str_loading_receiver_log"));
    dialog->move(centerPosFor(dialog));
    dialog->showLoading(false);
    // The dialog is made for this one run and goes when it closes.
    connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
    // The guard is made here, while the prompt surely lives: Escape may close
    // (and delete) it before the download is over.
    const QPointer<DialogLoading> guard(dialog);
    mLogBundle->collect(rs().serverIp, mParts->receiverLogPort(), mParts->receiverLogTimeoutMs(), [guard] {
        if (guard)
            QMetaObject::invokeMethod(guard.data(), "on_btn_cancel_request_clicked");
    });
}
