// The main window's side of showing the connected receiver on the PC: the TV
// mirror's preview windows and the port check before a start (the start, its
// reconnects and allowance are the TV-mirror controller's), the messages of a
// start and of the receiver's reports, and the BYOM camera button's look and
// notices (what a click and the camera link's reports do is the camera flow's).
#include "mainwindow/vornixclientmain.h"

#include "mainwindow/mainwindowparts.h"
#include "mainwindow/receivernotready.h"
#include "pages/dialogcheckport.h"
#include "pages/dialogpublic.h"
#include "receiving/preview/desktop_preview.h"
#include "receiving/preview/desktop_preview_v2.h"
#include "shell/logging/qslog.h"
#include "session/cameraflow.h"
#include "session/castingcontroller.h"
#include "session/connectioncontroller.h"
#include "session/sessioncontrollers.h"
#include "session/tvmirrorcontroller.h"
#include "ui_vornixclientmain.h"

#include <QPushButton>

void VornixClientMain::initTvMirror()
{
    mReceivingPorts.startService();
    mTvMirror = new TvMirrorController(this);
    createTvMirrorPreviews();
    connect(mPreview, &desktop_preview::previewCloseSignal, this, &VornixClientMain::dealPreviewClosed);
    connect(mPreviewV2, &desktop_preview_v2::previewCloseSignal, this, &VornixClientMain::dealPreviewClosed);
    mTvMirror->setChannel([this] { return mConnection->messenger(); });
    // The receiver's preview reports reach the TV mirror through the session's
    // controllers; the window shows what they leave to say.
    mControllers->setTvMirror(mTvMirror, [this] { return previewLocalIp(); });
    mControllers->setConnectedPageShown([this] { return currentPage() == PageConnected; });
    connect(mControllers, &SessionControllers::castReplacedByPreview, this, [this] {
        centerOnPrimaryScreen();
        updateFullScreenUI();
        setCastingUI(false);
    });
    connect(mControllers, &SessionControllers::tvMirrorDisabled, this,
            [this] { showMessage(tr("quanxian"), tr("Server has disabled this feature!")); });
    mByomPreview = new desktop_preview_v2(nullptr);
    mByomPreview->setMainWindow(this);
    connect(mByomPreview, &desktop_preview_v2::previewByomRequestAgainSignal, this,
            &VornixClientMain::dealByomRequestAgain);
    chooseActivePreview();

    CameraFlow *camera = mConnection->camera();
    camera->setCamera(mByomPreview);
    connect(camera, &CameraFlow::lookChanged, this, &VornixClientMain::showCameraLook);
    connect(camera, &CameraFlow::notSupported, this,
            [this] { showMessage(QString(), tr("receiver_not_support_tip")); });
    connect(camera, &CameraFlow::openFailed, this, [this] { showMessage(QString(), tr("camera open fail")); });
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
    mTvMirror->choosePreview(rs(), mPreview, mPreviewV2);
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

void VornixClientMain::stopCameraSession() { mConnection->camera()->stop(); }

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
    switch (mTvMirror->start(*mRequests, rs(), previewLocalIp())) {
    case TvMirrorController::ScreenOccupied:
        dealServerStopPreview();
        break;
    case TvMirrorController::FeatureDisabled:
        showMessage(tr("quanxian"), tr("Server has disabled this feature!"));
        break;
    case TvMirrorController::ModesNotReported:
        showMessage(QString(), receiverNotReady("TV mirror"));
        break;
    case TvMirrorController::NoNotice:
        break;
    }
}

void VornixClientMain::startTvMirrorPreview() { mTvMirror->startOn(rs(), previewLocalIp()); }

void VornixClientMain::dealServerStopPreview()
{
    showMessage(QString(), tr("Screen record of the Receiver is occupied"));
}

void VornixClientMain::dealPreviewClosed() { mTvMirror->quietControl(); }

// ---------------------------------------------------------------- BYOM camera

void VornixClientMain::showCameraLook(CameraFlow::Look look) { mLook->showCamera(look); }

void VornixClientMain::on_btn_camera_clicked() { mConnection->camera()->click(); }

void VornixClientMain::setCameraButton(bool on) { mConnection->camera()->setButton(on); }

void VornixClientMain::camera_connected_slot() { mConnection->camera()->startDue(); }

void VornixClientMain::camera_disconnect_slot() { mConnection->camera()->linkLost(); }

void VornixClientMain::camera_support_slot(bool support) { mConnection->camera()->supportReported(support); }

void VornixClientMain::dealByomRequestAgain() { mConnection->camera()->requestAgain(); }

void VornixClientMain::camera_restart_slot() { mConnection->camera()->restartDue(); }

void VornixClientMain::startCameraMonitor() { mConnection->camera()->startLink(); }

// The preview the tray's "Open" brings forward instead of the main window.
QWidget *VornixClientMain::runningPreviewWindow() const
{
    if (!mTvMirror || !mTvMirror->isPreviewing())
        return nullptr;
    return dynamic_cast<QWidget *>(mTvMirror->preview());
}
