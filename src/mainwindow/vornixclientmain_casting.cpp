// The main window's side of casting: starting and stopping the session, the
// casting bar, pause and resume, full screen, the reconnect series after a lost
// stream, the permission requests and invitations that gate a start, the global
// hot keys and the sending volume.
#include "mainwindow/vornixclientmain.h"

#include "connect/desktop_heartbeat.h"
#include "connect/desktop_mdns.h"
#include "connect/desktop_mdns_cross.h"
#include "connect/messenger.h"
#include "connect/mirrorstatemanager.h"
#include "mainwindow/mainwindowparts.h"
#include "mainwindow/mainwindowsettings.h"
#include "mainwindow/receivernotready.h"
#include "pages/dialoginstalldriver.h"
#include "pages/dialogreconnect.h"
#include "pages/dialogshortcut.h"
#include "pages/prompttimer.h"
#include "receiving/preview/desktop_preview_control.h"
#include "pages/widget_voice.h"
#include "platform/capture/windowsystem.h"
#include "sender/desktop_rtsp.h"
#include "sender/portalcastgate.h"
#include "shell/common.h"
#include "shell/logging/qslog.h"
#include "shell/shortcuts/shortcututils.h"
#include "ui_vornixclientmain.h"
#include "windowpicker/startmirror.h"

#include <QThread>
#include <QTimer>

#include <chrono>

namespace {
qint64 nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

constexpr int RequestWaitMs = 11000;
constexpr int InviteWaitMs = 10000;
constexpr int LostStreamWaitMs = 1000;
constexpr int LostStreamPollMs = 50;
constexpr int RestartSpacingMs = 1000;
constexpr int PauseDelayMs = 300;
} // namespace

// ---------------------------------------------------------------- set-up

void VornixClientMain::initCasting()
{
    mReconnectDialog = new DialogReconnect(nullptr);
    connect(mReconnectDialog, &DialogReconnect::reconnectCancelSignal, this, &VornixClientMain::cancelReconnectEvent);

    mRequestDialog = new DialogPublic(nullptr);
    connect(mRequestDialog, &DialogPublic::cancelRequestSignal, this, &VornixClientMain::cancelRequestEvent);
    mInviteDialog = new DialogPublic(nullptr);
    connect(mInviteDialog, &DialogPublic::allowInviteCastSignal, this, &VornixClientMain::allowInviteCastEvent);
    connect(mInviteDialog, &DialogPublic::denyInviteCastSignal, this, &VornixClientMain::denyInviteCastEvent);

    mRequestTimer = new PromptTimer(this);
    connect(mRequestTimer, &PromptTimer::timeout, this, &VornixClientMain::requestTimeoutEvent);
    mInviteTimer = new PromptTimer(this);
    connect(mInviteTimer, &PromptTimer::timeout, this, &VornixClientMain::requestInviteCastTimoutEvent);

    mVoicePopup = new widget_voice(this);
    mVoicePopup->setScaleFactor(mScale);
    mVoicePopup->setVolume(readVolumeSetting());
    mVoicePopup->hide();
    connect(mVoicePopup, &widget_voice::sliderMoved, this, &VornixClientMain::dealVolume);

    mShortcutDialog = new DialogShortcut(nullptr);
    connect(mShortcutDialog, &DialogShortcut::signal_start_cast, this, &VornixClientMain::shortCutKeyPressedCtrlE);
    connect(mShortcutDialog, &DialogShortcut::signal_pause_cast, this, &VornixClientMain::shortCutKeyPressedCtrlP);
    connect(mShortcutDialog, &DialogShortcut::signal_mute, this, &VornixClientMain::shortCutKeyMute);
}

void VornixClientMain::endCasting()
{
    delete mPortalGate;
    mPortalGate = nullptr;
    if (mHandleshake) {
        disconnect(mHandleshake, nullptr, this, nullptr);
        mHandleshake->stopRTSP();
        delete mHandleshake;
        mHandleshake = nullptr;
    }
    delete mMirrorStateManager;
    mMirrorStateManager = nullptr;
    delete mShortcutDialog;
    mShortcutDialog = nullptr;
    delete mReconnectDialog;
    mReconnectDialog = nullptr;
    delete mRequestDialog;
    mRequestDialog = nullptr;
    delete mInviteDialog;
    mInviteDialog = nullptr;
}

