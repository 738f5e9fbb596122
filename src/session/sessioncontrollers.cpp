#include "session/sessioncontrollers.h"

#include "connect/desktop_heartbeat.h"
#include "session/castingcontroller.h"
#include "session/connectioncontroller.h"
#include "session/requestflow.h"
#include "shell/prompttimer.h"

SessionControllers::SessionControllers(ConnectionController *connection, RequestFlow *requests,
                                       CastingController *casting, QObject *parent)
    : QObject(parent), mConnection(connection), mRequests(requests), mCasting(casting)
{
    casting->setHeartbeat(connection->heartbeat());
    connect(connection, &ConnectionController::heartbeatChanged, casting, &CastingController::setHeartbeat);
    connection->setMissesTolerated([casting] { return casting->isCasting() || casting->isReconnecting(); });
    connect(casting, &CastingController::restartDue, casting, &CastingController::restart);

    requests->setChannel([connection] { return connection->messenger(); });
    requests->setSafeMode([connection] { return connection->session().safeMode; });
    connect(connection, &ConnectionController::heartbeatWithoutStart, requests, &RequestFlow::receiverStartLapsed);
    connect(requests, &RequestFlow::acceptInvitation, requests, &RequestFlow::inviteAccepted);
    connect(requests->requestTimer(), &PromptTimer::timeout, requests, &RequestFlow::timedOut);
    connect(requests->inviteTimer(), &PromptTimer::timeout, requests, &RequestFlow::inviteTimedOut);

    connect(requests, &RequestFlow::invitedStartWithdrawn, casting, &CastingController::endConsent);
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
        mConnection->setMissesTolerated({});
        if (mCasting)
            disconnect(mConnection, nullptr, mCasting, nullptr);
    }
    if (mCasting) {
        mCasting->setHeartbeat(nullptr);
        disconnect(mCasting, &CastingController::restartDue, mCasting, &CastingController::restart);
    }
}

void SessionControllers::setCaster(std::function<void()> start)
{
    // An accepted invitation's answer waits while the desktop's own screen-cast
    // dialog is open.
    mRequests->setCaster([start = std::move(start), casting = mCasting] {
        start();
        return casting && casting->isAskingDesktop();
    });
}
