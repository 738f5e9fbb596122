#include "session/castingcontroller.h"

#include "connect/desktop_heartbeat.h"
#include "connect/mirrorstatemanager.h"
#include "connect/receiverproducttype.h"
#include "platform/tick.h"
#include "sender/desktop_rtsp.h"
#include "sender/portalcastgate.h"
#include "shell/logging/qslog.h"

#include <QTimer>

CastingController::CastingController(int attemptLimit, bool seriesPerLoss, QObject *parent)
    : QObject(parent), mLimit(attemptLimit), mSeriesPerLoss(seriesPerLoss)
{
    mSessionMaker = &plainSession;
    mListenerMaker = [](const QString &address) { return new MirrorStateManager(address); };
    setGateMaker({});
}

void CastingController::setGateMaker(GateMaker maker)
{
    mAwaitingConsent = false;
    delete mGate;
    mGate = nullptr;
    mGateMaker = maker ? std::move(maker) : [](QObject *parent) { return new PortalCastGate(parent); };
}

bool CastingController::admit(bool oneWindow)
{
    if (!mGate) {
        mGate = mGateMaker(this);
        connect(mGate, &PortalCastGate::ready, this, [this] { consentAnswered(true, false); });
        connect(mGate, &PortalCastGate::cancelled, this, [this] { consentAnswered(false, true); });
        connect(mGate, &PortalCastGate::failed, this, [this] { consentAnswered(false, false); });
    }
    mAwaitingConsent = !mGate->admit(oneWindow);
    return !mAwaitingConsent;
}

void CastingController::consentAnswered(bool given, bool cancelled)
{
    // An answer for a start since withdrawn starts nothing and ends nothing.
    if (!mAwaitingConsent)
        return;
    mAwaitingConsent = false;
    if (given)
        emit consentGiven();
    else
        emit consentRefused(cancelled);
}

bool CastingController::isAskingDesktop() const { return mGate && mGate->isAsking(); }

platform::WindowHandle CastingController::consentedWindow() const
{
    return mGate ? mGate->streamHandle() : platform::WindowHandle(0);
}

void CastingController::endConsent()
{
    mAwaitingConsent = false;
    if (mGate)
        mGate->end();
}

desktop_rtsp *CastingController::plainSession(const QString &address, platform::WindowHandle target,
                                              bool noCursorChannel, bool safeMode)
{
    return new desktop_rtsp(address.toLatin1(), target, noCursorChannel, safeMode);
}

CastingController::~CastingController()
{
    // The desktop's answers must not reach a half-destroyed owner either.
    if (mGate)
        disconnect(mGate, nullptr, this, nullptr);
    // Reports of the session must not reach a half-destroyed owner.
    if (mSession) {
        disconnect(mSession, nullptr, this, nullptr);
        mSession->stopRTSP();
        delete mSession;
    }
    delete mListener;
}

bool CastingController::start(const QString &address, platform::WindowHandle target, bool noCursorChannel,
                              bool safeMode, bool oneWindow)
{
    // Two sessions to one receiver would fight over its ports.
    if (mSession || address.isEmpty())
        return false;
    // The desktop agrees first (on a Wayland desktop its portal is asked, once a
    // cast); its answer comes as consentGiven or consentRefused.
    if (!admit(oneWindow))
        return false;
    if (oneWindow)
        target = consentedWindow();
    ++mGeneration;
    mPauseToken = 0;
    mAddress = address;
    pauseDiscovery(true);
    // The listener of the previous session goes first (its destructor ends its thread).
    delete mListener;
    mListener = mListenerMaker(address);
    mSession = mSessionMaker(address, target, noCursorChannel, safeMode);
    // Reports cross from the session thread; one still queued from a session
    // that has since been stopped must not be taken for the current one's.
    const quint64 generation = mGeneration;
    connect(mSession, &desktop_rtsp::notifyStatus, this, [this, generation](int code) {
        if (generation != mGeneration) {
            QLOG_DEBUG() << "CastingController status:" << code << " of an ended session";
            return;
        }
        if (code == MIRROR_STATUS_SUCCESS)
            endSeries();
        emit reported(code);
    }, Qt::QueuedConnection);
    mSession->startRTSP();
    mLastStart = platform::tickMs();
    if (mHeartbeat)
        mHeartbeat->setStatus(true);
    return true;
}

void CastingController::setHeartbeat(desktop_heartbeat *heartbeat)
{
    mHeartbeat = heartbeat;
    if (heartbeat)
        heartbeat->setStatus(isCasting());
}

void CastingController::stop()
{
    mAwaitingConsent = false;
    mPauseToken = 0;
    pauseDiscovery(false);
    if (mSession) {
        ++mGeneration;
        disconnect(mSession, nullptr, this, nullptr);
        mSession->stopRTSP();
        delete mSession;
        mSession = nullptr;
    }
    // The receiver hears of the end once the session is gone.
    if (mHeartbeat)
        mHeartbeat->setStatus(false);
}

void CastingController::pauseDiscovery(bool paused)
{
    if (paused == mDiscoveryPaused)
        return;
    mDiscoveryPaused = paused;
    if (mDiscoveryPause)
        mDiscoveryPause(paused);
}

void CastingController::end()
{
    stop();
    ++mGeneration;
    endSeries();
    // No wait follows a deliberate end: the receiver's stop notices have no one to
    // reach, and its connection closes (its destructor ends its thread).
    delete mListener;
    mListener = nullptr;
}

