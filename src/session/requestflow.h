#pragma once
#include "session/receiversession.h"

#include <QObject>

#include <functional>

class Messenger;
class PromptTimer;

// What the request flow shows; the main window implements it with its prompts.
class RequestPrompts
{
public:
    virtual ~RequestPrompts() = default;
    // The waiting page of a request of this type (0 cast, 1 TV mirror, 2 full screen, 3 file).
    virtual void showWaiting(int type) = 0;
    virtual bool isWaitingShown() const = 0;
    virtual void closeWaiting(bool allowed) = 0;
    // "Request is refused!" or "Request timeout!".
    virtual void showRequestEnd(bool timedOut) = 0;
    virtual void showInvitation() = 0;
    virtual bool isInvitationShown() const = 0;
    virtual void closeInvitation(bool accepted) = 0;
};

// The receiver's permission requests and invitations of one session, with the
// TV-mirror preview they meet: one arming point for every request, the 11 s
// and 10 s waits, and the answers to the receiver. An answer that comes after
// the request ended (Cancel, the time-out, a disconnect) starts nothing: the
// user already saw the request end.
//
// The invitation page asks for two things: the receiver's invitation (answered
// on the control channel) and the receiver's start request on the heartbeat
// (never answered; with "Notify me" it waits for the user like an invitation).
// Both share the one page and its 10 s; Accept casts once.
class RequestFlow : public QObject
{
    Q_OBJECT
public:
    static constexpr int RequestWaitMs = 11000;
    static constexpr int InviteWaitMs = 10000;

    enum Type { Cast = 0, TvMirror = 1, FullScreen = 2, File = 3 };
    // What a start may do under the receiver's permission mode.
    enum Admission {
        Go,          // start now
        Asked,       // the request is on its way; its answer decides
        Disabled,    // the receiver has turned the feature off
        NotReported, // the receiver has not said its mode yet
        Nothing,     // a mode this client does not know
        Busy,        // TV mirror: the receiver's screen encoder is occupied
        Showing,     // TV mirror: the preview already runs; bring it forward
    };

    // How a TV-mirror preview admitted with Go starts (the receiver's address
    // and its Windows flag go with it).
    struct PreviewStart
    {
        enum Touch { KeepTouch, TouchOn, TouchOff };
        bool toolbarHidden = false; // a receiver without the JSON channel, product type 0
        Touch touch = KeepTouch;    // set once the preview has started
        bool reconnect = true;      // false: the safe preview of a pending request
        bool quietControl = false;  // the receiver's next mirror-control reports are ignored
    };

    // Whether a cast may start now, whoever starts it (the user, a granted
    // request, the receiver, a restart).
    enum CastStart {
        CastClear,      // nothing stands in the way
        AlreadyCasting, // a cast runs: nothing to start, nothing to say
        PreviewRunning, // the TV-mirror preview holds the receiver's screen: the user stops it first
    };

    // What the receiver's start request on the heartbeat leads to.
    enum ReceiverStart {
        StartIgnored,  // casting, already on the page, or refused lately
        StartBlocked,  // the TV-mirror preview runs: the user stops it first
        StartNow,      // automatic acceptance: cast at once
        StartPrompted, // the invitation page asks the user
    };

    // What a report of the receiver does to the TV-mirror preview.
    enum PreviewChange {
        Unchanged,
        StopDisabled, // stop it and say the receiver turned the feature off
        TouchOn,
        TouchOff,     // touch off, then the preview checks the permission again
        TakeOver,     // the receiver wants its screen here: the preview replaces the cast
        StopQuietly,  // the receiver no longer wants its screen here
    };

    explicit RequestFlow(RequestPrompts *prompts, QObject *parent = nullptr);
    ~RequestFlow() override;

    // The channel answers go through (null: none), the receiver's safe mode and
    // the active preview, read when needed.
    void setChannel(std::function<Messenger *()> channel) { mChannel = std::move(channel); }
    void setSafeMode(std::function<bool()> safeMode) { mSafeMode = std::move(safeMode); }
    // The preview comes as a getter of the window (null while there is none) that
    // offers isPreviewing(), stopPreview() and setTouchEnabled(bool); the flow
    // keeps only those three, so it needs none of the preview's own headers.
    template <class Source>
    void setPreview(Source preview)
    {
        m_preview.exists = [preview] { return preview() != nullptr; };
        m_preview.showing = [preview] {
            auto *p = preview();
            return p && p->isPreviewing();
        };
        m_preview.stop = [preview] {
            if (auto *p = preview())
                p->stopPreview();
        };
        m_preview.allowTouch = [preview] {
            if (auto *p = preview())
                p->setTouchEnabled(true);
        };
    }
    // Starts the cast the invitation page's Accept (or automatic acceptance)
    // asks for; true when the start waits for the desktop's own screen-cast
    // dialog, whose outcome comes through desktopAnswered().
    void setCaster(std::function<bool()> cast) { mCaster = std::move(cast); }