// ---------------------------------------------------------------- session

void VornixClientMain::startMirror()
{
    if (mMdnsCross)
        mMdnsCross->setPause(true);
    if (castBlockedByPreview()) {
        showMessage(QString(), tr("Please stop TV Mirror first!"));
        return;
    }
    if (mMdns) {
        mMdns->setPause(true);
        mDevicesWidget->pauseRefresh(true);
    }
    if (mServerIp.isEmpty())
        return;
    // Two sessions to one receiver would fight over its ports.
    if (mHandleshake) {
        QLOG_DEBUG() << "VornixClientMain::startMirror" << " isMirroring return !";
        return;
    }
    if (!admitPortalCast())
        return;
    QLOG_DEBUG() << "VornixClientMain::startMirror" << mServerIp;

    ++mCastGeneration;
    mPauseToken = 0;
    delete mMirrorStateManager;
    mMirrorStateManager = mParts->createMirrorStateManager(mServerIp);

    mHandleshake = mParts->createCastingSession(mServerIp.toLatin1(), mTargetWindow, !isPro, safeMode);
    if (mTargetWindow != platform::WindowSystem::desktopWindow())
        restoreWindowPlacement(mTargetWindow);
    // Reports cross from the session thread; one still queued from a session that
    // has since been stopped must not be taken for the current one's.
    const quint64 generation = mCastGeneration;
    connect(mHandleshake, &desktop_rtsp::notifyStatus, this, [this, generation](int code) {
        if (generation != mCastGeneration) {
            QLOG_DEBUG() << "VornixClientMain::mirroringStatus" << " status:" << code << " of an ended session";
            return;
        }
        mirroringStatus(code);
    });
    mHandleshake->startRTSP();
    updateFullScreenUI();
    if (mHeartbeat)
        mHeartbeat->setStatus(true);
}

void VornixClientMain::stopMirror(bool stopVirtualMonitor)
{
    Q_UNUSED(stopVirtualMonitor);
    if (mMdns) {
        mMdns->setPause(false);
        mDevicesWidget->pauseRefresh(false);
    }
    if (mMdnsCross)
        mMdnsCross->setPause(false);
    mPauseToken = 0;
    if (mHandleshake) {
        ++mCastGeneration;
        disconnect(mHandleshake, nullptr, this, nullptr);
        mHandleshake->stopRTSP();
        delete mHandleshake;
        mHandleshake = nullptr;
    }
    updateFullScreenUI();
    if (mHeartbeat)
        mHeartbeat->setStatus(false);
}

void VornixClientMain::mirroringStatus(int code)
{
    QLOG_DEBUG() << "VornixClientMain::mirroringStatus" << " status:" << code;
    if (code == MIRROR_STATUS_SUCCESS) {
        QLOG_DEBUG() << "the mirror success";
        emit signalNotifyStatus(STATUS_MIRROR_SUCCESS);
        return;
    }
    emit signalNotifyStatus(STATUS_MIRROR_ERROR);
    if (currentPage() != 2)
        return;
    switch (code) {
    case STATUS_ERROR_STREAM_H264:
        QLOG_DEBUG() << "STATUS_ERROR_STREAM_H264";
        // Give the receiver a second to say that its user ended the casting; the
        // wait runs on timers and belongs to this moment's session state only.
        watchLostStream(mCastGeneration, nowMs());
        return;
    case MIRROR_STATUS_WINDOW_CLOSED:
        setShareMode(0);
        return;
    default:
        if (!mReconnectDialog->isReconnecting())
            return;
        QLOG_DEBUG() << "reconnect +++++++++++";
        mReconnectDialog->nextAttempt();
        if (mReconnectDialog->isReconnecting())
            emit signalNotifyStatus(STATUS_RECONNECT_MIRROR);
        return;
    }
}

