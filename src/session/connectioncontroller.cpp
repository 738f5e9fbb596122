/*
 * Runs the link to one receiver from connect to teardown: a heartbeat plus either a messenger or a
 * legacy manager, whose messages become session fields, signals and numbered state codes. Codes
 * from both channels and from the network poll meet in report(), which passes them on or, for the
 * three ending ones, tears the session down first. start() and end() both go through
 * stopWorkers(), so one set of workers is wired up at a time. A command given at program start is
 * kept beside the session until its receiver is connected. sayGoodbye() reads the session's
 * address, so it must be called before the session is cleared.
 */
#include "session/connectioncontroller.h"

#include "connect/connectserverhelper.h"
#include "connect/desktop_connect_manager_old.h"
#include "connect/desktop_heartbeat.h"
#include "connect/messenger.h"
#include "connect/port8121request.h"
#include "platform/osversion/osversion.h"
#include "receiving/media/camerepromonitor.h"
#include "session/cameraflow.h"
#include "shell/common.h"
#include "shell/logging/logtext.h"
#include "shell/logging/peerlograte.h"
#include "shell/logging/qslog.h"
#include "shell/sendersettings.h"

#include <QTcpSocket>
#include <QThread>
#include <QTimer>

namespace {
// The codes of the main window's state machine this controller posts.
enum Code {
    Connecting = 1,
    // ConnectTimeout, Disconnect and NetworkUnusable end the session in report(); the other codes
    // are only passed on.
    ConnectTimeout = 2,
    Connected = 3,
    Disconnect = 4,
    NetworkUnusable = 13,
    NetworkUsable = 14,
    MirrorAuthChanged = 24,
    FullscreenAuthChanged = 26,
    FullscreenChanged = 27,
    ServerNameChanged = 29,
    TvMirrorEnableChanged = 37,
};
// Start commands that run once their receiver is connected (PendingStartCommand).
constexpr int FirstPending = 1;
// Has its own name because pendingCommandFor() puts one more condition on it: extend support.
constexpr int PendingExtendScreen = 3;
// Upper bound of the range test in pendingCommandFor(), where 0 stands for no command. A new
// command numbered 7 would be ignored until this is raised.
constexpr int LastPending = 6;
} // namespace

// parts is used without a null check and must outlive this object, since the destructor still
// revokes the allowed peer through it. helper may be null; a connect by command then does nothing.
ConnectionController::ConnectionController(ConnectionParts *parts, ConnectServerHelper *helper, QObject *parent)
    : QObject(parent), mParts(parts), mHelper(helper), mCamera(new CameraFlow(this, this))
{
}

ConnectionController::~ConnectionController()
{
    stopNetworkWatch();
    stopWorkers();
    endCameraLink();
    allowOnly(QString());
    // The goodbye thread runs a method of this object and reads its members, so destruction waits
    // for it, four seconds at most.
    waitForGoodbye(4000);
}

void ConnectionController::allowOnly(const QString &ip)
{
    // The old address is revoked before the new one is granted, so at most one peer is admitted
    // through here. An empty ip only revokes.
    if (!mAllowedPeer.isEmpty())
        mParts->revokePeer(mAllowedPeer);
    mAllowedPeer = ip;
    if (!mAllowedPeer.isEmpty())
        mParts->allowPeer(mAllowedPeer);
}

