#pragma once
#include <QObject>
#include <QPointer>

#include <functional>

class CastingController;
class ConnectionController;
class RequestFlow;

// How one receiver session's controllers drive one another, so that their
// owner only shows what they say and forwards the user's clicks:
// - the connection's heartbeat carries the cast's state (the casting controller
//   tells it), and its misses are tolerated while a cast or its restarts run;
// - the request flow answers over the connection's channel, reads the
//   receiver's safe mode, and hears of heartbeat replies without a start request;
// - an invitation accepted at once is accepted, a prompt's wait that runs out
//   ends its request, a restart that is due restarts;
// - a start that waits for the desktop's consent holds the invitation's answer
//   until the desktop has answered; a withdrawn start closes the desktop's step.
// The owner's start of a cast (with its checks and its look) comes in as the
// caster; castConsented and castRefused are what the owner shows.
class SessionControllers : public QObject
{
    Q_OBJECT
public:
    SessionControllers(ConnectionController *connection, RequestFlow *requests, CastingController *casting,
                       QObject *parent = nullptr);
    ~SessionControllers() override;

    // The owner's start of a cast, for an accepted invitation.
    void setCaster(std::function<void()> start);

    ConnectionController *connection() const { return mConnection; }
    RequestFlow *requests() const { return mRequests; }
    CastingController *casting() const { return mCasting; }

signals:
    // The desktop agreed to the start that waited: the owner starts the cast
    // again (before the invitation that asked for it is answered).
    void castConsented();
    // The desktop refused it (cancelled: its user closed the dialog).
    void castRefused(bool cancelled);

private:
    // Any of them may go before this wiring does.
    QPointer<ConnectionController> mConnection;
    QPointer<RequestFlow> mRequests;
    QPointer<CastingController> mCasting;
};
