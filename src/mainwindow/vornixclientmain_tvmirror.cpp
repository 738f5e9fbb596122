// The main window's side of showing the connected receiver on the PC: the TV
// mirror preview (start, permission reports, mode changes), the widgets the
// connected page offers per receiver, and the BYOM camera button (the link to
// the receiver's camera service is the connection controller's).
#include "mainwindow/vornixclientmain.h"

#include "connect/messenger.h"
#include "mainwindow/mainwindowparts.h"
#include "mainwindow/receivernotready.h"
#include "pages/dialogcheckport.h"
#include "pages/dialogpublic.h"
#include "receiving/preview/desktop_preview.h"
#include "receiving/preview/desktop_preview_v2.h"
#include "shell/common.h"
#include "shell/logging/qslog.h"
#include "session/castingcontroller.h"
#include "session/connectioncontroller.h"
#include "session/tvmirrorcontroller.h"
#include "ui_vornixclientmain.h"

#include <QPushButton>
#include <QSharedMemory>
#include <QThread>
#include <QTimer>

namespace {
const char *const CameraOpenImage = "ic_camera_open.png";
const char *const CameraCloseImage = "ic_camera_close.png";
const char *const CameraDisableImage = "ic_camera_disable.png";
} // namespace

void VornixClientMain::initTvMirror()
{
    mReceivingPorts.startService();
    mTvMirror = new TvMirrorController(this);
    createTvMirrorPreviews();
    connect(mPreview, &desktop_preview::previewCloseSignal, this, &VornixClientMain::dealPreviewClosed);
    connect(mPreviewV2, &desktop_preview_v2::previewCloseSignal, this, &VornixClientMain::dealPreviewClosed);
    mByomPreview = new desktop_preview_v2(nullptr);
    mByomPreview->setMainWindow(this);
    connect(mByomPreview, &desktop_preview_v2::previewByomRequestAgainSignal, this,
            &VornixClientMain::dealByomRequestAgain);
    chooseActivePreview();

    mCameraStartTimer = new QTimer(this);
    mCameraStartTimer->setSingleShot(true);
    mCameraStartTimer->setInterval(50);
    connect(mCameraStartTimer, &QTimer::timeout, this, &VornixClientMain::camera_connected_slot);
    mCameraRestartTimer = new QTimer(this);
    mCameraRestartTimer->setSingleShot(true);
    mCameraRestartTimer->setInterval(1000);
    connect(mCameraRestartTimer, &QTimer::timeout, this, &VornixClientMain::camera_restart_slot);
    connect(mConnection.get(), &ConnectionController::cameraLinkLost, this, &VornixClientMain::camera_disconnect_slot);
    connect(mConnection.get(), &ConnectionController::cameraSupportReported, this,
            &VornixClientMain::camera_support_slot);
}

void VornixClientMain::destroyTvMirror()
{
    stopTvMirrorPreview();
    if (mTvMirror)
        mTvMirror->setPreview(nullptr);
    for (QWidget *w : mReplacedPreviews)
        delete w;
    mReplacedPreviews.clear();
    delete mPreview;
    delete mPreviewV2;
    delete mByomPreview;
    mPreview = nullptr;
    mPreviewV2 = nullptr;
    mByomPreview = nullptr;
    mActivePreview = nullptr;
    mCheckPortDialog.reset();
}

void VornixClientMain::createTvMirrorPreviews()
{
    // Windows replaced after a port check stay alive (hidden) until the window goes.
    if (mPreview)
        mReplacedPreviews << mPreview << mPreviewV2;
    mPreview = new desktop_preview(nullptr);
    mPreview->setMainWindow(this);
    mPreviewV2 = new desktop_preview_v2(nullptr);
    mPreviewV2->setMainWindow(this);
    connect(mPreviewV2, &desktop_preview_v2::previewStopByServerSignal, this, &VornixClientMain::dealServerStopPreview);
}