void CastingController::pauseLater(int delayMs)
{
    const quint64 token = ++mPauseToken;
    const quint64 generation = mGeneration;
    QTimer::singleShot(delayMs, this, [this, token, generation] {
        // Only a resume or the end of the session withdraws a pause.
        if (token != mPauseToken || generation != mGeneration) {
            QLOG_DEBUG() << "mirror pause but current is not STATUS_MIRROR_PAUSE";
            return;
        }
        mPauseToken = 0;
        if (mSession) {
            mSession->pauseMirror();
            QLOG_DEBUG() << "mirror pause!";
        } else {
            QLOG_DEBUG() << "mirror pause but mHandleshake is null!";
        }
    });
}

void CastingController::resume()
{
    mPauseToken = 0;
    if (mSession)
        mSession->resumeMirror();
}

bool CastingController::isPaused() const { return mSession && (mSession->isMirrorPaused() || mPauseToken != 0); }

void CastingController::handleReport(int code)
{
    if (code == MIRROR_STATUS_SUCCESS) {
        QLOG_DEBUG() << "the mirror success";
        emit firstFrameSent();
        return;
    }
    const quint64 generation = mGeneration;
    emit sessionFailed(code);
    // The owner stops the session as it shows the end; a failed session is
    // over whatever it shows (a session started meanwhile is not this one).
    if (generation == mGeneration)
        stop();
    if (!connectedPageShown())
        return;
    if (code == MIRROR_STATUS_WINDOW_CLOSED) {
        emit sourceWindowClosed();
        return;
    }
    handleFailure(code);
}

CastingController::FullScreenOffer CastingController::fullScreenOffer(const ReceiverSession &session) const
{
    if (session.productType == ProductLite || !isCasting() || session.multiScreen <= 1)
        return NoFullScreen;
    return fullScreenClick(session) == CancelFullScreen ? OfferRestore : OfferFullScreen;
}

CastingController::FullScreenAction CastingController::fullScreenClick(const ReceiverSession &session)
{
    constexpr short ShownFullScreen = 2;
    return session.castState == ShownFullScreen ? CancelFullScreen : RequestFullScreen;
}

CastingController::PauseAction CastingController::pauseClick(const ReceiverSession &session) const
{
    if (session.productType == ProductLite)
        return PauseNotSupported;
    if (!isCasting())
        return NoPauseAction;
    // A pause still on its way counts as paused, so a second click resumes.
    return isPaused() ? ResumeCast : PauseCast;
}

CastingController::PauseAction CastingController::pauseKey(const ReceiverSession &session, bool barShown) const
{
    if (!barShown || session.productType == ProductLite)
        return NoPauseAction;
    return pauseClick(session);
}

void CastingController::restart()
{
    if (!connectedPageShown()) {
        endSeries();
        return;
    }
    if (mSession)
        return;
    if (mRestarter)
        mRestarter();
    // A start that did not happen (a preview runs) reports nothing: the series ends here.
    if (!mSession)
        endSeries();
}

void CastingController::handleFailure(int code)
{
    if (code == STATUS_ERROR_STREAM_H264) {
        QLOG_DEBUG() << "STATUS_ERROR_STREAM_H264";
        // Give the receiver a second to say that its user ended the casting;
        // the wait runs on timers and belongs to this moment's session state.
        watchLostStream(mGeneration, platform::tickMs());
        return;
    }
    if (mAttempts > 0 && mAttempts < mLimit) {
        QLOG_DEBUG() << "reconnect +++++++++++";
        ++mAttempts;
        emit attemptDue(mAttempts, mLimit);
        return;
    }
    // The prompt's series ends with its last failure; the API's count stays
    // until the next success or start.
    if (mSeriesPerLoss)
        endSeries();
    emit castFailed(false);
}

void CastingController::watchLostStream(quint64 generation, quint32 startedTick)
{
    if (generation != mGeneration) {
        QLOG_DEBUG() << "CastingController lost-stream wait ends: the session changed";
        return;
    }
    if (mListener && mListener->mirroring() == 0) {
        QLOG_DEBUG() << mAddress << " is disconnected by user cutoff";
        endSeries();
        emit stoppedByReceiver();
        return;
    }
    if (quint32(platform::tickMs() - startedTick) >= quint32(LostStreamWaitMs)) {
        QLOG_DEBUG() << "isReconnect is true,reset connect count";
        nextAttempt(true);
        return;
    }
    QTimer::singleShot(LostStreamPollMs, this,
                       [this, generation, startedTick] { watchLostStream(generation, startedTick); });
}

void CastingController::nextAttempt(bool streamLost)
{
    if (mSeriesPerLoss)
        mAttempts = 0;
    if (mAttempts >= mLimit) {
        ++mAttempts;
        emit castFailed(streamLost);
        return;
    }
    ++mAttempts;
    emit attemptDue(mAttempts, mLimit);
}

void CastingController::restartAfterSpacing(int spacingMs)
{
    const quint64 token = ++mRestartToken;
    const quint32 since = quint32(platform::tickMs() - mLastStart);
    if (since > quint32(spacingMs)) {
        emit restartDue();
        return;
    }
    // A timer, never a blocking sleep: the window stays live meanwhile.
    QTimer::singleShot(int(quint32(spacingMs) - since) + 1, this, [this, token] {
        if (token == mRestartToken && isReconnecting())
            emit restartDue();
    });
}

void CastingController::endSeries()
{
    ++mRestartToken;
    const bool was = mAttempts > 0;
    mAttempts = 0;
    if (was)
        emit reconnectEnded();
}
