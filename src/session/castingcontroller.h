#pragma once
#include "platform/windowhandle.h"
#include "session/receiversession.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class MirrorStateManager;
class desktop_heartbeat;
class PortalCastGate;
class desktop_rtsp;

// One cast to one receiver: the session and its stop-notice listener, the
// reports of the current session only, the wait after a lost stream, the
// series of restarts that follows, and the deferred pause. No widgets: the
// owner shows what the signals say (the reconnect prompt, messages).
//
// The series: a restart is due while fewer than attemptLimit() restarts were
// made since the series began; a first frame or a deliberate end closes it.
// The main window begins a new series at every lost stream (ten attempts);
// the local API keeps counting across losses (three attempts).
//
// Consent: every start passes the desktop's consent step first (PortalCastGate:
// a Wayland desktop's portal asks its user once a cast, other desktops let every
// start through at once). A start the desktop must agree to starts nothing; the
// answer comes as consentGiven (the owner starts again, through its own checks)
// or consentRefused.
//
// Discovery: receivers' answers and the device list's refresh would compete
// with the stream, so the owner's discovery is paused exactly while a session
// runs: from a start that made one to its stop, whatever ends it.
class CastingController : public QObject
{
    Q_OBJECT
public:
    // What the connected page offers for the receiver's full screen.
    enum FullScreenOffer { NoFullScreen, OfferFullScreen, OfferRestore };
    // What a click on the full-screen button asks of the receiver.
    enum FullScreenAction { RequestFullScreen, CancelFullScreen };
    // What a click on the pause button or the pause hot key means for the cast.
    enum PauseAction { NoPauseAction, PauseCast, ResumeCast, PauseNotSupported };

    static constexpr int LostStreamWaitMs = 1000;
    static constexpr int LostStreamPollMs = 50;

    using SessionMaker = std::function<desktop_rtsp *(const QString &address, platform::WindowHandle target,
                                                      bool noCursorChannel, bool safeMode)>;
    using ListenerMaker = std::function<MirrorStateManager *(const QString &address)>;
    using DiscoveryPause = std::function<void(bool paused)>;
    using GateMaker = std::function<PortalCastGate *(QObject *parent)>;

    CastingController(int attemptLimit, bool seriesPerLoss, QObject *parent = nullptr);
    ~CastingController() override;

    // Default: a plain desktop_rtsp and a MirrorStateManager on the port table's ports.
    // An empty maker puts the plain session back.
    void setSessionMaker(SessionMaker maker) { mSessionMaker = maker ? std::move(maker) : &plainSession; }
    // The plain session: every caster's own factory ends here unless it builds
    // one with test parts.
    static desktop_rtsp *plainSession(const QString &address, platform::WindowHandle target, bool noCursorChannel,
                                      bool safeMode);
    void setListenerMaker(ListenerMaker maker) { mListenerMaker = std::move(maker); }
    // Makes the desktop's consent step (default, or empty: the portal's own gate;
    // tests stand in for the desktop's answers). A gate made before goes, and a
    // start waiting for it with it.
    void setGateMaker(GateMaker maker);
    // What pauses and resumes the owner's discovery (none: nothing to pause).
    // Called only on a change; an owner going away sets none first.
    void setDiscoveryPause(DiscoveryPause pause) { mDiscoveryPause = std::move(pause); }
    bool isDiscoveryPaused() const { return mDiscoveryPaused; }
    // Whether the owner's connected page shows: a cast's failures and restarts
    // belong to that page, anywhere else they lead nowhere (none: it shows).
    void setConnectedPage(std::function<bool()> shown) { mConnectedPage = std::move(shown); }
    // The owner's own start of a cast for a restart, with all its checks (a
    // running preview, the desktop's portal): it may start nothing.
    void setRestarter(std::function<void()> restart) { mRestarter = std::move(restart); }

    // Starts a session (a new stop-notice listener first) once the desktop has
    // agreed; false when one runs already, the address is empty or the desktop is
    // being asked (isAwaitingConsent). oneWindow: the desktop's window source,
    // whose stream then stands for the target.
    bool start(const QString &address, platform::WindowHandle target, bool noCursorChannel, bool safeMode,
               bool oneWindow = false);
    // Ends the session (blocks until its thread is gone); a wait or a series in
    // progress goes on, so a failure report can lead to a restart. A start
    // waiting for the desktop is withdrawn (its answer starts nothing).
    void stop();
    // A start waits for the desktop's answer.
    bool isAwaitingConsent() const { return mAwaitingConsent; }
    // The desktop's dialog is open (asked, not answered yet).
    bool isAskingDesktop() const;
    // The consented window's stream (the handle that stands for one window), or 0.
    platform::WindowHandle consentedWindow() const;
    // The cast is over or its start withdrawn: the desktop's stream closes, the
    // next start asks again.
    void endConsent();
    // The cast is over: the session stops first (its input releases what the
    // receiver holds), then the desktop's stream closes.
    void stopAndEndConsent()
    {
        stop();
        endConsent();
    }
    // A deliberate end: the session, its stop-notice listener, the wait and the series.
    void end();

