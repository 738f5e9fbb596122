// The main window's side of casting: starting and stopping the session, the
// casting bar, pause and resume, full screen, the reconnect series after a lost
// stream, the permission requests and invitations that gate a start, the global
// hot keys and the sending volume.
#include "mainwindow/vornixclientmain.h"

#include "connect/messenger.h"
#include "connect/mirrorstatemanager.h"
#include "mainwindow/desktopshortcut.h"
#include "mainwindow/mainwindowparts.h"
#include "mainwindow/mainwindowsettings.h"
#include "mainwindow/receivernotready.h"
#include "pages/dialoginstalldriver.h"
#include "pages/dialogreconnect.h"
#include "pages/dialogshortcut.h"
#include "shell/prompttimer.h"
#include "pages/widget_voice.h"
#include "platform/window/windowcatalog.h"
#include "platform/window/windowstacking.h"
#include "sender/desktop_rtsp.h"
#include "session/castingcontroller.h"
#include "session/connectioncontroller.h"
#include "session/discoveryfeed.h"
#include "session/sessioncontrollers.h"
#include "shell/common.h"
#include "shell/logging/qslog.h"
#include "ui_vornixclientmain.h"
#include "windowpicker/startmirror.h"

#include <QPointer>
#include <QThread>

namespace {
// Least time between two starts in a reconnect series, in milliseconds.
constexpr int RestartSpacingMs = 1000;
// Milliseconds handed to pauseLater after the window was told to minimise, so the pause follows
// that request instead of coming with it.
constexpr int PauseDelayMs = 300;
// The prompt's series: ten restarts, a new series at every lost stream.
constexpr int ReconnectAttempts = 10;
} // namespace

// ---------------------------------------------------------------- set-up