void ConnectionController::start(const QString &ip, bool isPro, const QString &name, bool isPreviewV2Version,
                                 const QString &password, bool isWindows, int productType)
{
    // A session left running (a second start's delayed connect after a manual
    // one) would post its reports into this one.
    stopWorkers();
    // The connected receiver may push its screen and camera to this PC.
    allowOnly(ip);
    // A blank session drops the modes and flags of the previous receiver; dealCMD() fills them in
    // again as the new one reports them.
    mSession = ReceiverSession();
    mSession.serverIp = ip;
    mSession.serverName = name;
    mSession.isPro = isPro;
    mSession.isPreviewV2Version = isPreviewV2Version;
    mSession.password = password;
    mSession.isWindows = isWindows;
    mSession.productType = short(productType);
    QLOG_DEBUG() << "VornixClientMain::startConnectDevices" << " isPreviewV2Version:" << isPreviewV2Version
                 << " isWindows" << isWindows;

    mHeartbeat = mParts->createHeartbeat(ip);
    connect(mHeartbeat, &desktop_heartbeat::signalCmdFromAirplay, this, &ConnectionController::heartbeatCommand);
    connect(mHeartbeat, &desktop_heartbeat::answeredWithoutStart, this, &ConnectionController::heartbeatWithoutStart);
    mHeartbeat->start();
    // Listeners receive the raw pointer and must let go of it when stopWorkers() emits null,
    // because the heartbeat is deleted right after that.
    emit heartbeatChanged(mHeartbeat);

    if (isPro) {
        QLOG_DEBUG() << "================is Tessmor Pro servr version";
        // Reported before the messenger exists, so mConnecting is already true when its first
        // message comes and an early failure counts as ConnectTimeout. The legacy manager
        // announces the same step itself, as state 0.
        report(Connecting);
        mMessenger = mParts->createMessenger(ip);
        // signalCmd has three overloads, and each goes to the dealCMD() with the matching value: a
        // text, a number, or the code alone.
        connect(mMessenger, QOverload<short, QString>::of(&Messenger::signalCmd), this,
                [this](short code, const QString &value) { dealCMD(code, value); });
        connect(mMessenger, QOverload<short, short>::of(&Messenger::signalCmd), this,
                QOverload<short, short>::of(&ConnectionController::dealCMD));
        connect(mMessenger, QOverload<short>::of(&Messenger::signalCmd), this,
                QOverload<short>::of(&ConnectionController::dealCMD));
    } else {
        QLOG_DEBUG() << "================is old Server version";
        mLegacyManager = mParts->createLegacyManager(ip);
        connect(mLegacyManager, &desktop_connect_manager_old::report_status_signal, this,
                &ConnectionController::legacyState);
        mLegacyManager->start();
    }
    QLOG_DEBUG() << "VornixClientMain::startConnectDevices" << QThread::currentThreadId();
}

void ConnectionController::end()
{
    // The workers go first, so none of them can write into the session that is blanked next.
    stopWorkers();
    mSession = ReceiverSession();
}

void ConnectionController::disconnectSession(const SessionTeardown &steps)
{
    // Each step is optional and an empty one is skipped, which lets report() run the teardown
    // without passing any.
    const auto run = [](const std::function<void()> &step) {
        if (step)
            step();
    };
    run(steps.stopCast);
    // The download's state goes out over the channel, so before it closes.
    run(steps.pauseDownload);
    run(steps.stopPreview);
    run(steps.showDevices);
    run(steps.endCastSeries);
    // Clears the session, so the steps above can still read the receiver's address and modes,
    // while resetSession and endPeers run with them gone.
    end();
    run(steps.resetSession);
    resetStartCommand();
    run(steps.endPeers);
    endCameraLink();
    allowOnly(QString());
}

// ---------------------------------------------------------------- camera link

bool ConnectionController::cameraOffered() const
{
    const platform::OsVersion v = mParts->compatibilityVersion();
    QLOG_DEBUG() << "isWin8Up" << " osver.dwMajorVersion " << v.major << "osver.dwMinorVersion" << v.minor;
    // An exact match: 6.2 gives true, while 6.1, 6.3 and 10.0 give false.
    return v.major == 6 && v.minor == 2;
}

bool ConnectionController::startCameraLink()
{
    if (!cameraOffered())
        return false;
    // Replaces a link that still runs; overwriting the pointer alone would leave the old monitor
    // connected and undeleted. When the camera is not offered, the early return leaves an existing
    // link as it is.
    endCameraLink();
    mCameraLink = mParts->createCameraLink(mSession.serverIp);
    connect(mCameraLink, &CamereProMonitor::report_disconnect_signal, this, &ConnectionController::cameraLinkLost);
    connect(mCameraLink, &CamereProMonitor::report_camera_support_signal, this,
            &ConnectionController::cameraSupportReported);
    mCameraLink->start();
    return true;
}

void ConnectionController::endCameraLink()
{
    if (!mCameraLink)
        return;
    // Disconnected before stop(), so that stopping cannot come back as a lost link.
    disconnect(mCameraLink, nullptr, this, nullptr);
    mCameraLink->stop();
    delete mCameraLink;
    mCameraLink = nullptr;
}