void VornixClientMain::watchLostStream(quint64 generation, qint64 startedMs)
{
    if (generation != mCastGeneration || currentPage() != 2) {
        QLOG_DEBUG() << "VornixClientMain::mirroringStatus lost-stream wait ends: the session changed";
        return;
    }
    if (mMirrorStateManager && mMirrorStateManager->mirroring() == 0) {
        QLOG_DEBUG() << " is disconnected by user cutoff";
        mReconnectDialog->stopReconnect();
        return;
    }
    if (nowMs() - startedMs >= LostStreamWaitMs) {
        QLOG_DEBUG() << "isReconnect is true,reset connect count";
        mReconnectDialog->setReconnecting(true);
        mReconnectDialog->move(centerPosFor(mReconnectDialog));
        mReconnectDialog->nextAttempt();
        emit signalNotifyStatus(STATUS_RECONNECT_MIRROR);
        return;
    }
    QTimer::singleShot(LostStreamPollMs, this, [this, generation, startedMs] { watchLostStream(generation, startedMs); });
}

void VornixClientMain::restartMirror()
{
    // Restarts stay at least a second apart, however fast the failures come.
    while (nowMs() - mLastMirrorStart <= RestartSpacingMs)
        QThread::msleep(100);
    if (currentPage() == 2) {
        if (!isMirroring()) {
            showNormal();
            startMirror();
        }
    } else {
        mReconnectDialog->stopReconnect();
    }
    mLastMirrorStart = nowMs();
}

void VornixClientMain::cancelReconnectEvent()
{
    QLOG_DEBUG() << "VornixClientMain::cancelReconnectEvent";
    stopMirror(true);
}

bool VornixClientMain::admitPortalCast()
{
    if (!mPortalGate) {
        mPortalGate = new PortalCastGate(this);
        connect(mPortalGate, &PortalCastGate::ready, this, [this] {
            if (currentPage() == 2 && !isMirroring())
                startMirror();
        });
        // The user closed the desktop's dialog: back to "Ready to share", nothing cast.
        connect(mPortalGate, &PortalCastGate::cancelled, this, [this] {
            stopMirror(false);
            setCastingUI(false);
        });
        // No portal, or it could not start: as for a session that cannot start.
        connect(mPortalGate, &PortalCastGate::failed, this,
                [this] { emit signalNotifyStatus(STATUS_MIRROR_ERROR); });
    }
    if (!mPortalGate->admit(mPortalOneWindow))
        return false;
    if (mPortalOneWindow)
        mTargetWindow = mPortalGate->streamHandle();
    return true;
}

void VornixClientMain::stopMirrorAndShowWindow(bool showNormalFirst)
{
    centerOnPrimaryScreen();
    if (mPortalGate)
        mPortalGate->end();
    stopMirror(true);
    setCastingUI(false);
    if (showNormalFirst)
        showNormal();
    bringToFront();
}

void VornixClientMain::restoreWindowPlacement(platform::WindowHandle window)
{
    bringWindowToFront(window, false);
}

void VornixClientMain::setExtendScreen()
{
    if (DialogInstallDriver::needInstallDriver()) {
        setShareMode(0);
        DialogInstallDriver::installDriver();
        return;
    }
    setShareMode(1);
}

// ---------------------------------------------------------------- pause and resume

void VornixClientMain::on_btn_share_pause_clicked(bool checked)
{
    if (isLiteProduct()) {
        showMessage(tr("quanxian"), tr("receiver_not_support_tip"));
        ui->btn_share_pause->setChecked(!checked);
        return;
    }
    if (!mHandleshake)
        return;
    // A pause still on its way counts as paused, so a second click resumes.
    const bool paused = mHandleshake->isMirrorPaused() || mPauseToken != 0;
    emit signalNotifyStatus(paused ? STATUS_MIRROR_RESUME : STATUS_MIRROR_PAUSE);
}

void VornixClientMain::deferredPause(quint64 token)
{
    // Only a resume or the end of the session withdraws a pause; other codes
    // handled meanwhile leave it in force, so "Paused" never shows over a
    // screen that is still being sent.
    if (token == 0 || token != mPauseToken) {
        QLOG_DEBUG() << "mirror pause but current is not STATUS_MIRROR_PAUSE";
        return;
    }
    mPauseToken = 0;
    if (mHandleshake) {
        mHandleshake->pauseMirror();
        QLOG_DEBUG() << "mirror pause!";
    } else {
        QLOG_DEBUG() << "mirror pause but mHandleshake is null!";
    }
}

// ---------------------------------------------------------------- state machine