void VornixClientMain::initCasting()
{
    // The connection, the discovery feed and the file offers must exist before this point: their
    // pointers are copied below, and one made later would not be seen.
    mCasting = new CastingController(ReconnectAttempts, true, this);
    mCasting->setSessionMaker([this](const QString &address, platform::WindowHandle target, bool noCursorChannel,
                                     bool safeMode) {
        return mParts->createCastingSession(address.toLatin1(), target, noCursorChannel, safeMode);
    });
    mCasting->setListenerMaker([this](const QString &address) { return mParts->createMirrorStateManager(address); });
    mCasting->setGateMaker([this](QObject *parent) { return mParts->createPortalGate(parent); });
    // Both discovery feeds and the list's clear timer rest while a session runs.
    mCasting->setDiscoveryPause([feed = QPointer<DiscoveryFeed>(mDiscovery)](bool paused) {
        // The QPointer turns null when the feed is deleted, so a late pause or resume does nothing
        // instead of reaching a dead object.
        if (feed)
            feed->setPause(paused);
    });
    // A report makes a round trip: the controller emits it, mirroringStatus logs it and hands it
    // back through handleReport.
    connect(mCasting, &CastingController::reported, this, &VornixClientMain::mirroringStatus);
    connect(mCasting, &CastingController::firstFrameSent, this, &VornixClientMain::showCastRunning);
    connect(mCasting, &CastingController::sessionFailed, this, &VornixClientMain::showCastEnded);
    connect(mCasting, &CastingController::sourceWindowClosed, this, [this] { setShareMode(ShareScreen); });
    // A cast and its restarts belong to the connected page.
    mCasting->setConnectedPage([this] { return currentPage() == PageConnected; });
    // A restart goes through startMirror and so through castMayStart again. It does nothing while
    // a cast is still running or when the receiver's address is empty.
    mCasting->setRestarter([this] {
        showNormal();
        startMirror();
    });
    connect(mCasting, &CastingController::attemptDue, this, [this](int attempt, int) { reconnectAttempt(attempt); });
    connect(mCasting, &CastingController::reconnectEnded, this, [this] { mReconnectDialog->stopReconnect(); });

    mReconnectDialog = new DialogReconnect(nullptr);
    connect(mReconnectDialog, &DialogReconnect::reconnectCancelSignal, this, &VornixClientMain::cancelReconnectEvent);

    mRequestDialog = new DialogPublic(nullptr);
    connect(mRequestDialog, &DialogPublic::cancelRequestSignal, this, &VornixClientMain::cancelRequestEvent);
    mInviteDialog = new DialogPublic(nullptr);
    connect(mInviteDialog, &DialogPublic::allowInviteCastSignal, this, &VornixClientMain::allowInviteCastEvent);
    connect(mInviteDialog, &DialogPublic::denyInviteCastSignal, this, &VornixClientMain::denyInviteCastEvent);

    // The window is passed twice: as the flow's prompts, through its private base RequestPrompts,
    // and as the owner.
    mRequests = new RequestFlow(this, this);
    connect(mRequests, &RequestFlow::granted, this, &VornixClientMain::requestGranted);

    // The controllers drive one another; the window starts a cast through its
    // own checks and shows what the desktop's consent came to.
    mControllers = new SessionControllers(mConnection.get(), mRequests, mCasting, this);
    mControllers->setCaster([this] { startMirror(); });
    // The setting is read at the moment of asking, not kept, so a change applies without
    // rebuilding the controllers.
    mControllers->setAutoAccept([] { return readInviteCastAutoAccept() != 0; });
    mControllers->setFileOffers(mFileOffers);
    mControllers->setTeardownView(teardownView());
    connect(mControllers, &SessionControllers::castBlocked, this,
            [this] { showMessage(QString(), tr("Please stop TV Mirror first!")); });
    // Only the window's look follows here; the stopMirror that the window's own stop codes run
    // first is left out.
    connect(mControllers, &SessionControllers::castStoppedByReceiver, this, [this] { showCastStopped(false); });
    connect(mControllers, &SessionControllers::castConsented, this, [this] {
        // Consent can arrive late, after the user has left the connected page or another cast has
        // begun, so both are checked before the second startMirror.
        if (currentPage() == PageConnected && !isMirroring())
            startMirror();
    });
    connect(mControllers, &SessionControllers::castRefused, this, [this](bool cancelled) {
        if (cancelled) {
            // The user closed the desktop's dialog: back to "Ready to share", nothing cast.
            stopMirror(false);
            // Unlike showCastEnded, this path does not raise the window.
            setCastingUI(false);
        } else {
            // No portal, or it could not start: as for a session that cannot start.
            showCastEnded();
        }
    });

    mVoicePopup = new widget_voice(this);
    mVoicePopup->setScaleFactor(scale());
    // The stored volume is set before sliderMoved is connected, so filling the slider cannot come
    // back through dealVolume and write the setting again.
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
    // The controllers hold plain pointers to the connection, the request flow and the cast, so
    // they go first. Whatever end() brings about below can then no longer reach them.
    delete mControllers;
    mControllers = nullptr;
    if (mCasting) {
        // Cuts every signal from the cast to the window, so ending it cannot run showCastEnded or
        // the reconnect prompt while the window is being taken down.
        disconnect(mCasting, nullptr, this, nullptr);
        // The desktop's session ends with the window's parts.
        mCasting->setGateMaker({});
        // The discovery workers are gone by now, and the pages are going.
        mCasting->setDiscoveryPause({});
        mCasting->setConnectedPage({});
        mCasting->setRestarter({});
        // The callbacks that capture the window are emptied before this call, so the end cannot
        // trigger a restart. mCasting itself stays set, and isMirroring can still ask it.
        mCasting->end();
    }
    // These four dialogs were made without a parent, so no Qt parent deletes them. The prompt
    // overrides below use the pointers unchecked and must not be called after this.
    delete mShortcutDialog;
    mShortcutDialog = nullptr;
    delete mReconnectDialog;
    mReconnectDialog = nullptr;
    delete mRequestDialog;
    mRequestDialog = nullptr;
    delete mInviteDialog;
    mInviteDialog = nullptr;
}

// The null check lets this be asked before initCasting has made the controller.
bool VornixClientMain::isMirroring() const { return mCasting && mCasting->isCasting(); }

// ---------------------------------------------------------------- session

