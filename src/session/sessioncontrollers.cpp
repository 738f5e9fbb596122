/*
 * Wires the connection, the request flow, casting and the TV mirror together, so that none of them
 * has to know the others. Reports of the receiver arrive as signals of the connection; the request
 * flow decides what they mean, and its verdict is carried out here on the cast or the preview,
 * with signals telling the window. In the other direction the request flow reads the channel, the
 * safe mode and the preview through getters, at the moment it needs them. Ending a session runs
 * through a set of steps that joins the window's part with the controllers'.
 */
#include "session/sessioncontrollers.h"

#include "connect/desktop_heartbeat.h"
#include "session/castingcontroller.h"
#include "session/cameraflow.h"
#include "session/connectioncontroller.h"
#include "session/fileofferflow.h"
#include "session/requestflow.h"
#include "session/tvmirrorcontroller.h"
#include "shell/logging/qslog.h"
#include "shell/prompttimer.h"

SessionControllers::SessionControllers(ConnectionController *connection, RequestFlow *requests,
                                       CastingController *casting, QObject *parent)
    : QObject(parent), mConnection(connection), mRequests(requests), mCasting(casting)
{
    // The signal below only tells of later changes, so the heartbeat that exists now is handed
    // over directly.
    casting->setHeartbeat(connection->heartbeat());
    connect(connection, &ConnectionController::heartbeatChanged, casting, &CastingController::setHeartbeat);
    connection->setMissesTolerated([casting] { return casting->isCasting() || casting->isReconnecting(); });
    connect(casting, &CastingController::restartDue, casting, &CastingController::restart);

    // Asked anew for each message, so an answer goes out over the messenger the connection has at
    // that moment; null sends nothing.
    requests->setChannel([connection] { return connection->messenger(); });
    requests->setSafeMode([connection] { return connection->session().safeMode; });
    connect(connection, &ConnectionController::heartbeatWithoutStart, requests, &RequestFlow::receiverStartLapsed);
    connect(connection, &ConnectionController::requestAllowed, requests, &RequestFlow::allowed);
    connect(connection, &ConnectionController::requestRefused, requests, &RequestFlow::refused);
    connect(connection, &ConnectionController::requestTimedOut, requests, &RequestFlow::timedOut);
    connect(connection, &ConnectionController::invited, this, &SessionControllers::invited);
    connect(connection, &ConnectionController::invitationWithdrawn, requests, &RequestFlow::inviteWithdrawn);
    connect(connection, &ConnectionController::receiverAsksToCast, this, &SessionControllers::receiverAsksToCast);
    connect(connection, &ConnectionController::receiverAsksToStop, this, &SessionControllers::receiverAsksToStop);
    connect(connection, &ConnectionController::tvMirrorPermissionChanged, this,
            &SessionControllers::tvMirrorPermissionChanged);
    connect(connection, &ConnectionController::mirrorControlChanged, this, &SessionControllers::mirrorControlChanged);
    // Automatic acceptance takes the same path as the user's Accept. invited() marks the
    // invitation pending before it emits, so inviteAccepted() finds something to answer.
    connect(requests, &RequestFlow::acceptInvitation, requests, &RequestFlow::inviteAccepted);
    connect(requests->requestTimer(), &PromptTimer::timeout, requests, &RequestFlow::timedOut);
    connect(requests->inviteTimer(), &PromptTimer::timeout, requests, &RequestFlow::inviteTimedOut);

    // The TV mirror's preview, where one is chosen, is the request flow's, and
    // takes the receiver's rotation while it shows.
    requests->setPreview([this] { return activePreview(); });
    connect(connection, &ConnectionController::rotationChanged, this, [this](short degrees) {
        if (TvMirrorController *preview = activePreview(); preview && preview->isPreviewing())
            preview->resetServerRotation(degrees);
    });

    // The request flow has already sent its time-out answer (2) and cleared the waiting flag when
    // this arrives. If ending the consent reports a refusal, desktopAnswered(false) returns at
    // once and the receiver gets no second answer.
    connect(requests, &RequestFlow::invitedStartWithdrawn, casting, &CastingController::endConsent);
    // A consent without an accepted invitation behind it sends nothing to the receiver:
    // desktopAnswered() acts only while an answer waits.
    connect(casting, &CastingController::consentGiven, this, [this] {
        emit castConsented();
        mRequests->desktopAnswered(true);
    });
    connect(casting, &CastingController::consentRefused, this, [this](bool cancelled) {
        emit castRefused(cancelled);
        mRequests->desktopAnswered(false);
    });
}

SessionControllers::~SessionControllers()
{
    // Controllers that outlive this wiring ask nothing of the others any more.
    if (mConnection) {
        // These two functions capture the casting controller and this object, so they are replaced
        // by empty ones before either pointer can go stale.
        mConnection->setMissesTolerated({});
        mConnection->setTeardown({});
        if (mCasting)
            disconnect(mConnection, nullptr, mCasting, nullptr);
        // Qt ends the connections that have this object as receiver; one between two other
        // controllers stays until it is cut.
        if (mRequests)
            disconnect(mConnection, nullptr, mRequests, nullptr);
    }
    if (mRequests)
        mRequests->setPreview([]() -> TvMirrorController * { return nullptr; });
    if (mCasting) {
        mCasting->setHeartbeat(nullptr);
        // Sender and receiver are both the casting controller, so this link would outlive the
        // wiring too.
        disconnect(mCasting, &CastingController::restartDue, mCasting, &CastingController::restart);
    }
}