bool VornixClientMain::handleCastingStatus(int state)
{
    switch (state) {
    case STATUS_START_MIRROR:
        startMirrorWithPermission();
        return true;
    case STATUS_MIRROR_SUCCESS:
        if (currentPage() == 2) {
            showMinimized();
            mReconnectDialog->stopReconnect();
            setCastingUI(true);
        } else {
            QLOG_DEBUG() << "mirror success on Device list page!!!!!";
            stopMirror(true);
        }
        return true;
    case STATUS_MIRROR_ERROR:
        QLOG_DEBUG() << ".....STATUS_MIRROR_ERROR";
        setCastingUI(false);
        stopMirror(false);
        showNormal();
        bringToFront();
        return true;
    case STATUS_MIRROR_PAUSE: {
        ui->btn_share_pause->setChecked(true);
        mPauseToolTip = tr("resume cast (%1)").arg(readPauseCastShortcut());
        ui->btn_share_pause->setToolTip(mPauseToolTip);
        ui->label_connected_state->setText(tr("has stop mirror"));
        showMinimized();
        const quint64 token = ++mPauseToken;
        QTimer::singleShot(PauseDelayMs, this, [this, token] { deferredPause(token); });
        centerOnPrimaryScreen();
        return true;
    }
    case STATUS_MIRROR_RESUME:
        mPauseToken = 0;
        ui->btn_share_pause->setChecked(false);
        mPauseToolTip = tr("pause cast (%1)").arg(readPauseCastShortcut());
        ui->btn_share_pause->setToolTip(mPauseToolTip);
        if (mHandleshake)
            mHandleshake->resumeMirror();
        ui->label_connected_state->setText(tr("casting"));
        return true;
    case STATUS_STOP_MIRROR:
    case STATUS_STOP_MIRROR_BY_RECEIVER:
        stopMirrorAndShowWindow(false);
        return true;
    case STATUS_STOP_MIRROR_HOTKEY:
        stopMirrorAndShowWindow(true);
        return true;
    case STATUS_RECONNECT_MIRROR:
        restartMirror();
        return true;
    case STATUS_START_MIRROR_BY_RECEIVER:
        if (isMirroring())
            return true;
        if (castBlockedByPreview()) {
            showMessage(QString(), tr("Please stop TV Mirror first!"));
            return true;
        }
        startMirror();
        return true;
    case STATUS_REQUEST_FULLSCREEN:
        switch (castAuthMode) {
        case 0:
            showMessage(tr("quanxian"), tr("Server has disabled this feature!"));
            break;
        case 1:
            requestType = 2;
            if (mMessenger)
                mMessenger->sendRequestFullScreenMsg();
            break;
        case 2:
            beginRequest(2, tr("request mirror"));
            break;
        default:
            break;
        }
        return true;
    case STATUS_CANCEL_FULLSCREEN:
        if (mMessenger)
            mMessenger->sendCancelFullScreenMsg();
        return true;
    default:
        return false;
    }
}