void VornixClientMain::startMirror()
{
    // No permission is asked here, only whether a cast may run at all. A start that needs the
    // receiver's consent enters through startMirrorWithPermission and arrives here once it is
    // granted.
    const ReceiverSession &session = rs();
    // Every early return leaves discovery as it was: only a session that starts pauses it.
    if (!castMayStart("VornixClientMain::startMirror"))
        return;
    if (session.serverIp.isEmpty())
        return;
    QLOG_DEBUG() << "VornixClientMain::startMirror" << session.serverIp;
    mCasting->start(session.serverIp, mTargetWindow, !session.isPro, session.safeMode, mPortalOneWindow);
    // With the desktop's chooser still open the start is only half done. castConsented calls
    // startMirror again, and that second pass goes on below.
    if (mCasting->isAwaitingConsent())
        return;
    // The window picked in the desktop's chooser is known only after consent, so the target is
    // replaced before it is compared with the desktop.
    if (mPortalOneWindow)
        mTargetWindow = mCasting->consentedWindow();
    // The desktop's handle stands for the whole screen and has no placement to restore; another
    // handle is a window whose placement is restored.
    if (mTargetWindow != platform::windowCatalog()->desktopWindow())
        restoreWindowPlacement(mTargetWindow);
    updateFullScreenUI();
}

void VornixClientMain::stopMirror(bool stopVirtualMonitor)
{
    // The argument has no effect: stopMirror(true) and stopMirror(false) do the same.
    Q_UNUSED(stopVirtualMonitor);
    // On every way out, the receiver's held input goes before the desktop's session.
    mCasting->stopAndEndConsent();
    updateFullScreenUI();
}

void VornixClientMain::mirroringStatus(int code)
{
    QLOG_DEBUG() << "VornixClientMain::mirroringStatus" << " status:" << code;
    mCasting->handleReport(code);
}

// The controller says a restart is due: the prompt shows the attempt, and the
// state machine restarts (code 32) once the restart is a second clear of the
// last start.
void VornixClientMain::reconnectAttempt(int attempt)
{
    // Only the first attempt sets up and centres the prompt. Attempts 2 to 10 just advance it, so
    // it stays where the user may have dragged it.
    if (attempt == 1) {
        mReconnectDialog->setReconnecting(true);
        mReconnectDialog->move(centerPosFor(mReconnectDialog));
    }
    mReconnectDialog->nextAttempt();
    // If the last start was 400 ms ago, for example, about 600 ms are left to wait.
    mCasting->restartAfterSpacing(RestartSpacingMs);
}

// Reached through STATUS_RECONNECT_MIRROR. The controller answers by calling the restarter set in
// initCasting, which shows the window and runs startMirror.
void VornixClientMain::restartMirror() { mCasting->restart(); }

void VornixClientMain::cancelReconnectEvent()
{
    QLOG_DEBUG() << "VornixClientMain::cancelReconnectEvent";
    // The stop deals with the session, endSeries with the attempts still to come; a cancel needs
    // both.
    stopMirror(true);
    mCasting->endSeries();
}

// The request flow decides whether a cast may start; the window says why not.
bool VornixClientMain::castMayStart(const char *caller)
{
    switch (mRequests->castStart(isMirroring())) {
    case RequestFlow::CastClear:
        return true;
    case RequestFlow::AlreadyCasting:
        QLOG_DEBUG() << caller << " isMirroring return !";
        return false;
    case RequestFlow::PreviewRunning:
        showMessage(QString(), tr("Please stop TV Mirror first!"));
        return false;
    }
    // A result not named in the switch counts as a refusal.
    return false;
}

void VornixClientMain::stopMirrorAndShowWindow(bool showNormalFirst)
{
    stopMirror(true);
    showCastStopped(showNormalFirst);
}

void VornixClientMain::showCastStopped(bool showNormalFirst)
{
    centerOnPrimaryScreen();
    updateFullScreenUI();
    setCastingUI(false);
    // showCastRunning minimised the window when the cast began; the hot-key stop passes true to
    // bring it back to normal size before it is raised.
    if (showNormalFirst)
        showNormal();
    bringToFront();
}

void VornixClientMain::restoreWindowPlacement(platform::WindowHandle window)
{
    if (!platform::restoreWindowPlacement(window))
        qDebug("the HWND is no work");
}

void VornixClientMain::setExtendScreen()
{
    // Without the driver the selector falls back to the whole screen before the installation
    // starts, so it never shows a mode that cannot run. The extended screen has to be chosen again
    // afterwards.
    if (DialogInstallDriver::needInstallDriver()) {
        setShareMode(ShareScreen);
        DialogInstallDriver::installDriver();
        return;
    }
    setShareMode(ShareExtendScreen);
}