    PromptTimer *requestTimer() const { return mRequestTimer; }
    PromptTimer *inviteTimer() const { return mInviteTimer; }
    int type() const { return mType; }
    bool isPending() const { return mPending; }
    bool hasPreview() const;
    bool previewing() const;
    CastStart castStart(bool casting) const;

    // The gate of a cast, a full-screen change, a file push and the TV mirror:
    // asks the receiver where its mode says so. A TV mirror admitted with Go
    // fills start; in safe mode its request is armed and its preview shows
    // without touch meanwhile.
    Admission admit(int type, const ReceiverSession &session, PreviewStart *start = nullptr);
    // A new TV-mirror mode (code 25) and a new mirror-control wish (code 41).
    PreviewChange tvMirrorPermissionChanged(const ReceiverSession &session) const;
    PreviewChange mirrorControlChanged(const ReceiverSession &session) const;
    // A request of this type is outstanding until its answer, the wait or a reset.
    void arm(int type);
    // Arms, sends the request message and shows the waiting page.
    void begin(int type);
    // The full-screen request of the free mode: the message only, the answer
    // comes as a new full-screen state.
    void sendFullScreenRequest();
    void refused();
    void timedOut();
    void allowed();
    void cancelled();
    // The session ended: a late answer must start nothing, and a page left
    // from it neither casts nor answers.
    void reset();

    // The receiver's invitation; casting: one is under way (no answer is sent).
    void invited(bool casting, bool autoAccept);
    void inviteTimedOut();
    void inviteWithdrawn();
    void inviteAccepted();
    void inviteDenied();
    bool isInvitationPending() const { return mInvitePending; }
    // An accepted invitation's answer waits for the desktop's screen-cast dialog.
    bool isAnswerAwaitingDesktop() const { return mAnswerAwaitsDesktop; }
    // The desktop's dialog closed: the stream is open (ready) or it was
    // cancelled or failed.
    void desktopAnswered(bool ready);

    // The receiver asks on the heartbeat for a cast (code 34).
    ReceiverStart receiverAsksToCast(bool casting, bool autoAccept);
    // The receiver asks to stop (code 35): a start it asked for and the user
    // has not answered yet is withdrawn.
    void receiverStopAsked();
    // A heartbeat reply without the start request: after a Deny or the page's
    // time-out the receiver may ask again.
    void receiverStartLapsed();
    bool isReceiverStartRefused() const { return mReceiverStartRefused; }

signals:
    // An allowed request: start what its type asks for (cast, preview, file).
    void granted(int type);
    // An invitation to accept now (automatic acceptance).
    void acceptInvitation();
    // The desktop's dialog was still open when the invitation's 10 s ran out:
    // the start that waits for it is to be withdrawn.
    void invitedStartWithdrawn();

private:
    Admission admitTvMirror(const ReceiverSession &session, PreviewStart *start);
    void endRequest(bool timedOut);
    void closeInvitation();
    // The invitation page, for this session.
    void showInvitation();
    // The page shows and asks for this session (not one left from an ended session).
    bool invitationPageShown() const;
    // The page's question is over: what it asked for is forgotten; a start
    // request of the receiver that the user refused or let lapse is refused
    // until a heartbeat reply without it.
    void endInvitation(bool refused);
    void answerInvitation(int answer);
    Messenger *channel() const { return mChannel ? mChannel() : nullptr; }

    RequestPrompts *mPrompts;
    PromptTimer *mRequestTimer;
    PromptTimer *mInviteTimer;
    std::function<Messenger *()> mChannel;
    std::function<bool()> mSafeMode;
    // The preview window's part in the flow; empty until setPreview.
    struct PreviewOps
    {
        std::function<bool()> exists;
        std::function<bool()> showing;
        std::function<void()> stop;
        std::function<void()> allowTouch;
    };
    PreviewOps m_preview;
    std::function<bool()> mCaster;
    int mType = -1;
    bool mPending = false;
    bool mInvitePending = false;        // a real invitation waits for the page
    bool mReceiverStartPending = false; // the receiver's start request waits for the page
    bool mReceiverStartRefused = false;
    bool mAnswerAwaitsDesktop = false;
    bool mPageOfThisSession = false; // the page was shown since the last reset
};
