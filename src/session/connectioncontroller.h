#pragma once
#include "platform/osversion/osversion.h"
#include "platform/windowhandle.h"
#include "session/receiversession.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class CameraFlow;
class CamereProMonitor;
class ConnectServerHelper;
class Messenger;
class QThread;
class QTimer;
class desktop_connect_manager_old;
class desktop_heartbeat;

// Where the workers of one receiver session come from; the main window's parts
// implement it, tests aim the workers at a simulated receiver.
class ConnectionParts
{
public:
    virtual ~ConnectionParts() = default;
    virtual Messenger *createMessenger(const QString &ip) = 0;
    virtual desktop_heartbeat *createHeartbeat(const QString &ip) = 0;
    virtual desktop_connect_manager_old *createLegacyManager(const QString &ip) = 0;
    // The network watch's two readings ("Ethernet", "NULL" or a Wi-Fi name; the
    // preferred local IPv4 address or empty).
    virtual QString networkName() = 0;
    virtual QString localIp() = 0;
    // The receiver's port 8121, for the goodbye to receivers without the JSON channel.
    virtual quint16 commandPort() const = 0;
    // The receiving service's allowance for a receiver to push its screen and
    // camera here; counted, one revokePeer undoes one allowPeer.
    virtual void allowPeer(const QString &ip) = 0;
    virtual void revokePeer(const QString &ip) = 0;
    // The control link to the receiver's camera service (not started yet).
    virtual CamereProMonitor *createCameraLink(const QString &ip) = 0;
    // What the system's older version query reports to this program.
    virtual platform::OsVersion compatibilityVersion() const = 0;
};

// What ends with a receiver session beside the controller's own workers, as
// the window holds it; each step may be empty.
struct SessionTeardown
{
    std::function<void()> stopCast;      // the cast and its session
    std::function<void()> pauseDownload; // a receiver file on its way: paused, the receiver told
    std::function<void()> stopPreview;   // a running TV-mirror preview
    std::function<void()> showDevices;   // back to the device pages
    std::function<void()> endCastSeries; // the reconnect series, its waits and its prompt
    std::function<void()> resetSession;  // the window's values of the session
    std::function<void()> endPeers;      // what served the receiver: buttons, file socket, board, camera
};

// What a command line, a second start or a desktop shortcut asked for.
struct StartCommand
{
    bool ipGiven = false;
    bool shortcut = false;
    int pendingCommand = 0; // PendingStartCommand
    QString ip;
    QString password;
};

// One receiver session: its values, the heartbeat, the JSON control channel
// or the legacy keep-alive, the network watch and the goodbye; the receiver
// the receiving service takes pushes from (the session's receiver, from its
// start to the end of its teardown) and the link to that receiver's camera
// service (from the connected state to the teardown, where this PC offers the
// camera) with the camera flow it carries (CameraFlow). Every worker of a
// session stops before the next session's start. The reports that only show
// become the codes of the main window's state machine (status()); those that
// decide a request, an invitation or the cast are signals of their own, for
// the other controllers (SessionControllers wires them). The controller has
// no widgets.
//
// Beside it: the start commands of the command line and of a second start,
// with the command that waits for its receiver.
class ConnectionController : public QObject
{
    Q_OBJECT
public:
    // How the network watch names the network (the window turns it into text).
    enum NetworkKind { NetworkEthernet, NetworkError, NetworkNamed };
    // What a click on the camera button means.
    enum CameraClick { CameraNotSupported, StopCamera, StartCamera };
    // Which of the connected page's controls for the receiver's own services
    // show: the TV mirror, file push, annotation, source and shortcut controls
    // (tools), the camera button, and the TV mirror's own row.
    struct ReceiverControls
    {
        bool tools = false;
        bool camera = false;
        bool tvMirror = false;
    };

    ConnectionController(ConnectionParts *parts, ConnectServerHelper *helper, QObject *parent = nullptr);
    ~ConnectionController() override;

    // Whether heartbeat misses are tolerated (casting or reconnecting).
    void setMissesTolerated(std::function<bool()> tolerated) { mMissesTolerated = std::move(tolerated); }

    ReceiverSession &session() { return mSession; }
    const ReceiverSession &session() const { return mSession; }
    Messenger *messenger() const { return mMessenger; }
    desktop_heartbeat *heartbeat() const { return mHeartbeat; }
    desktop_connect_manager_old *legacyManager() const { return mLegacyManager; }