// ---------------------------------------------------------------- pause and resume

void VornixClientMain::on_btn_share_pause_clicked(bool checked) { followPause(mCasting->pauseClick(rs()), !checked); }

// buttonWasChecked is the button's state before the action. A click has already toggled the
// button, so the click slot passes !checked: clicked(true) gives false, and a refusal unchecks it
// again. The hot key toggles nothing and passes the state as it is.
void VornixClientMain::followPause(CastingController::PauseAction action, bool buttonWasChecked)
{
    switch (action) {
    case CastingController::PauseNotSupported:
        showMessage(tr("quanxian"), tr("receiver_not_support_tip"));
        ui->btn_share_pause->setChecked(buttonWasChecked);
        break;
    case CastingController::PauseCast:
        // Pause and resume are only announced here; handleCastingStatus carries them out when the
        // code arrives.
        emit signalNotifyStatus(STATUS_MIRROR_PAUSE);
        break;
    case CastingController::ResumeCast:
        emit signalNotifyStatus(STATUS_MIRROR_RESUME);
        break;
    case CastingController::NoPauseAction:
        break;
    }
}

// ---------------------------------------------------------------- state machine

bool VornixClientMain::handleCastingStatus(int state)
{
    // True means the code was a casting one and is dealt with, even if nothing could be done;
    // false leaves it to other handlers.
    switch (state) {
    case STATUS_START_MIRROR:
        startMirrorWithPermission();
        return true;
    case STATUS_MIRROR_SUCCESS:
        showCastRunning();
        return true;
    case STATUS_MIRROR_ERROR:
        showCastEnded();
        return true;
    case STATUS_MIRROR_PAUSE:
        mLook->showPaused(true);
        showMinimized();
        // Only a resume or the end of the session withdraws it; other codes
        // handled meanwhile leave it in force, so "Paused" never shows over a
        // screen that is still being sent.
        mCasting->pauseLater(PauseDelayMs);
        centerOnPrimaryScreen();
        return true;
    case STATUS_MIRROR_RESUME:
        mLook->showPaused(false);
        // A resume within the 300 ms of PauseDelayMs also withdraws a pause that has not yet taken
        // effect.
        mCasting->resume();
        return true;
    case STATUS_STOP_MIRROR:
        stopMirrorAndShowWindow(false);
        return true;
    case STATUS_STOP_MIRROR_BY_RECEIVER:
        // The decision is the controllers'; the window's look follows through
        // castStoppedByReceiver.
        mControllers->receiverAsksToStop();
        return true;
    case STATUS_STOP_MIRROR_HOTKEY:
        stopMirrorAndShowWindow(true);
        return true;
    case STATUS_RECONNECT_MIRROR:
        restartMirror();
        return true;
    case STATUS_START_MIRROR_BY_RECEIVER:
        mControllers->receiverAsksToCast();
        return true;
    case STATUS_REQUEST_FULLSCREEN:
        // Only a disabled feature is answered here. While a request waits for the receiver, the
        // flow shows its prompt through showWaiting.
        if (mRequests->admit(RequestFlow::FullScreen, rs()) == RequestFlow::Disabled)
            showMessage(tr("quanxian"), tr("Server has disabled this feature!"));
        return true;
    case STATUS_CANCEL_FULLSCREEN:
        // With no channel there is nobody to tell, and the code still counts as handled.
        if (Messenger *m = mConnection->messenger())
            m->sendCancelFullScreenMsg();
        return true;
    default:
        return false;
    }
}

void VornixClientMain::showCastRunning()
{
    // The first frame can go out after the user has left the connected page; the session is then
    // stopped instead of shown.
    if (currentPage() == PageConnected) {
        showMinimized();
        mReconnectDialog->stopReconnect();
        setCastingUI(true);
    } else {
        QLOG_DEBUG() << "mirror success on Device list page!!!!!";
        stopMirror(true);
    }
}

void VornixClientMain::showCastEnded()
{
    QLOG_DEBUG() << ".....STATUS_MIRROR_ERROR";
    setCastingUI(false);
    // A failed session is stopped as well, because this also ends the desktop's consent and
    // refreshes the full-screen look.
    stopMirror(false);
    showNormal();
    bringToFront();
}