void ConnectionController::switchCamera(bool on)
{
    // Without a link the switch is dropped, not remembered: a later startCameraLink() does not
    // replay it.
    if (mCameraLink)
        mCameraLink->setCameraSwitch(true, on);
}

void ConnectionController::restartCamera(bool on)
{
    if (mCameraLink)
        mCameraLink->setCameraRestart(true, on);
}

ConnectionController::CameraClick ConnectionController::cameraClick(bool cameraRunning) const
{
    // Depends on the value the receiver sends as IsProVersion, not on the isPro flag given to
    // start().
    if (mSession.proVersionValue != 1)
        return CameraNotSupported;
    return cameraRunning ? StopCamera : StartCamera;
}

void ConnectionController::report(int code)
{
    // Any report after the connecting one means the receiver was reached.
    mConnecting = code == Connecting;
    // These three do not reach status: the session is torn down first and sessionClosed follows,
    // so its listeners find the session already blank.
    if (code == ConnectTimeout || code == Disconnect || code == NetworkUnusable) {
        QLOG_DEBUG() << "ConnectionController: the session ends, state:" << code;
        disconnectSession();
        emit sessionClosed(code);
        return;
    }
    emit status(code);
}

// The heartbeat numbers its receiver commands: 34 start casting, 35 stop.
void ConnectionController::heartbeatCommand(int code)
{
    // A command from the receiver proves it was reached, so a later failure counts as Disconnect
    // and not as ConnectTimeout.
    mConnecting = false;
    if (code == 34)
        emit receiverAsksToCast();
    else if (code == 35)
        emit receiverAsksToStop();
}

void ConnectionController::stopWorkers()
{
    // Every worker is optional here, so this can be called in any state. Each one is disconnected
    // before it is stopped, otherwise its last messages could start another teardown through
    // report().
    mConnecting = false;
    if (mMessenger) {
        disconnect(mMessenger, nullptr, this, nullptr);
        mMessenger->dealDisconnect();
        // A message from the messenger can itself lead here, through dealCMD() and report(), so
        // its deletion is left to the event loop.
        mMessenger->deleteLater();
        mMessenger = nullptr;
    }
    if (mLegacyManager) {
        disconnect(mLegacyManager, nullptr, this, nullptr);
        mLegacyManager->stop();
        delete mLegacyManager;
        mLegacyManager = nullptr;
    }
    if (mHeartbeat) {
        // Null is announced while the heartbeat still exists, so that holders drop their pointer
        // before the delete below.
        emit heartbeatChanged(nullptr);
        disconnect(mHeartbeat, nullptr, this, nullptr);
        mHeartbeat->stop();
        delete mHeartbeat;
        mHeartbeat = nullptr;
    }
}

// ---------------------------------------------------------------- goodbye

void ConnectionController::sayGoodbye(QObject *threadParent)
{
    // Only a receiver on the legacy channel is told goodbye, and only while the session still has
    // its address.
    if (mSession.isPro || mSession.serverIp.isEmpty())
        return;
    // Copied because the session may be blanked before the thread gets to read the address.
    mGoodbyeIp = mSession.serverIp;
    auto *thread = new QThread(threadParent);
    // The direct connection makes doSayGoodbye() run in the new thread. An automatic one would
    // queue it to this object's thread, which the socket's waits would then block.
    connect(thread, &QThread::started, this, &ConnectionController::doSayGoodbye, Qt::DirectConnection);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    mGoodbyeThread = thread;
    thread->start();
}

void ConnectionController::doSayGoodbye()
{
    // Runs in its own short thread; the socket lives and dies here.
    const QString ip = mGoodbyeIp;
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(ip, mParts->commandPort());
    // Connecting may take up to three seconds and writing up to three more; if the connection
    // fails, the message is skipped silently.
    if (socket->waitForConnected(3000)) {
        socket->write(Port8121Request::sayByebye(readClientName()));
        socket->flush();
        // No event loop runs during this method, so the bytes have to be waited for before the
        // socket closes.
        socket->waitForBytesWritten(3000);
    }
    socket->close();
    socket.reset();
    // The thread would otherwise stay in its event loop: finished would not come, and
    // waitForGoodbye() would use up its whole limit.
    QThread::currentThread()->quit();
}