    bool isCasting() const { return mSession != nullptr; }
    // The heartbeat that tells the receiver whether this client casts: told now,
    // and at every start and stop of a session from then on (null: none).
    void setHeartbeat(desktop_heartbeat *heartbeat);
    // The full screen is offered while a cast runs to a receiver that is not
    // a lite one and has more than one screen position; its restore while the
    // receiver shows the cast full screen.
    FullScreenOffer fullScreenOffer(const ReceiverSession &session) const;
    // The click cancels the full screen while the receiver shows the cast
    // full screen and asks for it otherwise.
    static FullScreenAction fullScreenClick(const ReceiverSession &session);
    // The pause button: a lite receiver has no pause (the owner says so and
    // puts the button back); otherwise, while a cast runs, its resume when
    // paused or a pause is on its way, else its pause; nothing without a cast.
    PauseAction pauseClick(const ReceiverSession &session) const;
    // The pause hot key: as the button, but only while the casting bar shows
    // (barShown), and nothing at all, not even a word, for a lite receiver.
    PauseAction pauseKey(const ReceiverSession &session, bool barShown) const;
    desktop_rtsp *session() const { return mSession; }
    MirrorStateManager *stateListener() const { return mListener; }
    QString address() const { return mAddress; }

    // The pause reaches the session delayMs later unless a resume or the end of
    // the session withdraws it first.
    void pauseLater(int delayMs);
    void resume();
    // Paused, or a pause on its way.
    bool isPaused() const;

    // A report of the current session as the main window takes it: the first
    // frame (firstFrameSent), or a failure that ends the session (sessionFailed,
    // then the session stops) and, on the connected page, either the fall-back
    // to the whole screen (-261) or handleFailure.
    void handleReport(int code);
    // The restart restartDue announced: on the connected page and with no
    // session running, the owner's start; a start that did not happen reports
    // nothing, so the series ends there. Off the connected page the series ends.
    void restart();

    // A failure report of the session the owner wants handled: 259 begins the
    // wait for the receiver's stop notice, anything else counts within a series.
    void handleFailure(int code);
    bool isReconnecting() const { return mAttempts > 0; }
    int attempts() const { return mAttempts; }
    int attemptLimit() const { return mLimit; }
    // Ends a series (reconnectEnded when one was running).
    void endSeries();
    // The restart of the attempt just due, once spacingMs have passed since the
    // last start (at once when they have): restarts stay apart however fast the
    // failures come. A later call or the end of the series withdraws it.
    void restartAfterSpacing(int spacingMs);

signals:
    // The desktop agreed to the start that waited for it: the owner starts again.
    void consentGiven();
    // The desktop refused the start that waited (cancelled: its user closed the
    // dialog; otherwise it failed or did not answer in time): nothing is cast.
    void consentRefused(bool cancelled);
    // A report of the current session (reports of ended sessions are dropped).
    void reported(int code);
    // The receiver said its user ended the cast within the wait after a loss.
    void stoppedByReceiver();
    // A restart is due; attempt counts from 1 within the series.
    void attemptDue(int attempt, int limit);
    // The restart restartAfterSpacing asked for is due now.
    void restartDue();
    void reconnectEnded();
    // A failure that leads to no restart; streamLost: after a lost stream.
    void castFailed(bool streamLost);
    // handleReport's outcomes: the session's first frame went out; a failure
    // report (the owner shows that the cast ended); the cast window is gone,
    // the source goes back to the whole screen.
    void firstFrameSent();
    void sessionFailed(int code);
    void sourceWindowClosed();

private:
    void watchLostStream(quint64 generation, quint32 startedTick);
    void nextAttempt(bool streamLost);
    void pauseDiscovery(bool paused);
    bool connectedPageShown() const { return !mConnectedPage || mConnectedPage(); }
    bool admit(bool oneWindow);
    void consentAnswered(bool given, bool cancelled);

    const int mLimit;
    const bool mSeriesPerLoss;
    SessionMaker mSessionMaker;
    ListenerMaker mListenerMaker;
    GateMaker mGateMaker;
    PortalCastGate *mGate = nullptr;
    bool mAwaitingConsent = false;
    DiscoveryPause mDiscoveryPause;
    bool mDiscoveryPaused = false;
    std::function<bool()> mConnectedPage;
    std::function<void()> mRestarter;
    desktop_rtsp *mSession = nullptr;
    MirrorStateManager *mListener = nullptr;
    QPointer<desktop_heartbeat> mHeartbeat;
    QString mAddress;
    int mAttempts = 0;
    // Bumped at every start, stop and deliberate end: a report, a wait or a
    // pause belongs to the moment it was made for.
    quint64 mGeneration = 0;
    quint64 mPauseToken = 0;
    quint64 mRestartToken = 0;
    quint32 mLastStart = 0;
};