void VornixClientMain::startMirrorWithPermission()
{
    QLOG_DEBUG() << "statr mirror";
    // Checked before admit, so the receiver is not asked about a cast that could not start.
    // startMirror checks again, since the answer may come much later.
    if (!castMayStart("VornixClientMain::startMirrorWithPermission"))
        return;
    switch (mRequests->admit(RequestFlow::Cast, rs())) {
    case RequestFlow::Go:
        startMirror();
        break;
    // Nothing starts yet. The receiver's yes arrives as STATUS_REQUEST_ALLOW, and the flow's
    // granted signal then leads through requestGranted to startMirror.
    case RequestFlow::Asked:
        QLOG_DEBUG() << " CAST_AUTH_MODE_REQUEST currentThreadId" << QThread::currentThreadId();
        break;
    case RequestFlow::Disabled:
        showMessage(tr("quanxian"), tr("Server has disabled this feature!"));
        break;
    case RequestFlow::NotReported:
        showMessage(QString(), receiverNotReady("cast"));
        break;
    case RequestFlow::Nothing:
    case RequestFlow::Busy: // the TV mirror's alone
    case RequestFlow::Showing:
        break;
    }
}

// ---------------------------------------------------------------- requests and invitations

void VornixClientMain::showRequestDialog(const QString &title, const QString &text)
{
    // Centred at each showing, because the main window may have moved since the last one.
    mRequestDialog->move(centerPosFor(mRequestDialog));
    mRequestDialog->showRequest(title, text);
}

void VornixClientMain::showWaiting(int type)
{
    // TV mirror and full screen share one title; other types, file requests included, get the cast
    // title.
    const bool mirror = type == RequestFlow::TvMirror || type == RequestFlow::FullScreen;
    showRequestDialog(mirror ? tr("request mirror") : tr("request cast"), tr("Waiting for cast permission..."));
}

// The dialog's visibility is itself the answer; the window keeps no separate flag that could
// disagree with it.
bool VornixClientMain::isWaitingShown() const { return mRequestDialog->isVisible(); }

void VornixClientMain::closeWaiting(bool allowed)
{
    if (allowed)
        mRequestDialog->accept();
    else
        mRequestDialog->reject();
}

void VornixClientMain::showRequestEnd(bool timedOut)
{
    showMessage(tr("cast result"), timedOut ? tr("Request timeout!") : tr("Request is refused!"));
}

void VornixClientMain::requestGranted(int type)
{
    switch (type) {
    case RequestFlow::Cast:
        // Calls startMirror directly: going through startMirrorWithPermission would put the
        // request to the flow a second time.
        startMirror();
        break;
    case RequestFlow::TvMirror:
        startTvMirrorPreview();
        break;
    case RequestFlow::File:
        doPlayFile();
        break;
    default:
        break;
    }
}

void VornixClientMain::showInvitation()
{
    mInviteDialog->move(centerPosFor(mInviteDialog));
    mInviteDialog->showInvite(tr("invite cast"), tr("%1,invite cast").arg(mInviteDialog->fitName(rs().serverName)));
}

bool VornixClientMain::isInvitationShown() const { return mInviteDialog->isVisible(); }

void VornixClientMain::closeInvitation(bool accepted)
{
    if (accepted)
        mInviteDialog->accept();
    else
        mInviteDialog->reject();
}

bool VornixClientMain::handlePermissionStatus(int state)
{
    switch (state) {
    case STATUS_REQUEST_DENY:
        mRequests->refused();
        return true;
    case STATUS_REQUEST_TIMEOUT:
        mRequests->timedOut();
        return true;
    case STATUS_REQUEST_ALLOW:
        mRequests->allowed();
        return true;
    case STATUS_CANCEL_REQUEST:
        mRequests->cancelled();
        return true;
    case STATUS_INVITE_CAST:
        // An invitation goes to the controllers and not straight to the flow, because the
        // auto-accept setting they were given has a say in it.
        mControllers->invited();
        return true;
    case STATUS_INVITE_TIMEOUT:
        mRequests->inviteTimedOut();
        return true;
    case STATUS_INVITE_CANCEL:
        mRequests->inviteWithdrawn();
        return true;
    case STATUS_INVITE_ACCEPT:
        mRequests->inviteAccepted();
        return true;
    case STATUS_INVITE_DENY:
        mRequests->inviteDenied();
        return true;
    default:
        return false;
    }
}