bool ConnectionController::waitForGoodbye(int ms)
{
    // True when there is no goodbye to wait for or it ended in time, false when ms ran out first.
    return !mGoodbyeThread || mGoodbyeThread->wait(ulong(ms));
}

// ---------------------------------------------------------------- network watch

void ConnectionController::startNetworkWatch(int intervalMs)
{
    // The timer is made once; a further call only restarts it with the new interval.
    if (!mNetworkTimer) {
        mNetworkTimer = new QTimer(this);
        connect(mNetworkTimer, &QTimer::timeout, this, &ConnectionController::checkNetwork);
    }
    mNetworkTimer->start(intervalMs);
    // Checks at once, so the network state does not stay unknown for the first interval.
    checkNetwork();
}

void ConnectionController::stopNetworkWatch()
{
    // The error count and the last known state are kept, so a restarted watch carries on from
    // them.
    if (mNetworkTimer)
        mNetworkTimer->stop();
}

void ConnectionController::checkNetwork()
{
    const QString name = mParts->networkName();
    mLocalIp = mParts->localIp();
    int kind = NetworkNamed;
    if (name == QLatin1String("Ethernet"))
        kind = NetworkEthernet;
    else if (name == QLatin1String("NULL"))
        kind = NetworkError;
    // A missing address overrides whatever the name said. The reverse does not hold: the name
    // "NULL" with an address shows an error but leaves the network usable.
    if (mLocalIp.isEmpty()) {
        ++mNetworkErrorCount;
        kind = NetworkError;
    } else {
        mNetworkErrorCount = 0;
    }
    QLOG_DEBUG() << "the network error count " << mNetworkErrorCount << " ip " << mLocalIp;
    // The shown line changes at the first poll without an address, but the session survives two:
    // counts 1 and 2 are still usable, and 3 reports NetworkUnusable. A single poll with an
    // address sets the count back to 0.
    const bool usable = mNetworkErrorCount < 3;
    const QString shownName = kind == NetworkNamed ? name : QString();
    // Both signals go out on a change only, so a steady network stays quiet however often it is
    // polled.
    if (kind != mNetworkKind || shownName != mNetworkName) {
        mNetworkKind = kind;
        mNetworkName = shownName;
        emit networkLineChanged(kind, shownName);
    }
    if (usable != mNetworkOk) {
        mNetworkOk = usable;
        report(usable ? NetworkUsable : NetworkUnusable);
    }
}

// ---------------------------------------------------------------- start commands

bool ConnectionController::classifyStartArgument(const QString &arg)
{
    // Command words match in any case. Each call takes one argument, and a later argument of the
    // same kind replaces the earlier one.
    const QString word = arg.toLower();
    if (isIpAddress(arg)) {
        mStartCommand.ipGiven = true;
        mStartCommand.ip = arg;
    } else if (word == QLatin1String("tvmirror")) {
        mStartCommand.pendingCommand = 2;
    } else if (word == QLatin1String("shareextendscreen")) {
        mStartCommand.pendingCommand = PendingExtendScreen;
    } else if (word == QLatin1String("sharescreen")) {
        mStartCommand.pendingCommand = 1;
    } else if (word == QLatin1String("shortcut")) {
        mStartCommand.shortcut = true;
    } else if (word == QLatin1String("shareapp")) {
        QLOG_DEBUG() << "VornixClientMain::dealStartCmd" << " cmd ShareApp";
        mStartCommand.pendingCommand = 4;
    } else if (word == QLatin1String("sharefile")) {
        QLOG_DEBUG() << "VornixClientMain::dealStartCmd" << " cmd share file";
        mStartCommand.pendingCommand = 5;
    } else if (word == QLatin1String("byomactivation")) {
        QLOG_DEBUG() << "VornixClientMain::dealStartCmd" << " cmd byomactivation";
        mStartCommand.pendingCommand = 6;
    } else if (word.startsWith(QLatin1String("pin:"))) {
        // Cut from arg and not from the lower-cased word, so the password keeps its case, and only
        // the first colon separates: "PIN:aB:1" gives "aB:1". An empty password keeps the earlier
        // one, yet the argument still counts as recognised.
        const QString password = arg.mid(arg.indexOf(QLatin1Char(':')) + 1);
        if (!password.isEmpty()) {
            mStartCommand.password = password;
            QLOG_DEBUG() << "get password from cmd::" << "given";
        }
    } else {
        return false;
    }
    return true;
}

