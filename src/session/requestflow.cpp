#include "session/requestflow.h"

#include "connect/messenger.h"
#include "shell/logging/qslog.h"
#include "shell/prompttimer.h"

#include <QThread>

RequestFlow::RequestFlow(RequestPrompts *prompts, QObject *parent)
    : QObject(parent), mPrompts(prompts), mRequestTimer(new PromptTimer(this)), mInviteTimer(new PromptTimer(this))
{
}

RequestFlow::~RequestFlow() = default;

bool RequestFlow::hasPreview() const
{
    return m_preview.exists && m_preview.exists();
}

bool RequestFlow::previewing() const
{
    return m_preview.showing && m_preview.showing();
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
    if (!hasPreview())
        return Nothing;
    if (previewing())
        return Showing;
    // Receivers without the JSON channel ask nothing; a business receiver has
    // no use for the preview's toolbar.
    if (!session.isPro) {
        plan.toolbarHidden = session.productType == ProductB2B;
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
    if (!hasPreview())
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
    if (!hasPreview() || session.serverIp.isEmpty())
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
        m_preview.stop();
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
            m_preview.allowTouch();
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

void RequestFlow::reset()
{
    mPending = false;
    // The page may still show until its timer; it belongs to the ended session.
    mInvitePending = false;
    mReceiverStartPending = false;
    mReceiverStartRefused = false;
    mAnswerAwaitsDesktop = false;
    mPageOfThisSession = false;
}

void RequestFlow::invited(bool casting, bool autoAccept)
{
    if (casting) {
        QLOG_DEBUG() << "STATUS_INVITE_CAST isMIrroring return!";
        return;
    }
    mInvitePending = true;
    if (autoAccept) {
        emit acceptInvitation();
        return;
    }
    // A page that already asks for the receiver's start asks for this
    // invitation too; the invitation gets its own 10 s.
    mInviteTimer->start(InviteWaitMs);
    if (!invitationPageShown())
        showInvitation();
}

RequestFlow::ReceiverStart RequestFlow::receiverAsksToCast(bool casting, bool autoAccept)
{
    switch (castStart(casting)) {
    case AlreadyCasting:
        return StartIgnored;
    case PreviewRunning:
        return StartBlocked;
    case CastClear:
        break;
    }
    if (autoAccept)
        return StartNow;
    if (invitationPageShown()) {
        // One page for a receiver that keeps asking; its answer covers this too.
        mReceiverStartPending = true;
        return StartIgnored;
    }
    if (mReceiverStartRefused) {
        QLOG_DEBUG() << "RequestFlow the receiver asks again for the cast the user refused: ignored";
        return StartIgnored;
    }
    QLOG_INFO() << "RequestFlow the receiver asks for the cast: the user is asked";
    mReceiverStartPending = true;
    mInviteTimer->start(InviteWaitMs);
    showInvitation();
    return StartPrompted;
}

void RequestFlow::showInvitation()
{
    // A page left from an ended session is drawn anew: it names this receiver now.
    mPageOfThisSession = true;
    mPrompts->showInvitation();
}

bool RequestFlow::invitationPageShown() const { return mPageOfThisSession && mPrompts->isInvitationShown(); }

void RequestFlow::receiverStopAsked()
{
    if (!mReceiverStartPending)
        return;
    mReceiverStartPending = false;
    // A page that also holds an invitation stays for it.
    if (!mInvitePending)
        closeInvitation();
}

void RequestFlow::receiverStartLapsed() { mReceiverStartRefused = false; }

void RequestFlow::closeInvitation()
{
    mInviteTimer->stop();
    if (mPrompts->isInvitationShown())
        mPrompts->closeInvitation(false);
}

void RequestFlow::endInvitation(bool refused)
{
    if (refused && mReceiverStartPending)
        mReceiverStartRefused = true;
    mInvitePending = false;
    mReceiverStartPending = false;
    closeInvitation();
}

void RequestFlow::answerInvitation(int answer)
{
    QLOG_INFO() << "RequestFlow invitation answer" << answer;
    Messenger *m = channel();
    if (!m)
        return;
    switch (answer) {
    case 1: m->sendInviteCastAllowMsg(); break;
    case 0: m->sendInviteCastDenyMsg(); break;
    default: m->sendInviteCastTimeoutMsg(); break;
    }
}

void RequestFlow::inviteTimedOut()
{
    // An accepted invitation whose desktop dialog is still open times out as
    // well: the receiver hears the time-out and the cast does not follow later.
    const bool withdraw = mAnswerAwaitsDesktop;
    const bool answer = mInvitePending || mAnswerAwaitsDesktop;
    mAnswerAwaitsDesktop = false;
    endInvitation(true);
    if (answer)
        answerInvitation(2);
    if (withdraw) {
        QLOG_INFO() << "RequestFlow the desktop's screen-cast dialog is still open after the invitation's wait:"
                    << "the start is withdrawn";
        emit invitedStartWithdrawn();
    }
}

void RequestFlow::inviteWithdrawn()
{
    // No answer, also for one whose answer waited for the desktop; a start the
    // user accepted goes on as it would have.
    mAnswerAwaitsDesktop = false;
    endInvitation(false);
}

void RequestFlow::inviteAccepted()
{
    const bool answer = mInvitePending;
    const bool asked = answer || mReceiverStartPending;
    mInvitePending = false;
    mReceiverStartPending = false;
    if (!asked) {
        // A page left from an ended session: nothing to cast for.
        QLOG_INFO() << "RequestFlow an acceptance with nothing asked for is ignored";
        closeInvitation();
        return;
    }
    // Casting waits for a running preview to stop; the invitation stops it.
    if (previewing())
        m_preview.stop();
    const bool awaitsDesktop = mCaster && mCaster();
    if (mPrompts->isInvitationShown())
        mPrompts->closeInvitation(true);
    if (answer && awaitsDesktop) {
        // The desktop's dialog can still refuse: the receiver hears the
        // outcome, within the invitation's own 10 s.
        QLOG_INFO() << "RequestFlow the invitation's answer waits for the desktop's screen-cast dialog";
        mAnswerAwaitsDesktop = true;
        if (!mInviteTimer->isActive())
            mInviteTimer->start(InviteWaitMs);
        return;
    }
    mInviteTimer->stop();
    if (answer)
        answerInvitation(1);
}

void RequestFlow::desktopAnswered(bool ready)
{
    if (!mAnswerAwaitsDesktop)
        return;
    mAnswerAwaitsDesktop = false;
    mInviteTimer->stop();
    answerInvitation(ready ? 1 : 0);
}

void RequestFlow::inviteDenied()
{
    const bool answer = mInvitePending;
    endInvitation(true);
    if (answer)
        answerInvitation(0);
}