void SessionControllers::setCaster(std::function<void()> start)
{
    // An accepted invitation's answer waits while the desktop's own screen-cast
    // dialog is open.
    mStart = start;
    mRequests->setCaster([start = std::move(start), casting = mCasting] {
        // The start has to run first: only afterwards can isAskingDesktop() tell whether it left
        // the dialog open. True makes inviteAccepted() hold its answer back, false lets it send 1
        // at once.
        start();
        return casting && casting->isAskingDesktop();
    });
}

bool SessionControllers::isCasting() const { return mCasting && mCasting->isCasting(); }

void SessionControllers::invited()
{
    if (mRequests)
        mRequests->invited(isCasting(), autoAccept());
}

// The receiver's own screen-sharing mode is not asked (it is the one asking);
// the user's choice for invitations is.
void SessionControllers::receiverAsksToCast()
{
    if (!mRequests)
        return;
    // StartNow calls the start directly and not through the caster, because a start request on the
    // heartbeat gets no answer.
    switch (mRequests->receiverAsksToCast(isCasting(), autoAccept())) {
    case RequestFlow::StartNow:
        if (mStart)
            mStart();
        break;
    case RequestFlow::StartBlocked:
        emit castBlocked();
        break;
    case RequestFlow::StartPrompted:
    // The request flow has already shown the page, or there is nothing to do.
    case RequestFlow::StartIgnored:
        break;
    }
}

// Withdraws a start the user has not answered yet, then ends a running cast or an open desktop
// dialog. The signal goes out even when neither existed.
void SessionControllers::receiverAsksToStop()
{
    if (mRequests)
        mRequests->receiverStopAsked();
    if (mCasting)
        mCasting->stopAndEndConsent();
    emit castStoppedByReceiver();
}

void SessionControllers::setFileOffers(FileOfferFlow *offers) { mFileOffers = offers; }

// Joins the window's steps with the controllers' own. A step the window leaves empty is skipped
// while the controllers' part still runs.
void SessionControllers::setTeardownView(const SessionTeardown &view)
{
    const auto run = [](const std::function<void()> &step) {
        if (step)
            step();
    };
    SessionTeardown steps;
    steps.stopCast = [this, run, step = view.stopCast] {
        if (mCasting)
            mCasting->stopAndEndConsent();
        run(step);
    };
    // The download's state goes out over the channel, so before it closes.
    steps.pauseDownload = [this] {
        // Looked up when the step runs, so offers set after this call are paused as well.
        if (mFileOffers)
            mFileOffers->pauseFileDownloadOnDisconnect();
    };
    steps.stopPreview = [this] {
        if (mTvMirror)
            mTvMirror->stopIfPreviewing();
    };
    steps.showDevices = view.showDevices;
    // The series, its waits and its prompt belong to the session that ends.
    steps.endCastSeries = [this] {
        if (mCasting)
            mCasting->end();
    };
    // The window's part still sees the pending request; reset() then clears it, and an answer that
    // comes later grants nothing.
    steps.resetSession = [this, run, step = view.resetSession] {
        run(step);
        if (mRequests)
            mRequests->reset();
    };
    steps.endPeers = [this, run, step = view.endPeers] {
        run(step);
        if (mConnection)
            mConnection->camera()->stop();
    };
    mConnection->setTeardown(std::move(steps));
}

// A controller without a chosen preview counts as none. The request flow then sees no preview, and
// its reports on permission or mirror control come out as Unchanged.
TvMirrorController *SessionControllers::activePreview() const
{
    return mTvMirror && mTvMirror->preview() ? mTvMirror.data() : nullptr;
}

// The address is kept as a function and asked for at each preview change, not stored once.
void SessionControllers::setTvMirror(TvMirrorController *tvMirror, std::function<QString()> localIp)
{
    mTvMirror = tvMirror;
    mLocalIp = std::move(localIp);
}

void SessionControllers::tvMirrorPermissionChanged()
{
    // The mode is read from the session, so it must be stored there before the signal arrives.
    // Mode 0 with a running preview gives StopDisabled, mode 2 gives TouchOff.
    if (mRequests && mConnection)
        changePreview(mRequests->tvMirrorPermissionChanged(mConnection->session()));
}

void SessionControllers::mirrorControlChanged()
{
    // This is only logged; the change is applied whichever page shows.
    if (mConnectedPageShown && !mConnectedPageShown())
        QLOG_DEBUG() << "mirror mode but current not connected page";
    if (mRequests && mConnection)
        changePreview(mRequests->mirrorControlChanged(mConnection->session()));
}

// Takes a RequestFlow::PreviewChange as an int. The cast is ended before the preview is told to
// take over, and the window hears of a disabled mirror only after the change was applied.
void SessionControllers::changePreview(int change)
{
    if (change == RequestFlow::TakeOver) {
        // The preview takes over: the session's input releases what the
        // receiver holds, the desktop's session ends, and a restart series of
        // the cast ends with it.
        if (mCasting) {
            mCasting->stopAndEndConsent();
            // A restart still due would otherwise bring the cast back beside the preview.
            mCasting->end();
        }
        emit castReplacedByPreview();
    }
    if (mTvMirror && mConnection)
        mTvMirror->applyChange(RequestFlow::PreviewChange(change), mConnection->session().serverIp,
                               mLocalIp ? mLocalIp() : QString());
    if (change == RequestFlow::StopDisabled)
        emit tvMirrorDisabled();
}