void ConnectionController::connectByCommandLater(int delayMs)
{
    // The generation is taken now and compared when the timer fires, so a change in between
    // cancels the connect. The address and the network state are read only at that later moment.
    const quint64 generation = mCommandGeneration;
    QTimer::singleShot(delayMs, this, [this, generation] {
        if (generation == mCommandGeneration && mStartCommand.ipGiven && mNetworkOk && mHelper)
            mHelper->connectByCmd(mStartCommand.ip, mStartCommand.password);
    });
}

int ConnectionController::pendingCommandFor(const QString &ip, bool extendSupported) const
{
    const int command = mStartCommand.pendingCommand;
    // A command is meant for the one receiver named on the command line; for any other address the
    // answer is 0.
    if (command < FirstPending || command > LastPending || ip != mStartCommand.ip)
        return 0;
    if (command == PendingExtendScreen && !extendSupported)
        return 0;
    return command;
}

bool ConnectionController::extendScreenOffered(const QString &clientVersion) const
{
    // A capital T anywhere in the version text rules the extended screen out; the test is
    // case-sensitive.
    if (clientVersion.contains(QLatin1Char('T'))) {
        QLOG_DEBUG() << "str " << clientVersion;
        return false;
    }
    if (mSession.productType == ProductB2B)
        return false;
    return platform::isWindows10Build15063OrLater();
}

bool ConnectionController::sourceChoiceOffered(const QString &clientVersion) const
{
    return extendScreenOffered(clientVersion) && mSession.tvMirrorEnabled && isFullProduct();
}

bool ConnectionController::isFullProduct() const
{
    // Defined by exclusion, so a product type not known here counts as full.
    return mSession.productType != ProductLite && mSession.productType != ProductFeatureV2;
}

ConnectionController::ReceiverControls ConnectionController::receiverControls() const
{
    ReceiverControls shown;
    shown.tools = isFullProduct();
    // The camera is shown only together with the tools, while tvMirror below follows the
    // receiver's own flag for any product type.
    shown.camera = shown.tools && cameraOffered();
    shown.tvMirror = mSession.tvMirrorEnabled;
    return shown;
}

int ConnectionController::takePendingCommand(int command, const QString &ip)
{
    // The connected receiver and the one named at start must both be ip. Clearing the command
    // hands it out once: a second timer armed for it gets 0 and stops.
    if (mStartCommand.pendingCommand != command || mSession.serverIp != ip || mStartCommand.ip != ip)
        return 0;
    mStartCommand.pendingCommand = 0;
    return command;
}

void ConnectionController::armPendingCommand(const QString &ip, bool extendSupported, int delayMs)
{
    const int command = pendingCommandFor(ip, extendSupported);
    if (!command)
        return;
    const quint64 generation = mCommandGeneration;
    QTimer::singleShot(delayMs, this, [this, command, ip, generation] {
        // Checked again after the delay, because the receiver may have gone or the command been
        // taken by then.
        if (generation != mCommandGeneration || !takePendingCommand(command, ip))
            return;
        if (command == 1)
            QLOG_DEBUG() << "cmd start mirror::" << ip;
        else if (command == 2 || command == PendingExtendScreen)
            QLOG_DEBUG() << "cmd start extend mirror::" << ip;
        else
            QLOG_DEBUG() << "cmd start application mirror::" << ip;
        emit pendingCommandDue(command);
    });
}

// ---------------------------------------------------------------- reports

void ConnectionController::legacyState(int state)
{
    // The legacy numbers run in a different order from Code: state 2 becomes Disconnect (4) and
    // state 3 becomes ConnectTimeout (2). Other states are ignored.
    switch (state) {
    case 0:
        report(Connecting);
        break;
    case 1:
        report(Connected);
        break;
    case 2:
        report(Disconnect);
        break;
    case 3:
        report(ConnectTimeout);
        break;
    default:
        break;
    }
}