    // The receiver allowed to push here (empty: none).
    QString allowedPeer() const { return mAllowedPeer; }

    // Whether this PC offers the receiver's camera: where the older version
    // query reports 6.2 exactly, as it does on every system from that one on
    // to a program that declares no compatibility.
    bool cameraOffered() const;
    // The camera link to the session's receiver, in place of any earlier one,
    // where the camera is offered (false: none made); its reports come as
    // cameraLinkLost and cameraSupportReported.
    bool startCameraLink();
    CamereProMonitor *cameraLink() const { return mCameraLink; }
    // What the camera button and the link's reports do to the PC's virtual camera.
    CameraFlow *camera() const { return mCamera; }
    // The receiver's camera and microphone on or off, stopped and started
    // again (restart), through the link when there is one.
    void switchCamera(bool on);
    void restartCamera(bool on);
    // A click turns the camera off while it runs (cameraRunning: the PC's
    // virtual camera takes the receiver's stream) and on otherwise; a
    // receiver that is not of the professional edition has no camera to give.
    CameraClick cameraClick(bool cameraRunning) const;

    // Stops whatever runs of the previous session, lets ip push instead of the
    // previous receiver, then starts the heartbeat and the JSON channel (isPro)
    // or the legacy keep-alive.
    void start(const QString &ip, bool isPro, const QString &name, bool isPreviewV2Version, const QString &password,
               bool isWindows, int productType);
    // The same for the receiver the user picked last (chooseReceiverKind).
    void start(const QString &ip, bool isPro, const QString &name, bool isPreviewV2Version, const QString &password,
               bool isWindows)
    {
        start(ip, isPro, name, isPreviewV2Version, password, isWindows, mChosenProductType);
    }
    // The product kind (ReceiverProductType) of the receiver picked to connect
    // to, as discovery or the address dialog reported it; the next start's.
    void chooseReceiverKind(int productType) { mChosenProductType = productType; }
    int chosenReceiverKind() const { return mChosenProductType; }
    // From the connecting report to the connected one or the end: a lost
    // channel then is the connection's time-out, not a disconnect.
    bool isConnecting() const { return mConnecting; }
    // Stops every worker of the session and resets its values.
    void end();
    // The steps of the other controllers and of the view that a teardown runs.
    void setTeardown(SessionTeardown steps) { mTeardown = std::move(steps); }
    // Takes the whole session down in its order: the cast, then what still
    // talks to the receiver over the channel (a download's state), the
    // preview and the pages, the cast's series, the channel, keep-alive and
    // heartbeat, the values and the start command, then what served the
    // receiver (the camera goes off while its link still runs), the camera
    // link, and last the receiver's allowance to push. No worker of it
    // runs when this returns. The connection runs it itself when the channel
    // is lost or the network becomes unusable (sessionClosed follows). It
    // runs a copy of the steps: a step may set new ones.
    void disconnectSession() { disconnectSession(SessionTeardown(mTeardown)); }
    // The same with these steps.
    void disconnectSession(const SessionTeardown &steps);
    // The goodbye to a receiver without the JSON channel, in a short thread of its own.
    void sayGoodbye(QObject *threadParent);
    bool waitForGoodbye(int ms);

    // The network watch (every 3000 ms and once at once).
    void startNetworkWatch(int intervalMs);
    void stopNetworkWatch();
    void checkNetwork();
    bool networkOk() const { return mNetworkOk; }
    QString localIp() const { return mLocalIp; }

