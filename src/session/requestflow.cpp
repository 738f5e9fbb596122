#include "session/requestflow.h"

#include "connect/messenger.h"
#include "pages/prompttimer.h"
#include "receiving/preview/desktop_preview_control.h"
#include "shell/logging/qslog.h"

#include <QThread>

RequestFlow::RequestFlow(RequestPrompts *prompts, QObject *parent)
    : QObject(parent), mPrompts(prompts), mRequestTimer(new PromptTimer(this)), mInviteTimer(new PromptTimer(this))
{
}

RequestFlow::~RequestFlow() = default;

bool RequestFlow::previewing() const
{
    desktop_preview_control *preview = mPreview ? mPreview() : nullptr;
    return preview && preview->isPreviewing();
}

RequestFlow::CastStart RequestFlow::castStart(bool casting) const
{
    if (casting)
        return AlreadyCasting;
    // The preview is the user's to end: a start never takes it away (an
    // accepted invitation stops it before it asks for the cast).
    if (previewing())
        return PreviewRunning;
    return CastClear;
}

RequestFlow::Admission RequestFlow::admit(int type, const ReceiverSession &session, PreviewStart *start)
{
    const short mode = session.castAuthMode;
    switch (type) {
    case TvMirror:
        return admitTvMirror(session, start);
    case Cast:
        // Receivers without the JSON channel ask nothing.
        if (!session.isPro)
            return Go;
        switch (mode) {
        case -1: return NotReported;
        case 0: return Disabled;
        case 1: return Go;
        case 2:
            begin(Cast);
            return Asked;
        default: return Nothing;
        }
    case FullScreen:
        switch (mode) {
        case 0: return Disabled;
        case 1:
            // Free mode: the answer comes as a new full-screen state.
            sendFullScreenRequest();
            return Asked;
        case 2:
            begin(FullScreen);
            return Asked;
        default: return Nothing;
        }
    case File:
        // Mode 2 in safe mode pushes without asking.
        if (!session.isPro || mode == 1 || (mode == 2 && session.safeMode))
            return Go;
        if (mode == 0)
            return Disabled;
        if (mode == 2) {
            begin(File);
            return Asked;
        }
        return Nothing;
    default:
        return Nothing;
    }
}

RequestFlow::Admission RequestFlow::admitTvMirror(const ReceiverSession &session, PreviewStart *start)
{
    PreviewStart plan;
    const auto go = [&] {
        if (start)
            *start = plan;
        return Go;
    };
    if (session.hardCodeState == 0)
        return Busy;
    desktop_preview_control *preview = mPreview ? mPreview() : nullptr;
    if (!preview)
        return Nothing;
    if (preview->isPreviewing())
        return Showing;
    // Receivers without the JSON channel ask nothing; product type 0 has no
    // use for the preview's toolbar.
    if (!session.isPro) {
        plan.toolbarHidden = session.productType == 0;
        return go();
    }
    switch (session.tvMirrorAuthMode) {
    case -1:
        return NotReported;
    case 0:
        return Disabled;
    case 1:
    case 2:
        plan.touch = session.tvMirrorAuthMode == 1 ? PreviewStart::TouchOn : PreviewStart::TouchOff;
        plan.quietControl = true;
        return go();
    case 3:
        QLOG_DEBUG() << " CAST_AUTH_MODE_REQUEST currentThreadId" << QThread::currentThreadId();
        if (!session.safeMode) {
            begin(TvMirror);
            return Asked;
        }
        // Safe mode: the picture shows at once, touch waits for the receiver's answer.
        arm(TvMirror);
        plan.touch = PreviewStart::TouchOff;
        plan.reconnect = false;
        return go();
    default:
        return Nothing;
    }
}

RequestFlow::PreviewChange RequestFlow::tvMirrorPermissionChanged(const ReceiverSession &session) const
{
    if (!mPreview || !mPreview())
        return Unchanged;
    switch (session.tvMirrorAuthMode) {
    case 0:
        return previewing() ? StopDisabled : Unchanged;
    case 1:
    case 3:
        return TouchOn;
    case 2:
        return TouchOff;
    default:
        return Unchanged;
    }
}