void ConnectionController::dealCMD(short code)
{
    QLOG_PEER_DEBUG(mSession.serverIp, "JSON channel commands") << "dealCMD:" << code;
    switch (MessengerCmdCode(code)) {
    case MessengerCmdCode::ReplyClientInfo:
        report(Connected);
        break;
    case MessengerCmdCode::HeartbeatMissed:
        // Misses while casting or reconnecting: the channel tolerates five more.
        if (mMissesTolerated && mMissesTolerated()) {
            if (mMessenger)
                mMessenger->addTimeOutCount();
            break;
        }
        Q_FALLTHROUGH();
    case MessengerCmdCode::DisconnectClient:
    case MessengerCmdCode::ConnectFailed:
        // The same message means two things: before the receiver has answered, the connect failed;
        // afterwards, a running session was lost. mConnecting is read here before report()
        // overwrites it.
        report(mConnecting ? ConnectTimeout : Disconnect);
        break;
    case MessengerCmdCode::CancelCastInvite:
        // Cleared by hand, as in the other cases that emit a signal of their own, because they
        // bypass report().
        mConnecting = false;
        emit invitationWithdrawn();
        break;
    default:
        break;
    }
}

void ConnectionController::dealCMD(short code, short value)
{
    QLOG_PEER_DEBUG(mSession.serverIp, "JSON channel commands") << "dealCMD code:" << code << " value::" << value;
    switch (MessengerCmdCode(code)) {
    case MessengerCmdCode::CastMode:
        mSession.castAuthMode = value;
        report(MirrorAuthChanged);
        break;
    case MessengerCmdCode::MirrorMode:
        mSession.tvMirrorAuthMode = value;
        mConnecting = false;
        emit tvMirrorPermissionChanged();
        break;
    case MessengerCmdCode::MultiScreen:
        mSession.multiScreen = value;
        report(FullscreenAuthChanged);
        break;
    case MessengerCmdCode::CastState:
        mSession.castState = value;
        report(FullscreenChanged);
        break;
    case MessengerCmdCode::ReplyCastRequest:
    case MessengerCmdCode::ReplySafeModeCastRequest:
        // 0 is refused, 1 allowed and 2 timed out; any other value is dropped without touching
        // mConnecting.
        if (value < 0 || value > 2)
            break;
        mConnecting = false;
        if (value == 1)
            emit requestAllowed();
        else if (value == 0)
            emit requestRefused();
        else
            emit requestTimedOut();
        break;
    case MessengerCmdCode::Rotation:
        // A repeated value is not signalled, so listeners see only real changes.
        if (value != mSession.rotation) {
            mSession.rotation = value;
            emit rotationChanged(value);
        }
        break;
    case MessengerCmdCode::SupportMirror:
        mSession.tvMirrorEnabled = value > 0;
        report(TvMirrorEnableChanged);
        break;
    case MessengerCmdCode::SafeMode:
        // Stored without a signal, like HardCodeState and IsProVersion below; whoever needs these
        // values has to read them from the session.
        mSession.safeMode = value > 0;
        break;
    case MessengerCmdCode::MirrorControl:
        mSession.mirrorControl = value > 0;
        mConnecting = false;
        emit mirrorControlChanged();
        break;
    case MessengerCmdCode::HardCodeState:
        mSession.hardCodeState = value;
        break;
    case MessengerCmdCode::IsProVersion:
        mSession.proVersionValue = value;
        break;
    default:
        break;
    }
}

void ConnectionController::dealCMD(short code, const QString &value)
{
    QLOG_PEER_DEBUG(mSession.serverIp, "JSON channel commands")
        << "dealCMD code:" << code << " value::" << qUtf8Printable(boundedForLog(value, LoggedPeerTextBytes));
    switch (MessengerCmdCode(code)) {
    case MessengerCmdCode::InviteCast:
        // An invitation counts only when it carries exactly the name the session holds, which
        // DeviceName below may have replaced since start().
        if (value == mSession.serverName) {
            mConnecting = false;
            emit invited();
        }
        else
            QLOG_PEER_DEBUG(mSession.serverIp, "JSON channel commands") << "invite cast name is the server name";
        break;
    case MessengerCmdCode::DeviceName:
        if (value != mSession.serverName) {
            mSession.serverName = value;
            report(ServerNameChanged);
        }
        break;
    case MessengerCmdCode::RequestShareFile:
        // Stored before the signal, so that a listener of fileOffered can already read the address
        // from the session.
        mSession.downloadUrl = value;
        mConnecting = false;
        emit fileOffered();
        break;
    default:
        break;
    }
}