void VornixClientMain::chooseActivePreview()
{
    mTvMirror->setPreview(rs().isPreviewV2Version ? static_cast<desktop_preview_control *>(mPreviewV2)
                                                  : static_cast<desktop_preview_control *>(mPreview));
    mActivePreview = mTvMirror->preview() ? mTvMirror : nullptr;
}

DialogCheckPort *VornixClientMain::portCheckDialog()
{
    if (!mCheckPortDialog)
        mCheckPortDialog = std::make_unique<DialogCheckPort>(nullptr);
    return mCheckPortDialog.get();
}

QString VornixClientMain::previewLocalIp()
{
    const QString watched = mConnection->localIp();
    return watched.isEmpty() ? mParts->localIp() : watched;
}

void VornixClientMain::stopTvMirrorPreview()
{
    if (mTvMirror)
        mTvMirror->stopIfPreviewing();
}

// The camera goes off while the session's camera link still runs (the
// connection ends the link after this).
void VornixClientMain::stopCameraSession()
{
    if (!mByomPreview || !mByomPreview->isCameraReady())
        return;
    setCameraButton(false);
    QLOG_INFO() << "disconnect to stop camera";
    mByomPreview->setCameraReady(QString(), false);
}

void VornixClientMain::startTvMirror()
{
    if (isLocalServerRunning()) {
        DialogCheckPort *check = portCheckDialog();
        check->move(centerPosFor(check));
        if (check->execPortCheck() != 1)
            return;
        // The ports are free now: the service listens on them, the previews are fresh.
        if (mReceivingPorts.restartIfBusy()) {
            createTvMirrorPreviews();
            chooseActivePreview();
        }
    }
    RequestFlow::PreviewStart start;
    const RequestFlow::Admission admission = mRequests->admit(RequestFlow::TvMirror, rs(), &start);
    if (admission == RequestFlow::Busy) {
        dealServerStopPreview();
        return;
    }
    if (!mActivePreview)
        return;
    mTvMirror->setRotation(rs().rotation);
    switch (admission) {
    case RequestFlow::Showing:
        mTvMirror->showPreviewNormal();
        bringWindowToFront(platform::WindowHandle(mTvMirror->previewWinId()), false);
        break;
    case RequestFlow::Go:
        showTvMirrorPreview(start);
        break;
    case RequestFlow::Disabled:
        showMessage(tr("quanxian"), tr("Server has disabled this feature!"));
        break;
    case RequestFlow::NotReported:
        showMessage(QString(), receiverNotReady("TV mirror"));
        break;
    default: // asked: the answer decides; or a mode this client does not know
        break;
    }
}

void VornixClientMain::showTvMirrorPreview(const RequestFlow::PreviewStart &start)
{
    mTvMirror->startAdmitted(rs().serverIp, previewLocalIp(), rs().isWindows, start);
    if (start.quietControl) {
        if (Messenger *m = mConnection->messenger())
            m->disableMirrorControlSecends();
    }
}

void VornixClientMain::startTvMirrorPreview()
{
    if (mActivePreview && !rs().serverIp.isEmpty())
        mTvMirror->startPreview(rs().serverIp, previewLocalIp(), rs().isWindows, false);
}

void VornixClientMain::tvMirrorPermissionChanged()
{
    changeTvMirrorPreview(mRequests->tvMirrorPermissionChanged(rs()));
}

void VornixClientMain::tvMirrorModeChanged()
{
    if (currentPage() != PageConnected)
        QLOG_DEBUG() << "mirror mode but current not connected page";
    changeTvMirrorPreview(mRequests->mirrorControlChanged(rs()));
}

void VornixClientMain::changeTvMirrorPreview(RequestFlow::PreviewChange change)
{
    if (change == RequestFlow::TakeOver) {
        centerOnPrimaryScreen();
        stopMirror(true);
        // The preview takes over: a restart series of the cast ends with it.
        mCasting->end();
        setCastingUI(false);
    }
    mTvMirror->applyChange(change, rs().serverIp, previewLocalIp());
    if (change == RequestFlow::StopDisabled)
        showMessage(tr("quanxian"), tr("Server has disabled this feature!"));
}