void VornixClientMain::requestTimeoutEvent()
{
    QLOG_DEBUG() << "VornixClientMain::requestTimeoutEvent";
    // The slot only raises the code. Timeouts, cancels and the receiver's answers thus all meet
    // the request flow in handlePermissionStatus.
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

// Stores the choice for the auto-accept callback set in initCasting: 1 accepts, 0 asks. An
// invitation already on screen is not touched here.
void VornixClientMain::inviteCastAcceptEvent() { writeInviteCastAutoAccept(1); }

void VornixClientMain::inviteCastNeedAuthEvent() { writeInviteCastAutoAccept(0); }

// ---------------------------------------------------------------- hot keys and volume

void VornixClientMain::shortCutKeyPressedCtrlE()
{
    QLOG_DEBUG() << "VornixClientMain::shortCutKeyPressedCtrlE";
    if (currentPage() != PageConnected)
        return;
    // The start takes the permission path; the stop has its own code so that the minimised window
    // is restored first.
    emit signalNotifyStatus(isMirroring() ? STATUS_STOP_MIRROR_HOTKEY : STATUS_START_MIRROR);
}

void VornixClientMain::shortCutKeyPressedCtrlP()
{
    QLOG_DEBUG() << "VornixClientMain::shortCutKeyPressedCtrlP";
    // isVisibleTo asks whether the button would show if the window did, so the key works even
    // while the window is hidden.
    followPause(mCasting->pauseKey(rs(), currentPage() == PageConnected && ui->btn_share_pause->isVisibleTo(this)),
                ui->btn_share_pause->isChecked());
}

void VornixClientMain::shortCutKeyMute()
{
    QLOG_DEBUG() << "VornixClientMain::shortCutKeyMute";
    // Mute does not remember the old volume: 30 becomes 0, and the next press gives 50.
    writeVolumeSetting(readVolumeSetting() == 0 ? 50 : 0);
    // Silences the popup until the method returns, so setVolume cannot come back through
    // dealVolume.
    const QSignalBlocker quiet(mVoicePopup);
    mVoicePopup->setVolume(readVolumeSetting());
    updateVoiceLook();
}

void VornixClientMain::dealVolume(int value)
{
    // Written first, because updateVoiceLook reads the stored value and not the slider.
    writeVolumeSetting(value);
    updateVoiceLook();
}

void VornixClientMain::updateVoiceLook()
{
    mLook->showVolume(readVolumeSetting());
}

void VornixClientMain::on_btn_voice_clicked()
{
    if (mVoicePopup->isVisible()) {
        mVoicePopup->hide();
        return;
    }
    // Offsets are from the button's top-left corner and grow with the window's scale. At scale 1
    // and a popup height of 200 the point is (-15, -205): 15 pixels to the left, with the popup's
    // bottom edge 5 pixels above the button.
    mVoicePopup->move(
        ui->btn_voice->mapToGlobal(QPoint(int(-15 * scale()), int(-mVoicePopup->height() - 5 * scale()))));
    mVoicePopup->show();
}

void VornixClientMain::shortCutSetting()
{
    QLOG_DEBUG() << "VornixClientMain::shortCutSetting";
    mShortcutDialog->move(centerPosFor(mShortcutDialog));
    // Set before show(), since modality does not change on a visible window. show() returns at
    // once, unlike exec().
    mShortcutDialog->setAttribute(Qt::WA_ShowModal, true);
    mShortcutDialog->show();
}

// ---------------------------------------------------------------- desktop shortcut

void VornixClientMain::on_btn_shortcut_clicked()
{
    const ReceiverSession &session = rs();
    // The fallback to the address is for the message alone; the shortcut gets the name as it is,
    // even when empty.
    const QString shown = session.serverName.isEmpty() ? session.serverIp : session.serverName;
    if (DesktopShortcut::create(session.serverName, session.serverIp)) {
        QLOG_DEBUG() << "createShortcutWithInfor success!";
        showMessage(QString(), tr("create %1 shortcut success").arg(mMessageDialog->fitName(shown)));
    } else {
        QLOG_DEBUG() << "createShortcutWithInfor fairl!";
        showMessage(QString(), tr("create shortcut fail"));
    }
}