RequestFlow::PreviewChange RequestFlow::mirrorControlChanged(const ReceiverSession &session) const
{
    if (!mPreview || !mPreview() || session.serverIp.isEmpty())
        return Unchanged;
    if (session.mirrorControl && !previewing())
        return TakeOver;
    if (!session.mirrorControl && previewing())
        return StopQuietly;
    return Unchanged;
}

void RequestFlow::arm(int type)
{
    mType = type;
    mPending = true;
    mRequestTimer->start(RequestWaitMs);
}

void RequestFlow::begin(int type)
{
    arm(type);
    if (Messenger *m = channel()) {
        if (type == FullScreen)
            m->sendRequestFullScreenMsg();
        else if (type == TvMirror)
            m->sendRequestTVMirrorMsg();
        else
            m->sendRequestCast();
    }
    mPrompts->showWaiting(type);
}

void RequestFlow::sendFullScreenRequest()
{
    mType = FullScreen;
    if (Messenger *m = channel())
        m->sendRequestFullScreenMsg();
}

void RequestFlow::refused()
{
    const bool safe = mSafeMode && mSafeMode();
    QLOG_DEBUG() << "RESULT_DENY requestType" << mType << "safeMode" << safe;
    QLOG_DEBUG() << "RESULT_DENY isPreviewing" << previewing() << "mRequestDialog->isVisible "
                 << mPrompts->isWaitingShown();
    endRequest(false);
}

void RequestFlow::timedOut() { endRequest(true); }

void RequestFlow::endRequest(bool timedOut)
{
    mRequestTimer->stop();
    mPending = false;
    if (mPrompts->isWaitingShown()) {
        mPrompts->closeWaiting(false);
        mPrompts->showRequestEnd(timedOut);
        return;
    }
    // A safe-mode TV-mirror request shows the receiver's screen while it waits;
    // a refusal or the end of the wait takes that screen away again.
    if (mType == TvMirror && mSafeMode && mSafeMode() && previewing()) {
        mPreview()->stopPreview();
        mPrompts->showRequestEnd(timedOut);
    }
}

void RequestFlow::allowed()
{
    mRequestTimer->stop();
    if (!mPending) {
        // The user cancelled or was told the request timed out: sharing now
        // would go against the last choice they saw.
        QLOG_INFO() << "RequestFlow an answer after the request ended is ignored"
                    << " requestType" << mType;
        return;
    }
    mPending = false;
    mPrompts->closeWaiting(true);
    if (mType == TvMirror && mSafeMode && mSafeMode()) {
        // The safe preview already shows; the answer only allows touch.
        QLOG_DEBUG() << "safe mode requestType success";
        if (previewing())
            mPreview()->setTouchEnabled(true);
        return;
    }
    if (mType == Cast || mType == TvMirror || mType == File)
        emit granted(mType);
}

void RequestFlow::cancelled()
{
    mRequestTimer->stop();
    mPending = false;
    if (Messenger *m = channel())
        m->senCancelRequestMsg();
}

void RequestFlow::invited(bool casting, bool autoAccept)
{
    if (casting) {
        QLOG_DEBUG() << "STATUS_INVITE_CAST isMIrroring return!";
        return;
    }
    if (autoAccept) {
        emit acceptInvitation();
        return;
    }
    mInviteTimer->start(InviteWaitMs);
    mPrompts->showInvitation();
}

void RequestFlow::closeInvitation()
{
    mInviteTimer->stop();
    if (mPrompts->isInvitationShown())
        mPrompts->closeInvitation(false);
}

void RequestFlow::inviteTimedOut()
{
    closeInvitation();
    if (Messenger *m = channel())
        m->sendInviteCastTimeoutMsg();
}

void RequestFlow::inviteWithdrawn() { closeInvitation(); }

void RequestFlow::inviteAccepted()
{
    mInviteTimer->stop();
    // Casting waits for a running preview to stop; the invitation stops it.
    if (previewing())
        mPreview()->stopPreview();
    emit castInvited();
    if (mPrompts->isInvitationShown())
        mPrompts->closeInvitation(true);
    if (Messenger *m = channel())
        m->sendInviteCastAllowMsg();
}

void RequestFlow::inviteDenied()
{
    closeInvitation();
    if (Messenger *m = channel())
        m->sendInviteCastDenyMsg();
}
