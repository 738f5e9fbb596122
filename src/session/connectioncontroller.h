#pragma once
#include "platform/windowhandle.h"
#include "session/receiversession.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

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
// or the legacy keep-alive, the network watch and the goodbye. Every worker of
// a session stops before the next session's start. The reports of the workers
// become the codes of the main window's state machine (status()); the
// controller has no widgets.
//
// Beside it: the start commands of the command line and of a second start,
// with the command that waits for its receiver.
class ConnectionController : public QObject
{
    Q_OBJECT
public:
    // How the network watch names the network (the window turns it into text).
    enum NetworkKind { NetworkEthernet, NetworkError, NetworkNamed };

    ConnectionController(ConnectionParts *parts, ConnectServerHelper *helper, QObject *parent = nullptr);
    ~ConnectionController() override;

    // The window's state the reports depend on: the last code handled (2 or 4
    // on a lost channel) and whether heartbeat misses are tolerated (casting or
    // reconnecting).
    void setLayoutStatus(std::function<int()> status) { mLayoutStatus = std::move(status); }
    void setMissesTolerated(std::function<bool()> tolerated) { mMissesTolerated = std::move(tolerated); }

    ReceiverSession &session() { return mSession; }
    const ReceiverSession &session() const { return mSession; }
    Messenger *messenger() const { return mMessenger; }
    desktop_heartbeat *heartbeat() const { return mHeartbeat; }
    desktop_connect_manager_old *legacyManager() const { return mLegacyManager; }

    // Stops whatever runs of the previous session, then starts the heartbeat
    // and the JSON channel (isPro) or the legacy keep-alive.
    void start(const QString &ip, bool isPro, const QString &name, bool isPreviewV2Version, const QString &password,
               bool isWindows, int productType);
    // Stops every worker of the session and resets its values.
    void end();
    // The goodbye to a receiver without the JSON channel, in a short thread of its own.
    void sayGoodbye(QObject *threadParent);
    void doSayGoodbye();
    bool waitForGoodbye(int ms);

    // The network watch (every 3000 ms and once at once).
    void startNetworkWatch(int intervalMs);
    void stopNetworkWatch();
    void checkNetwork();
    bool networkOk() const { return mNetworkOk; }
    QString localIp() const { return mLocalIp; }

    // ---- start commands
    StartCommand &startCommand() { return mStartCommand; }
    void resetStartCommand() { mStartCommand = StartCommand(); }
    bool classifyStartArgument(const QString &arg);
    // Connects to the command's address after delayMs when one was given and
    // the network is usable then.
    void connectByCommandLater(int delayMs);
    // The pending command for the connected receiver ip, when it may run now
    // (extendSupported: the extended screen can be offered); 0 when none.
    int pendingCommandFor(const QString &ip, bool extendSupported) const;
    // Takes the pending command if it still waits for ip; 0 when not.
    int takePendingCommand(int command, const QString &ip);

    // The three channel reports and the legacy keep-alive's state.
    void dealCMD(short code);
    void dealCMD(short code, short value);
    void dealCMD(short code, const QString &value);
    void legacyState(int state);

signals:
    void status(int code);
    // The heartbeat's receiver commands (34 start, 35 stop casting).
    void heartbeatStatus(int code);
    // The receiver's new rotation, for a running preview.
    void rotationChanged(short value);
    void networkLineChanged(int kind, const QString &name);

private:
    void stopWorkers();

    ConnectionParts *mParts;
    ConnectServerHelper *mHelper;
    ReceiverSession mSession;
    Messenger *mMessenger = nullptr;
    desktop_heartbeat *mHeartbeat = nullptr;
    desktop_connect_manager_old *mLegacyManager = nullptr;
    std::function<int()> mLayoutStatus;
    std::function<bool()> mMissesTolerated;

    QTimer *mNetworkTimer = nullptr;
    int mNetworkKind = -1;
    QString mNetworkName;
    QString mLocalIp;
    bool mNetworkOk = true;
    int mNetworkErrorCount = 0;

    QString mGoodbyeIp;
    QPointer<QThread> mGoodbyeThread;
    StartCommand mStartCommand;
    // Bumped by every start and end: a delayed connect by command belongs to
    // the start command it was made for.
    quint64 mCommandGeneration = 0;
};