    // ---- start commands
    StartCommand &startCommand() { return mStartCommand; }
    void resetStartCommand()
    {
        mStartCommand = StartCommand();
        ++mCommandGeneration;
    }
    bool classifyStartArgument(const QString &arg);
    // Connects to the command's address after delayMs when one was given and
    // the network is usable then, and no disconnect (which every new start
    // command begins with) came between.
    void connectByCommandLater(int delayMs);
    // The pending command for the connected receiver ip, when it may run now
    // (extendSupported: the extended screen can be offered); 0 when none.
    int pendingCommandFor(const QString &ip, bool extendSupported) const;
    // Whether the extended screen can be offered to the session's receiver
    // by this client (its built-in version text): not by a test build (a
    // "T" in the version), not to a business receiver (product type 0), and
    // only on a system that can add the screen.
    bool extendScreenOffered(const QString &clientVersion) const;
    // Whether the idle bar offers a choice of what to cast: where the
    // extended screen is offered, to a receiver with the TV mirror that is
    // neither a lite one nor of the second feature version.
    bool sourceChoiceOffered(const QString &clientVersion) const;
    // A full product is neither a lite receiver nor one of the second feature
    // version (an unknown product counts as full). Its tools show, the camera
    // beside them where this PC offers it; the TV mirror's row shows exactly
    // while the receiver supports the TV mirror.
    bool isFullProduct() const;
    ReceiverControls receiverControls() const;
    // Takes the pending command if it still waits for ip; 0 when not.
    int takePendingCommand(int command, const QString &ip);
    // The receiver ip is connected: its pending command (pendingCommandFor)
    // runs delayMs later (pendingCommandDue) when it still waits for ip then
    // and no disconnect came between.
    void armPendingCommand(const QString &ip, bool extendSupported, int delayMs);

    // The three channel reports and the legacy keep-alive's state.
    void dealCMD(short code);
    void dealCMD(short code, short value);
    void dealCMD(short code, const QString &value);
    void legacyState(int state);

signals:
    // The window's codes for what it shows of the session.
    void status(int code);
    // The session ended on its own and its teardown has run: a time-out while
    // connecting (the window's code 2), a lost channel (4) or a network that
    // became unusable (13); the code says what the window shows of it.
    void sessionClosed(int code);
    // The receiver's answer to a cast or mirror request: allowed, refused, or
    // the receiver's own prompt ran out.
    void requestAllowed();
    void requestRefused();
    void requestTimedOut();
    // The receiver invites this client to cast, or withdraws its invitation.
    void invited();
    void invitationWithdrawn();
    // The receiver changed its TV-mirror permission, or its wish to show its
    // screen here (mirror control); the session holds the new value.
    void tvMirrorPermissionChanged();
    void mirrorControlChanged();
    // The receiver offers a file at the session's download address.
    void fileOffered();
    // The heartbeat's receiver commands: start casting, stop casting.
    void receiverAsksToCast();
    void receiverAsksToStop();
    // A heartbeat reply without the receiver's start request.
    void heartbeatWithoutStart();
    // The session's heartbeat is new (just started) or goes (null).
    void heartbeatChanged(desktop_heartbeat *heartbeat);
    // The receiver's new rotation, for a running preview.
    void rotationChanged(short value);
    void networkLineChanged(int kind, const QString &name);
    // The camera link's reports: it is gone, the receiver has a camera or not.
    void cameraLinkLost();
    void cameraSupportReported(bool support);
    // The start command's action is due now (PendingStartCommand); it is no longer pending.
    void pendingCommandDue(int command);

private:
    void heartbeatCommand(int code);
    // Posts a session code, keeping the connecting state with it.
    void report(int code);
    void stopWorkers();
    void allowOnly(const QString &ip);
    void endCameraLink();
    // The goodbye thread's work: blocks up to 6 s, then ends the event loop of the
    // thread it runs on, so it runs only on the thread sayGoodbye starts.
    void doSayGoodbye();

    ConnectionParts *mParts;
    ConnectServerHelper *mHelper;
    ReceiverSession mSession;
    Messenger *mMessenger = nullptr;
    desktop_heartbeat *mHeartbeat = nullptr;
    desktop_connect_manager_old *mLegacyManager = nullptr;
    QString mAllowedPeer;
    CamereProMonitor *mCameraLink = nullptr;
    CameraFlow *mCamera;
    std::function<bool()> mMissesTolerated;
    SessionTeardown mTeardown;
    int mChosenProductType = ProductUnknown;
    bool mConnecting = false;

    QTimer *mNetworkTimer = nullptr;
    int mNetworkKind = -1;
    QString mNetworkName;
    QString mLocalIp;
    bool mNetworkOk = true;
    int mNetworkErrorCount = 0;

    QString mGoodbyeIp;
    QPointer<QThread> mGoodbyeThread;
    StartCommand mStartCommand;
    // Bumped whenever the start command is cleared: a delayed connect and a
    // pending command's delayed run belong to the start command they were
    // made for.
    quint64 mCommandGeneration = 0;
};