void VornixClientMain::startMirrorWithPermission()
{
    QLOG_DEBUG() << "statr mirror";
    if (isMirroring()) {
        QLOG_DEBUG() << "isMirroring return !";
        return;
    }
    if (castBlockedByPreview()) {
        showMessage(QString(), tr("Please stop TV Mirror first!"));
        return;
    }
    if (!isPro) {
        startMirror();
        return;
    }
    switch (castAuthMode) {
    case 0:
        showMessage(tr("quanxian"), tr("Server has disabled this feature!"));
        break;
    case 1:
        startMirror();
        break;
    case 2:
        QLOG_DEBUG() << " CAST_AUTH_MODE_REQUEST currentThreadId" << QThread::currentThreadId();
        beginRequest(0, tr("request cast"));
        break;
    case -1: // no mode reported yet
        showMessage(QString(), receiverNotReady("cast"));
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------- requests and invitations

// A permission request of this type is outstanding until its answer, the
// 11 s wait or a reset.
void VornixClientMain::armRequest(int type)
{
    requestType = type;
    mRequestPending = true;
    mRequestTimer->start(RequestWaitMs);
}

void VornixClientMain::beginRequest(int type, const QString &title)
{
    armRequest(type);
    if (mMessenger) {
        if (type == 2)
            mMessenger->sendRequestFullScreenMsg();
        else if (type == 1)
            mMessenger->sendRequestTVMirrorMsg();
        else
            mMessenger->sendRequestCast();
    }
    showRequestDialog(title, tr("Waiting for cast permission..."));
}

void VornixClientMain::showRequestDialog(const QString &title, const QString &text)
{
    mRequestDialog->move(centerPosFor(mRequestDialog));
    mRequestDialog->showRequest(title, text);
}

void VornixClientMain::endRequest(const QString &text)
{
    mRequestTimer->stop();
    mRequestPending = false;
    if (mRequestDialog->isVisible()) {
        mRequestDialog->reject();
        showMessage(tr("cast result"), text);
    }
}

void VornixClientMain::requestAllowed()
{
    mRequestTimer->stop();
    if (!mRequestPending) {
        // The user cancelled or was told the request timed out: sharing now
        // would go against the last choice they saw.
        QLOG_INFO() << "VornixClientMain::updateLayoutStatus an answer after the request ended is ignored"
                    << " requestType" << requestType;
        return;
    }
    mRequestPending = false;
    mRequestDialog->accept();
    switch (requestType) {
    case 0:
        startMirror();
        break;
    case 1:
        if (safeMode) {
            // The safe preview already shows; the answer only allows touch.
            QLOG_DEBUG() << "safe mode requestType success";
            if (mActivePreview && mActivePreview->isPreviewing())
                mActivePreview->setTouchEnabled(true);
        } else {
            startTvMirrorPreview();
        }
        break;
    case 3:
        doPlayFile();
        break;
    default:
        break;
    }
}

void VornixClientMain::showInvitation()
{
    if (isMirroring()) {
        QLOG_DEBUG() << "STATUS_INVITE_CAST isMIrroring return!";
        return;
    }
    if (readInviteCastAutoAccept() != 0) {
        emit signalNotifyStatus(STATUS_INVITE_ACCEPT);
        return;
    }
    mInviteTimer->start(InviteWaitMs);
    mInviteDialog->move(centerPosFor(mInviteDialog));
    mInviteDialog->showInvite(tr("invite cast"), tr("%1,invite cast").arg(mServerName));
}

void VornixClientMain::closeInvitation()
{
    mInviteTimer->stop();
    if (mInviteDialog->isVisible())
        mInviteDialog->reject();
}

bool VornixClientMain::handlePermissionStatus(int state)
{
    switch (state) {
    case STATUS_REQUEST_DENY:
        QLOG_DEBUG() << "RESULT_DENY requestType" << requestType << "safeMode" << safeMode;
        QLOG_DEBUG() << "RESULT_DENY isPreviewing" << castBlockedByPreview() << "mRequestDialog->isVisible "
                     << mRequestDialog->isVisible();
        endRequest(tr("Request is refused!"));
        return true;
    case STATUS_REQUEST_TIMEOUT:
        endRequest(tr("Request timeout!"));
        return true;
    case STATUS_REQUEST_ALLOW:
        requestAllowed();
        return true;
    case STATUS_CANCEL_REQUEST:
        mRequestTimer->stop();
        mRequestPending = false;
        if (mMessenger)
            mMessenger->senCancelRequestMsg();
        return true;
    case STATUS_INVITE_CAST:
        showInvitation();
        return true;
    case STATUS_INVITE_TIMEOUT:
        closeInvitation();
        if (mMessenger)
            mMessenger->sendInviteCastTimeoutMsg();
        return true;
    case STATUS_INVITE_CANCEL:
        closeInvitation();
        return true;
    case STATUS_INVITE_ACCEPT:
        mInviteTimer->stop();
        startMirror();
        if (mInviteDialog->isVisible())
            mInviteDialog->accept();
        if (mMessenger)
            mMessenger->sendInviteCastAllowMsg();
        return true;
    case STATUS_INVITE_DENY:
        closeInvitation();
        if (mMessenger)
            mMessenger->sendInviteCastDenyMsg();
        return true;
    default:
        return false;
    }
}

void VornixClientMain::requestTimeoutEvent()
{
    QLOG_DEBUG() << "VornixClientMain::requestTimeoutEvent";
    emit signalNotifyStatus(STATUS_REQUEST_TIMEOUT);
}

void VornixClientMain::cancelRequestEvent()
{
    QLOG_DEBUG() << "VornixClientMain::cancelRequestEvent";
    emit signalNotifyStatus(STATUS_CANCEL_REQUEST);
}

void VornixClientMain::allowInviteCastEvent()
{
    QLOG_DEBUG() << "VornixClientMain::allowInviteCastEvent";
    emit signalNotifyStatus(STATUS_INVITE_ACCEPT);
}

void VornixClientMain::denyInviteCastEvent()
{
    QLOG_DEBUG() << "VornixClientMain::denyInviteCastEvent";
    emit signalNotifyStatus(STATUS_INVITE_DENY);
}

void VornixClientMain::requestInviteCastTimoutEvent()
{
    QLOG_DEBUG() << "VornixClientMain::requestInviteCastTimoutEvent";
    emit signalNotifyStatus(STATUS_INVITE_TIMEOUT);
}

void VornixClientMain::inviteCastAcceptEvent() { writeInviteCastAutoAccept(1); }

void VornixClientMain::inviteCastNeedAuthEvent() { writeInviteCastAutoAccept(0); }

// ---------------------------------------------------------------- hot keys and volume

void VornixClientMain::shortCutKeyPressedCtrlE()
{
    QLOG_DEBUG() << "VornixClientMain::shortCutKeyPressedCtrlE";
    if (currentPage() != 2)
        return;
    emit signalNotifyStatus(isMirroring() ? STATUS_STOP_MIRROR_HOTKEY : STATUS_START_MIRROR);
}

void VornixClientMain::shortCutKeyPressedCtrlP()
{
    QLOG_DEBUG() << "VornixClientMain::shortCutKeyPressedCtrlP";
    if (currentPage() != 2 || !ui->btn_share_pause->isVisibleTo(this) || isLiteProduct() || !mHandleshake)
        return;
    const bool paused = mHandleshake->isMirrorPaused() || mPauseToken != 0;
    emit signalNotifyStatus(paused ? STATUS_MIRROR_RESUME : STATUS_MIRROR_PAUSE);
}

void VornixClientMain::shortCutKeyMute()
{
    QLOG_DEBUG() << "VornixClientMain::shortCutKeyMute";
    writeVolumeSetting(readVolumeSetting() == 0 ? 50 : 0);
    const QSignalBlocker quiet(mVoicePopup);
    mVoicePopup->setVolume(readVolumeSetting());
    updateVoiceLook();
}

void VornixClientMain::dealVolume(int value)
{
    writeVolumeSetting(value);
    updateVoiceLook();
}

void VornixClientMain::updateVoiceLook()
{
    ui->btn_voice->setStyleSheet(readVolumeSetting() == 0 ? mMuteSheet : mVoiceSheet);
}

void VornixClientMain::on_btn_voice_clicked()
{
    if (mVoicePopup->isVisible()) {
        mVoicePopup->hide();
        return;
    }
    mVoicePopup->move(
        ui->btn_voice->mapToGlobal(QPoint(int(-15 * mScale), int(-mVoicePopup->height() - 5 * mScale))));
    mVoicePopup->show();
}

void VornixClientMain::shortCutSetting()
{
    QLOG_DEBUG() << "VornixClientMain::shortCutSetting";
    mShortcutDialog->move(centerPosFor(mShortcutDialog));
    mShortcutDialog->setAttribute(Qt::WA_ShowModal, true);
    mShortcutDialog->show();
}

// ---------------------------------------------------------------- desktop shortcut

void VornixClientMain::on_btn_shortcut_clicked()
{
    int kind = 1;
    switch (readDesktopShortcut()) {
    case 0: kind = 6; break;
    case 2: kind = 3; break;
    case 3: kind = 4; break;
    case 4: kind = 2; break;
    case 5: kind = 5; break;
    default: kind = 1; break;
    }
    // The launcher is a plain file on the desktop: it names the receiver and the
    // mode, never the receiver's password, which is asked for when it is used.
    ShortcutReceiver receiver;
    receiver.name = mServerName;
    receiver.ip = mServerIp;
    ShortcutSettings settings;
    settings.kind = kind;
    const QString shown = mServerName.isEmpty() ? mServerIp : mServerName;
    if (ShortcutUtils::createShortcutWithInfor(&receiver, settings, false)) {
        QLOG_DEBUG() << "createShortcutWithInfor success!";
        showMessage(QString(), tr("create %1 shortcut success").arg(shown));
    } else {
        QLOG_DEBUG() << "createShortcutWithInfor fairl!";
        showMessage(QString(), tr("create shortcut fail"));
    }
}