void VornixClientMain::dealServerStopPreview()
{
    showMessage(QString(), tr("Screen record of the Receiver is occupied"));
}

void VornixClientMain::dealPreviewClosed()
{
    if (Messenger *m = mConnection->messenger())
        m->disableMirrorControlSecends();
}

// ---------------------------------------------------------------- BYOM camera

void VornixClientMain::setCameraLook(const char *image)
{
    ui->btn_camera->setStyleSheet(QStringLiteral("QPushButton#btn_camera{background:none;border-radius:0px;"
                                                 "border-image:url(:/res/ui/%1);}")
                                      .arg(QLatin1String(image)));
}

void VornixClientMain::on_btn_camera_clicked()
{
    switch (mConnection->cameraClick(mByomPreview->isCameraReady())) {
    case ConnectionController::CameraNotSupported:
        showMessage(QString(), tr("receiver_not_support_tip"));
        break;
    case ConnectionController::StopCamera:
        setCameraButton(false);
        QLOG_DEBUG() << "btn_camera clicked false";
        break;
    case ConnectionController::StartCamera:
        setCameraButton(true);
        QLOG_DEBUG() << "btn_camera clicked true";
        break;
    }
}

void VornixClientMain::setCameraButton(bool on)
{
    if (on) {
        setCameraLook(CameraOpenImage);
        ui->btn_camera->setEnabled(true);
        mCameraStartTimer->start();
        return;
    }
    mConnection->switchCamera(false);
    setCameraLook(CameraCloseImage);
    ui->btn_camera->setEnabled(true);
}

void VornixClientMain::camera_connected_slot()
{
    const bool opened = mByomPreview->setCameraReady(rs().serverIp, true);
    QLOG_DEBUG() << "set camera ready:true";
    if (opened) {
        mConnection->switchCamera(true);
        return;
    }
    QLOG_DEBUG() << "camera open fail";
    showMessage(QString(), tr("camera open fail"));
    mConnection->switchCamera(false);
    setCameraLook(CameraCloseImage);
    ui->btn_camera->setEnabled(true);
}

void VornixClientMain::camera_disconnect_slot()
{
    if (mByomPreview->isCameraReady()) {
        mByomPreview->setCameraReady(QString(), false);
        QLOG_DEBUG() << "set camera ready:false";
    } else {
        QLOG_DEBUG() << "camera no running,do nothing";
    }
}

void VornixClientMain::camera_support_slot(bool support)
{
    if (support) {
        QLOG_DEBUG() << "camera is support";
        setCameraLook(CameraCloseImage);
        ui->btn_camera->setEnabled(true);
        mCameraUnavailable = false;
        return;
    }
    if (mByomPreview->isCameraReady()) {
        setCameraButton(false);
        QLOG_DEBUG() << "camera disable, stop camera";
    }
    QLOG_DEBUG() << "camera is unsupport";
    setCameraLook(CameraDisableImage);
    ui->btn_camera->setEnabled(false);
    mCameraUnavailable = true;
}

void VornixClientMain::dealByomRequestAgain()
{
    QLOG_DEBUG() << "Byom command request again";
    mConnection->restartCamera(false);
    mCameraRestartTimer->start();
}

void VornixClientMain::camera_restart_slot()
{
    QLOG_DEBUG() << "Byom command request again slot";
    mConnection->restartCamera(true);
}

void VornixClientMain::startCameraMonitor() { mConnection->startCameraLink(); }

// The preview the tray's "Open" brings forward instead of the main window.
QWidget *VornixClientMain::runningPreviewWindow() const
{
    if (!mTvMirror || !mTvMirror->isPreviewing())
        return nullptr;
    return dynamic_cast<QWidget *>(mTvMirror->preview());
}
