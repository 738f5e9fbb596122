#pragma once
#include <QObject>
#include <QPointer>

#include <functional>

class CastingController;
class ConnectionController;
class FileOfferFlow;
class RequestFlow;
class TvMirrorController;
struct SessionTeardown;

// How one receiver session's controllers drive one another, so that their
// owner only shows what they say and forwards the user's clicks:
// - the connection's heartbeat carries the cast's state (the casting controller
//   tells it), and its misses are tolerated while a cast or its restarts run;
// - the request flow answers over the connection's channel, reads the
//   receiver's safe mode, and hears of heartbeat replies without a start request;
// - the receiver's answers to a request, its invitations and their withdrawal
//   reach the request flow; the heartbeat's start command goes to the request
//   flow and, where it says so, to the cast; its stop command stops the cast;
// - an invitation accepted at once is accepted, a prompt's wait that runs out
//   ends its request, a restart that is due restarts;
// - a start that waits for the desktop's consent holds the invitation's answer
//   until the desktop has answered; a withdrawn start closes the desktop's step;
// - the receiver's TV-mirror permission and mirror-control reports go through
//   the request flow to the TV-mirror preview; a take-over ends the cast first;
//   that preview is the request flow's, and takes the receiver's rotation;
// - a session's teardown (the connection's, whoever starts it) stops the cast
//   and its consent step, pauses a download, stops the preview, ends the
//   cast's series, resets the requests and turns the camera off, around the
//   owner's own steps.
// The owner's start of a cast (with its checks and its look) comes in as the
// caster, the user's choice for invitations as the auto-accept reading;
// castConsented, castRefused, castBlocked, castStoppedByReceiver,
// castReplacedByPreview and tvMirrorDisabled are what the owner shows.
class SessionControllers : public QObject
{
    Q_OBJECT
public:
    SessionControllers(ConnectionController *connection, RequestFlow *requests, CastingController *casting,
                       QObject *parent = nullptr);
    ~SessionControllers() override;

    // The owner's start of a cast, for an accepted invitation.
    void setCaster(std::function<void()> start);
    // Whether invitations are accepted at once (the user's choice).
    void setAutoAccept(std::function<bool()> autoAccept) { mAutoAccept = std::move(autoAccept); }
    // The TV mirror the receiver's preview reports drive (null: none), the
    // PC's address a take-over's preview starts with, and whether the owner
    // shows the connected page (a mirror-control report logs when not).
    void setTvMirror(TvMirrorController *tvMirror, std::function<QString()> localIp);
    void setConnectedPageShown(std::function<bool()> shown) { mConnectedPageShown = std::move(shown); }
    // The receiver's file offers, whose download a teardown pauses.
    void setFileOffers(FileOfferFlow *offers);
    // The owner's steps of a teardown, into the connection's: its stopCast
    // runs after the cast and its consent step have stopped, its showDevices
    // after the preview, its resetSession and endPeers before the requests
    // are reset and the camera goes off. The other steps are left out.
    void setTeardownView(const SessionTeardown &view);

    // What the receiver's reports start; the owner's entry point calls them too.
    // The receiver invites this client to cast.
    void invited();
    // The heartbeat asks for the cast: at once, through the invitation page,
    // or not while the TV-mirror preview runs.
    void receiverAsksToCast();
    // The heartbeat asks to stop the cast.
    void receiverAsksToStop();
    // The receiver changed its TV-mirror permission, or its mirror control.
    void tvMirrorPermissionChanged();
    void mirrorControlChanged();

    ConnectionController *connection() const { return mConnection; }
    RequestFlow *requests() const { return mRequests; }
    CastingController *casting() const { return mCasting; }

signals:
    // The desktop agreed to the start that waited: the owner starts the cast
    // again (before the invitation that asked for it is answered).
    void castConsented();
    // The desktop refused it (cancelled: its user closed the dialog).
    void castRefused(bool cancelled);
    // The receiver asked for the cast while the TV-mirror preview runs.
    void castBlocked();
    // The receiver stopped the cast: the owner shows the idle page again.
    void castStoppedByReceiver();
    // The receiver's TV-mirror preview took the cast's place (the cast has
    // ended): the owner shows the idle page again.
    void castReplacedByPreview();
    // The receiver turned the TV mirror off; its preview has stopped.
    void tvMirrorDisabled();

private:
    bool autoAccept() const { return mAutoAccept && mAutoAccept(); }
    bool isCasting() const;
    // The TV mirror while it has a preview window chosen (null: none).
    TvMirrorController *activePreview() const;
    void changePreview(int change);

    std::function<void()> mStart;
    std::function<bool()> mAutoAccept;
    std::function<QString()> mLocalIp;
    std::function<bool()> mConnectedPageShown;
    // Any of them may go before this wiring does.
    QPointer<ConnectionController> mConnection;
    QPointer<RequestFlow> mRequests;
    QPointer<CastingController> mCasting;
    QPointer<TvMirrorController> mTvMirror;
    QPointer<FileOfferFlow> mFileOffers;
};
