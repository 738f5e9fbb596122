/*
 * Turns named commands into work on casting, the control channel, device jobs and the TV preview,
 * and sends answers as reply lines through sendMsg. dispatch() queues a command to the
 * controller's thread, where runCommand() finds its handler. Casts run through startMirror() and
 * stopMirror(), with m_startToken marking a delayed start that has been overtaken. Channel
 * messages reach dealCMD(), become state numbers on signalNotifyStatus, and updateControlState()
 * turns those into replies; commands use the same numbers to ask for channel work. shutdown() ends
 * the cast, heartbeat, channel and discovery.
 */
#include "api/apicontroller.h"

#include "api/apireply.h"
#include "api/connectdevicehelper.h"
#include "api/devicesmanager.h"
#include "connect/desktop_heartbeat.h"
#include "connect/messenger.h"
#include "connect/mirrorstatemanager.h"
#include "platform/desktopcapabilities.h"
#include "platform/net/networkadapters.h"
#include "sender/desktop_rtsp.h"
#include "sender/vmonitor/monitordriver.h"
#include "session/castingcontroller.h"
#include "shell/common.h"
#include "shell/logging/logtext.h"
#include "shell/logging/peerlograte.h"
#include "shell/logging/qslog.h"
#include "shell/sendersettings.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QMutex>
#include <QTimer>

#include <cmath>

// Static and kept apart from the window, so a title or icon set early is applied when the window
// is built. Empty means none was set.
QString ApiController::previewTitleOverride;
QString ApiController::previewIconOverride;

namespace {
// A key whose value is JSON null counts as absent, just like a missing key.
bool has(const QVariantMap &p, const char *key)
{
    const auto it = p.constFind(QLatin1String(key));
    return it != p.constEnd() && it->isValid() && it->userType() != QMetaType::Nullptr;
}
QString text(const QVariantMap &p, const char *key) { return has(p, key) ? p.value(QLatin1String(key)).toString() : QString(); }
// The fallback is used only for an absent key; a value that cannot be read gives 0. So " 42 "
// gives 42, 2.5 gives 3, true gives 1 and "4x" gives 0.
int integer(const QVariantMap &p, const char *key, int absent)
{
    if (!has(p, key))
        return absent;
    const QVariant v = p.value(QLatin1String(key));
    switch (v.userType()) {
    case QMetaType::Bool:
        return v.toBool() ? 1 : 0;
    case QMetaType::Double: {
        const double d = std::round(v.toDouble());
        // Checked before the cast, since converting a double outside the int range is undefined.
        // NaN fails both comparisons and gives 0.
        return d >= INT_MIN && d <= INT_MAX ? int(d) : 0;
    }
    case QMetaType::QString: {
        bool ok = false;
        const int n = v.toString().trimmed().toInt(&ok);
        return ok ? n : 0;
    }
    default:
        return v.canConvert<int>() ? v.toInt() : 0;
    }
}
// Text is true unless it is empty, "0" or "false" in any case, so "no" is true. Other types are
// true when their number is not 0, and a missing key gives false.
bool flag(const QVariantMap &p, const char *key)
{
    const QVariant v = p.value(QLatin1String(key));
    if (v.userType() == QMetaType::Bool)
        return v.toBool();
    if (v.userType() == QMetaType::QString) {
        const QString s = v.toString();
        return !(s.isEmpty() || s == QLatin1String("0") || s.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0);
    }
    return v.toDouble() != 0.0;
}
QJsonObject result(int value) { return QJsonObject{{QStringLiteral("result"), value}}; }
} // namespace

// The lock keeps two threads from creating two controllers. The first caller's thread becomes the
// controller's thread, and queued commands run there, so that thread needs an event loop.
ApiController *ApiController::instance()
{
    static QMutex mutex;
    static ApiController *controller = nullptr;
    QMutexLocker lock(&mutex);
    if (!controller)
        controller = new ApiController;
    return controller;
}

ApiController::ApiController()
{
    gTouchAble = true;
    m_casting = new CastingController(MaxRestarts, false, this);
    connect(m_casting, &CastingController::reported, this, &ApiController::mirroringStatus);
    // Code 3 tells the client that the receiver ended the cast.
    connect(m_casting, &CastingController::stoppedByReceiver, this, [this] { dealShareScreenResult(3); });
    // Reads the address when the attempt is due, so a restart goes to the address of the latest
    // start command.
    connect(m_casting, &CastingController::attemptDue, this, [this] { startMirror(m_castingAddress); });
    connect(m_casting, &CastingController::castFailed, this, &ApiController::castFailed);
    // The desktop's answer to a start that waited for it: the start again, or
    // as for a session that cannot start.
    connect(m_casting, &CastingController::consentGiven, this, [this] { startMirror(m_castingAddress); });
    connect(m_casting, &CastingController::consentRefused, this, [this] { castFailed(false); });
    connect(this, &ApiController::signalStartTVMirror, this, &ApiController::startTVMirror);
    connect(this, &ApiController::signalStopTVMirror, this, &ApiController::stopTVMirror);
    m_jobs = new ConnectDeviceHelper(this);
    // Results are queued, so they are handled from the controller's event loop and not inside the
    // helper's emit. The two overloads differ in whether the reply carries an IP.
    connect(m_jobs, qOverload<int, QString>(&ConnectDeviceHelper::connectResultSignal), this,
            qOverload<int, QString>(&ApiController::dealConnectResult), Qt::QueuedConnection);
    connect(m_jobs, qOverload<int, QString, QString>(&ConnectDeviceHelper::connectResultSignal), this,
            qOverload<int, QString, QString>(&ApiController::dealConnectResult), Qt::QueuedConnection);
    connect(m_jobs, &ConnectDeviceHelper::checkPsResultSignal, this, &ApiController::dealCheckPasswordResult,
            Qt::QueuedConnection);
    connect(m_jobs, &ConnectDeviceHelper::getExtraInfoSignal, this, &ApiController::dealGetExtraInfoResult,
            Qt::QueuedConnection);
    connect(this, &ApiController::signalNotifyStatus, this, &ApiController::updateControlState);
    // An empty name is filled once from the host name, cut to 13 characters: "meeting-room-laptop"
    // becomes "meeting-room-".
    if (readClientName().isEmpty())
        writeClientName(platform::localHostName().left(13));
    m_quit = [] { QCoreApplication::exit(0); };
}

void ApiController::setSettingWriters(const ApiSettingWriters &writers)
{
    m_writers = writers;
    // Virtual audio is switched on as soon as a writer for it is known.
    if (m_writers.virtualAudioEnable)
        m_writers.virtualAudioEnable(1);
}

ApiController::~ApiController() = default;

// Fetched on first use. shutdown() tests m_devices directly, so that ending the program does not
// create a device list merely to stop it.
DevicesManager *ApiController::devices()
{
    if (!m_devices)
        m_devices = DevicesManager::instance();
    return m_devices;
}

void ApiController::dispatch(const QString &command, const QVariantMap &params)
{
    // Command and parameters are captured by value, so the caller's objects may be gone when the
    // handler runs. Being queued, it may be called from another thread, and a handler never runs
    // inside dispatch().
    QMetaObject::invokeMethod(this, [this, command, params] { runCommand(command, params); }, Qt::QueuedConnection);
}

void ApiController::runCommand(const QString &command, const QVariantMap &params)
{
    using Op = void (ApiController::*)(const QVariantMap &, QTcpSocket *);
    static const QHash<QString, Op> ops = {
        {QStringLiteral("startShareScreen"), &ApiController::dealStartShareScreen},
        {QStringLiteral("stopShareScreen"), &ApiController::dealStopShareScreen},
        {QStringLiteral("startTVMirror"), &ApiController::dealStartTVMirror},
        {QStringLiteral("stopTVMirror"), &ApiController::dealStopTVMirror},
        {QStringLiteral("stopRunning"), &ApiController::dealStopRunning},
        {QStringLiteral("getShareScreenState"), &ApiController::dealGetShareScreenState},
        {QStringLiteral("setShareScreenTouchable"), &ApiController::dealSetShareScreenTouchable},
        {QStringLiteral("setTVMirrorTitle"), &ApiController::dealSetTVMirrorTitle},
        {QStringLiteral("setTVMirrorIcon"), &ApiController::dealSetTVMirrorIcon},
        {QStringLiteral("getDeviceList"), &ApiController::dealGetDeviceList},
        {QStringLiteral("connectDevice"), &ApiController::dealConnectDevice},
        {QStringLiteral("disconnectDevice"), &ApiController::dealDisconnectDevice},
        {QStringLiteral("checkPassword"), &ApiController::dealCheckPasswod},
        {QStringLiteral("startControlServer"), &ApiController::dealStartControlServer},
        {QStringLiteral("stopControlServer"), &ApiController::dealStopControlServer},
        {QStringLiteral("controlServerRequestCast"), &ApiController::dealControlServerRequestCast},
        {QStringLiteral("setShareScreenVolume"), &ApiController::dealSetShareScreenVolume},
        {QStringLiteral("pauseShareScreen"), &ApiController::dealPauseShareScreen},
        {QStringLiteral("resumeShareScreen"), &ApiController::dealResumeShareScreen},
        {QStringLiteral("setClientName"), &ApiController::dealSetClientName},
        {QStringLiteral("getClientName"), &ApiController::dealGetClientName},
        {QStringLiteral("controlServerCancelFullScreen"), &ApiController::dealControlServerCancelFullScreen},
        {QStringLiteral("getExtraInfo"), &ApiController::dealGetExtraInfo},
    };
    // An unknown command yields a null member pointer and is dropped without a reply.
    const Op op = ops.value(command);
    if (op)
        (this->*op)(params, nullptr);
}

void ApiController::sendReply(const QJsonObject &reply) { emit sendMsg(apiReplyLine(reply)); }

// ---- casting ----

void ApiController::dealStartShareScreen(const QVariantMap &params, QTcpSocket *)
{
    if (!has(params, "IP")) {
        dealShareScreenResult(0);
        return;
    }
    // Stored first, because the delayed start, restarts and the consent answer all read it later.
    m_castingAddress = text(params, "IP");
    m_casting->endSeries();
    // Marks this command as unanswered; the first success or failure replies and sets it.
    m_startReplied = false;
    // Without the key the earlier touch setting stays in force.
    if (has(params, "touchAble"))
        gTouchAble = flag(params, "touchAble");
    const bool extend = has(params, "extendScreen") && flag(params, "extendScreen");
    // Refused before the running cast is stopped or the setting written.
    if (extend && !isExtendScreenSupported()) {
        dealShareScreenResult(4);
        return;
    }
    if (m_writers.extendScreenEnable)
        m_writers.extendScreenEnable(extend ? 1 : 0);
    if (m_casting->isCasting()) {
        stopMirror();
        // Read after stopMirror(), which may raise the counter itself. If it is 5 here and another
        // start raises it to 6 during the delay, the timer finds a mismatch and does nothing.
        const quint64 token = m_startToken;
        QTimer::singleShot(RestartDelayMs, this, [this, token] {
            if (token == m_startToken) // nothing started or stopped meanwhile
                startMirror(m_castingAddress);
        });
    } else {
        startMirror(m_castingAddress);
    }
}

void ApiController::dealStopShareScreen(const QVariantMap &, QTcpSocket *)
{
    // The reply is 1 even when nothing was being cast.
    stopMirror();
    m_casting->endConsent();
    sendReply(apiReply(QStringLiteral("replyStopShareScreen"), result(1)));
}

void ApiController::dealPauseShareScreen(const QVariantMap &, QTcpSocket *)
{
    desktop_rtsp *session = m_casting->session();
    if (session)
        session->pauseMirror();
    // -1 means there was no session to pause.
    sendReply(apiReply(QStringLiteral("replyPauseShareScreen"), result(session ? 1 : -1)));
}

void ApiController::dealResumeShareScreen(const QVariantMap &, QTcpSocket *)
{
    desktop_rtsp *session = m_casting->session();
    if (session)
        session->resumeMirror();
    sendReply(apiReply(QStringLiteral("replyResumeShareScreen"), result(session ? 1 : -1)));
}

bool ApiController::isExtendScreenSupported()
{
    // X11 takes an extra output at any version; what it needs is the virtual monitor
    // driver. A Wayland desktop's portal never shows a virtual monitor.
    return isMonitorDriverReady() != 0 && platform::desktopCapabilities().extendedScreen;
}

bool ApiController::isVirtualMonitorInstalled() { return isMonitorDriverReady() != 0; }

void ApiController::dealGetShareScreenState(const QVariantMap &, QTcpSocket *)
{
    sendReply(apiReply(QStringLiteral("replyShareScreenState"),
                       QJsonObject{{QStringLiteral("sharing"), m_casting->isCasting()},
                                   {QStringLiteral("touchAble"), gTouchAble.load()},
                                   {QStringLiteral("supportExtendScreen"), isExtendScreenSupported()},
                                   {QStringLiteral("installExtendScreenDrive"), isVirtualMonitorInstalled()},
                                   {QStringLiteral("volume"), readVolumeSetting()}}));
}

void ApiController::dealSetShareScreenTouchable(const QVariantMap &params, QTcpSocket *)
{
    const bool present = has(params, "touchAble");
    if (present)
        gTouchAble = flag(params, "touchAble");
    // 0 means the key was missing and the setting was left alone.
    sendReply(apiReply(QStringLiteral("replySetShareScreenTouchable"), result(present ? 1 : 0)));
}

void ApiController::dealSetShareScreenVolume(const QVariantMap &params, QTcpSocket *)
{
    // An absent volume becomes -1 and fails the range check below; 0 and 100 both pass.
    const int volume = integer(params, "volume", -1);
    QLOG_DEBUG() << "ApiController::dealSetShareScreenVolume" << " value " << volume;
    // Without the writer nothing is stored, so nothing is reported as stored.
    const bool ok = volume >= 0 && volume <= 100 && m_writers.volume;
    if (ok)
        m_writers.volume(volume);
    sendReply(apiReply(QStringLiteral("replyShareScreenVolume"), result(ok ? 1 : 0)));
}

void ApiController::dealStopRunning(const QVariantMap &, QTcpSocket *)
{
    // The cast and a pending consent are ended before the quit function runs. No reply is sent for
    // this command.
    stopMirror();
    m_casting->endConsent();
    if (m_quit)
        m_quit();
}

bool ApiController::isCasting() const { return m_casting->isCasting(); }

// Used for first starts, restarts, receiver requests and the consent answer alike, so it first
// clears what an earlier start left: the cast, then the heartbeat. Raising the token in between
// cancels a delayed start that is still waiting.
void ApiController::startMirror(const QString &address)
{
    m_casting->stop();
    ++m_startToken;
    endHeartbeat();
    // The whole screen, the cursor channel allowed, safe mode off; the desktop
    // agrees first, and its answer comes back here.
    m_casting->start(address, platform::WindowHandle(0), false, false);
    // Until the desktop agrees there is no cast to keep alive, so no heartbeat is made. On consent
    // this whole method runs again and gets past this point.
    if (m_casting->isAwaitingConsent())
        return;
    m_heartbeat = new desktop_heartbeat(address.toLatin1().constData());
    // A request already queued when this heartbeat ended belongs to no receiver any more.
    const quint64 heartbeat = m_heartbeatGeneration;
    // Must stay queued: updateLayoutStatus() can call startMirror(), which deletes the heartbeat,
    // and a direct call would delete the sender in the middle of its own signal.
    connect(
        m_heartbeat, &desktop_heartbeat::signalCmdFromAirplay, this,
        [this, heartbeat](int state) {
            if (heartbeat == m_heartbeatGeneration)
                updateLayoutStatus(state);
        },
        Qt::QueuedConnection);
    m_heartbeat->start();
    // The casting controller tells it the cast's state from now on.
    m_casting->setHeartbeat(m_heartbeat);
}

void ApiController::setPortalGateMaker(PortalGateMaker maker) { m_casting->setGateMaker(std::move(maker)); }

// Leaves the heartbeat running, so the receiver can still ask for a new cast through
// updateLayoutStatus(). Callers that want to be rid of the receiver also call endHeartbeat().
void ApiController::stopMirror()
{
    QLOG_DEBUG() << "ApiController::stopMirror";
    // A start still waiting for the desktop's answer is withdrawn (by the stop).
    if (m_casting->isCasting())
        ++m_startToken;
    m_casting->stop();
}

void ApiController::endHeartbeat()
{
    // Raised so that requests still queued from this heartbeat are ignored: they carry the old
    // number, say 4, while the current one is now 5.
    ++m_heartbeatGeneration;
    // The casting controller must let go of the pointer before the object is deleted.
    m_casting->setHeartbeat(nullptr);
    if (m_heartbeat) {
        m_heartbeat->stop();
        delete m_heartbeat;
        m_heartbeat = nullptr;
    }
}

void ApiController::shutdown()
{
    // The cast goes first, then what could bring it back: the restart series, a pending consent
    // and the heartbeat.
    stopMirror();
    m_casting->end();
    m_casting->endConsent();
    endHeartbeat();
    closeControlChannel();
    // The controller and its device list live as long as the process: their discovery
    // thread ends here, or it would read, log and post on while the process's exit
    // tears down what it uses (the log's file, Qt's own globals).
    if (m_devices)
        m_devices->stopDiscovery();
}

// Codes sent by this class: 0 the start failed or had no IP, 1 casting, 2 the cast was lost or
// failed after an earlier answer, 3 the receiver stopped it, 4 an extended screen is not
// supported.
void ApiController::dealShareScreenResult(int value)
{
    sendReply(apiReply(QStringLiteral("replyStartShareScreen"), result(value)));
}

void ApiController::mirroringStatus(int status)
{
    QLOG_DEBUG() << "ApiController::mirroringStatus" << " status:" << status;
    if (status == MIRROR_STATUS_SUCCESS) {
        QLOG_ERROR() << "the mirror success";
        // A restart reports success again, but the client is told only once per start command.
        if (!m_startReplied) {
            m_startReplied = true;
            dealShareScreenResult(1);
        }
        return;
    }
    // The failed cast is stopped before the controller decides on a restart, so an attempt starts
    // from a stopped state.
    stopMirror();
    // The controller waits for the receiver's stop notice after a lost stream
    // and says when a restart is due (at most MaxRestarts since the last success).
    m_casting->handleFailure(status);
}

// A lost stream gives 2. Other failures depend on what the client has heard: 0 if the start was
// still unanswered, 2 if it had been answered already. A refused consent comes in with false, so a
// first start then gives 0.
void ApiController::castFailed(bool streamLost)
{
    if (streamLost) {
        dealShareScreenResult(2);
        return;
    }
    QLOG_ERROR() << "startMirror error!";
    if (m_startReplied) {
        dealShareScreenResult(2);
    } else {
        m_startReplied = true;
        dealShareScreenResult(0);
    }
}

void ApiController::updateLayoutStatus(int state)
{
    QLOG_DEBUG() << "ApiController::updateLayoutStatus" << " state:" << state;
    // 34 casts again to the last address, 35 stops and reports code 3; other states are ignored.
    if (state == 34) {
        startMirror(m_castingAddress);
    } else if (state == 35) {
        stopMirror();
        dealShareScreenResult(3);
    }
}

// ---- control channel ----

void ApiController::dealStartControlServer(const QVariantMap &params, QTcpSocket *)
{
    const QString ip = text(params, "IP");
    QLOG_DEBUG() << "ApiController::dealStartControlServer" << "ip" << ip;
    if (!ip.isEmpty() && isIpAddress(ip)) {
        // Must be set before the signal, since state 0 opens the channel to this address.
        m_controlAddress = ip;
        emit signalNotifyStatus(0);
    } else {
        // State 6 becomes result 4 in the start reply, without touching an open channel.
        emit signalNotifyStatus(6);
    }
}

void ApiController::dealStopControlServer(const QVariantMap &, QTcpSocket *) { emit signalNotifyStatus(1); }

void ApiController::dealControlServerRequestCast(const QVariantMap &params, QTcpSocket *)
{
    // Only 7 and 8 are accepted: a type of 9 or a missing one falls back to 7. The choice is kept
    // for updateControlState(), which asks for full screen on 8 and for a cast on 7.
    m_requestType = 7;
    const int type = integer(params, "type", 7);
    if (type == 7 || type == 8)
        m_requestType = type;
    emit signalNotifyStatus(7);
}

void ApiController::dealControlServerCancelFullScreen(const QVariantMap &, QTcpSocket *) { emit signalNotifyStatus(8); }

void ApiController::dealDisconnectDevice(const QVariantMap &, QTcpSocket *)
{
    // Unlike a stop, nothing of the receiver's is kept: a delayed or due restart is
    // withdrawn and the heartbeat ends, so no later reply of the receiver casts again.
    ++m_startToken;
    m_casting->end();
    stopMirror();
    m_casting->endConsent();
    endHeartbeat();
    closeControlChannel();
    sendReply(apiReply(QStringLiteral("replyDisconnectDevice"), result(1)));
}

void ApiController::openControlChannel(const QString &address)
{
    // A channel to the previous receiver goes without a goodbye.
    dropControlChannel(false);
    // Set after the drop, which resets m_state and would erase the address.
    m_state.serverAddress = address;
    m_channel = new Messenger(address);
    // The three overloads carry a code with a number, a code with text, or a code alone. They are
    // queued so that a handler that drops the channel does not do so inside the messenger's own
    // signal.
    connect(m_channel, qOverload<short, short>(&Messenger::signalCmd), this,
            qOverload<short, short>(&ApiController::dealCMD), Qt::QueuedConnection);
    connect(m_channel, qOverload<short, QString>(&Messenger::signalCmd), this,
            qOverload<short, QString>(&ApiController::dealCMD), Qt::QueuedConnection);
    connect(m_channel, qOverload<short>(&Messenger::signalCmd), this, qOverload<short>(&ApiController::dealCMD),
            Qt::QueuedConnection);
}

void ApiController::closeControlChannel()
{
    dropControlChannel(true);
}

void ApiController::dropControlChannel(bool sayGoodbye)
{
    if (m_channel) {
        // The goodbye has to go out before the connection is taken down.
        if (sayGoodbye)
            m_channel->sendDisconnect();
        m_channel->dealDisconnect();
        // Deletion waits for the event loop, so a call still running in the messenger can return
        // first.
        m_channel->deleteLater();
        m_channel = nullptr;
    }
    // Done even without a channel, so no value of an earlier receiver remains.
    resetControlState();
}

void ApiController::setSessionFactory(SessionFactory factory)
{
    m_casting->setSessionMaker(std::move(factory));
}

void ApiController::resetControlState() { m_state = ControlServerState(); }

// The number says why the report is sent: 0 after connecting, 1 a new name, 2 a changed screen
// count, 3 a changed full screen mode. The other fields always carry the current values.
void ApiController::replyControlServerState(int state)
{
    sendReply(apiReply(QStringLiteral("replyControlServerState"),
                       QJsonObject{{QStringLiteral("state"), state},
                                   {QStringLiteral("serverName"), m_state.serverName},
                                   {QStringLiteral("maxCastScreen"), m_state.multiScreen},
                                   {QStringLiteral("fullScreenMode"), m_state.castState}}));
}

// States fall into groups: 0 and 1 open and close the channel, 2 to 6 answer a start with 0 to 4,
// 7 and 8 send requests to the receiver, 9 to 12 pass on its answers, and 13 to 15 report changes
// as 1 to 3. Other numbers do nothing.
void ApiController::updateControlState(int state)
{
    QLOG_DEBUG() << "ApiController::updateControlState" << "state:" << state;
    const QString start = QStringLiteral("replyStartControlServer");
    switch (state) {
    case 0: openControlChannel(m_controlAddress); break;
    case 1:
        closeControlChannel();
        sendReply(apiReply(QStringLiteral("replyStopControlServer"), result(1)));
        break;
    case 2: sendReply(apiReply(start, result(0))); break;
    case 3:
        sendReply(apiReply(start, result(1)));
        // Values that the receiver sends within these 200 ms are part of the first state report.
        QTimer::singleShot(200, this, [this] { replyControlServerState(0); });
        break;
    case 4: sendReply(apiReply(start, result(2))); break;
    case 5: sendReply(apiReply(start, result(3))); break;
    case 6: sendReply(apiReply(start, result(4))); break;
    case 7:
        QLOG_DEBUG() << "STATU_CONTROL_REQUEST_CAST type " << m_requestType;
        // Without a channel the client gets -1 at once. Otherwise the reply waits for the
        // receiver's answer, which arrives through dealCMD() as state 10, 11 or 12.
        if (!m_channel)
            sendReply(apiReply(QStringLiteral("replyControlServerRequestCast"), result(-1)));
        else if (m_requestType == 8)
            m_channel->sendRequestFullScreenMsg();
        else
            m_channel->sendRequestCast();
        break;
    case 8:
        // As above: -1 without a channel, and state 9 once the receiver has answered.
        if (m_channel)
            m_channel->sendCancelFullScreenMsg();
        else
            sendReply(apiReply(QStringLiteral("replyControlServerCancelFullScreen"), result(-1)));
        break;
    case 9: sendReply(apiReply(QStringLiteral("replyControlServerCancelFullScreen"), result(1))); break;
    case 10: sendReply(apiReply(QStringLiteral("replyControlServerRequestCast"), result(1))); break;
    case 11: sendReply(apiReply(QStringLiteral("replyControlServerRequestCast"), result(0))); break;
    case 12: sendReply(apiReply(QStringLiteral("replyControlServerRequestCast"), result(2))); break;
    case 13: replyControlServerState(1); break;
    case 14: replyControlServerState(2); break;
    case 15: replyControlServerState(3); break;
    default: break;
    }
}

// Codes without a value concern the connection itself. Following one through: ReplyClientInfo
// gives state 3, which answers the start command with 1 and schedules the first state report.
void ApiController::dealCMD(short code)
{
    QLOG_PEER_DEBUG(m_state.serverAddress, "JSON channel commands") << "dealCMD:" << code;
    switch (MessengerCmdCode(code)) {
    case MessengerCmdCode::ReplyClientInfo: emit signalNotifyStatus(3); break;
    case MessengerCmdCode::DisconnectClient: emit signalNotifyStatus(5); break;
    case MessengerCmdCode::HeartbeatMissed: emit signalNotifyStatus(4); break;
    case MessengerCmdCode::ConnectFailed: emit signalNotifyStatus(2); break;
    case MessengerCmdCode::ReplyExitFullscreen: emit signalNotifyStatus(9); break;
    default: break;
    }
}

void ApiController::dealCMD(short code, short value)
{
    QLOG_PEER_DEBUG(m_state.serverAddress, "JSON channel commands") << "dealCMD code:" << code << " value::" << value;
    switch (MessengerCmdCode(code)) {
    case MessengerCmdCode::CastMode: m_state.castMode = value; break;
    case MessengerCmdCode::MirrorMode: m_state.mirrorMode = value; break;
    case MessengerCmdCode::MultiScreen: {
        // -1 stands for no value yet. The first value is stored quietly, and later ones are
        // reported, even if the number is the same.
        const bool known = m_state.multiScreen != -1;
        m_state.multiScreen = value;
        if (known)
            emit signalNotifyStatus(14);
        break;
    }
    case MessengerCmdCode::CastState: {
        const bool known = m_state.castState != -1;
        m_state.castState = value;
        if (known)
            emit signalNotifyStatus(15);
        break;
    }
    case MessengerCmdCode::ReplyCastRequest:
        // The receiver's 1, 0 or 2 reaches the client as the same number, by way of states 10, 11
        // and 12. Other values send no reply.
        if (value == 1)
            emit signalNotifyStatus(10);
        else if (value == 0)
            emit signalNotifyStatus(11);
        else if (value == 2)
            emit signalNotifyStatus(12);
        break;
    case MessengerCmdCode::Rotation:
        // A repeated rotation is dropped here, so the TV mirror hears of real changes only.
        if (value != m_state.rotation) {
            m_state.rotation = value;
            m_tvMirror.receiverRotated(value);
        }
        break;
    default: break;
    }
}

void ApiController::dealCMD(short code, QString value)
{
    // The text comes from the receiver, so its logged length is bounded; the value itself is
    // stored whole.
    QLOG_PEER_DEBUG(m_state.serverAddress, "JSON channel commands")
        << "dealCMD code:" << code << " value::" << qUtf8Printable(boundedForLog(value, LoggedPeerTextBytes));
    if (MessengerCmdCode(code) == MessengerCmdCode::DeviceName && value != m_state.serverName) {
        // The first name is not reported as a change; a later, different one sends state 13.
        const bool known = !m_state.serverName.isEmpty();
        m_state.serverName = value;
        if (known)
            emit signalNotifyStatus(13);
    }
}

// ---- devices, jobs, TV mirror, name ----

void ApiController::dealGetDeviceList(const QVariantMap &, QTcpSocket *)
{
    int count = 0;
    QJsonArray data;
    devices()->toJson(&count, &data);
    sendReply(apiReply(QStringLiteral("replyGetDeviceList"),
                       QJsonObject{{QStringLiteral("length"), count}, {QStringLiteral("data"), data}}));
}

void ApiController::dealConnectDevice(const QVariantMap &params, QTcpSocket *)
{
    QString target;
    // An IP wins when both keys are present. With neither, the client gets result 0 and an empty
    // name, and no job is started.
    if (has(params, "IP"))
        target = text(params, "IP");
    else if (has(params, "pincode"))
        target = text(params, "pincode");
    else {
        sendReply(apiReply(QStringLiteral("replyConnectDevice"),
                           QJsonObject{{QStringLiteral("result"), 0}, {QStringLiteral("name"), QString()}}));
        return;
    }
    // A target that is not an address may be a pin code, so it is left out of the log.
    if (isIpAddress(target))
        QLOG_DEBUG() << "ApiController::dealConnectDevice" << target;
    else
        QLOG_DEBUG() << "ApiController::dealConnectDevice";
    m_jobs->connectDevice(target);
}

void ApiController::dealConnectResult(int value, QString name)
{
    sendReply(apiReply(QStringLiteral("replyConnectDevice"),
                       QJsonObject{{QStringLiteral("result"), value}, {QStringLiteral("name"), name}}));
}

// Same reply as the two-argument form, with the IP added.
void ApiController::dealConnectResult(int value, QString ip, QString name)
{
    sendReply(apiReply(QStringLiteral("replyConnectDevice"), QJsonObject{{QStringLiteral("result"), value},
                                                                        {QStringLiteral("IP"), ip},
                                                                        {QStringLiteral("name"), name}}));
}

void ApiController::dealCheckPasswod(const QVariantMap &params, QTcpSocket *)
{
    const QString ip = text(params, "IP");
    const QString password = text(params, "password");
    QLOG_DEBUG() << "ApiController::dealCheckPasswod" << "ip" << ip;
    // Missing or malformed input is answered with 0 at once and starts no job. The password is not
    // written to the log line above.
    if (!ip.isEmpty() && !password.isEmpty() && isIpAddress(ip))
        m_jobs->checkPassword(ip, password);
    else
        dealCheckPasswordResult(0);
}

void ApiController::dealCheckPasswordResult(int value)
{
    sendReply(apiReply(QStringLiteral("replyCheckPassword"), result(value)));
}

void ApiController::dealGetExtraInfo(const QVariantMap &params, QTcpSocket *)
{
    const QString ip = text(params, "IP");
    QLOG_DEBUG() << "ApiController::dealGetExtraInfo" << "ip" << ip;
    if (!ip.isEmpty() && isIpAddress(ip))
        m_jobs->getExtraInfo(ip);
    else
        dealGetExtraInfoResult(QString());
}

void ApiController::dealGetExtraInfoResult(QString infor)
{
    // An empty text stands for failure, so malformed input and a job without information give the
    // same reply.
    sendReply(apiReply(QStringLiteral("replyGetExtraInfo"),
                       QJsonObject{{QStringLiteral("result"), infor.isEmpty() ? 0 : 1},
                                   {QStringLiteral("extraInfo"), infor}}));
}

void ApiController::dealStartTVMirror(const QVariantMap &params, QTcpSocket *)
{
    // No path of this command sends a reply; a bad address is only logged.
    if (!has(params, "IP"))
        return;
    const QString ip = text(params, "IP");
    QLOG_DEBUG() << "start TVMirror " << ip;
    if (isIpAddress(ip)) {
        emit signalStartTVMirror(ip);
        QLOG_DEBUG() << "ApiController::dealStartTVMirror" << " over";
    } else {
        QLOG_DEBUG() << "start TVMirror ip is not format !";
    }
}

void ApiController::dealStopTVMirror(const QVariantMap &, QTcpSocket *)
{
    emit signalStopTVMirror();
    QLOG_DEBUG() << "ApiController::dealStopTVMirror" << " over";
}

void ApiController::dealSetTVMirrorTitle(const QVariantMap &params, QTcpSocket *)
{
    QLOG_DEBUG() << "ApiController::dealSetTVMirrorTitle";
    setPreviewText(params, "title", previewTitleOverride, &ITvMirrorPreview::setTitle);
}

void ApiController::dealSetTVMirrorIcon(const QVariantMap &params, QTcpSocket *)
{
    QLOG_DEBUG() << "ApiController::dealSetTVMirrorIcon";
    setPreviewText(params, "icon", previewIconOverride, &ITvMirrorPreview::setIconPath);
}

// Shared by title and icon: the member pointer chooses the setter and kept is the matching static.
// An absent key changes nothing, while an empty text is applied and also clears the kept value.
void ApiController::setPreviewText(const QVariantMap &params, const char *key, QString &kept,
                                   void (ITvMirrorPreview::*apply)(const QString &))
{
    if (!has(params, key))
        return;
    const QString value = text(params, key);
    QLOG_DEBUG() << value;
    if (m_preview)
        (m_preview.get()->*apply)(value);
    kept = value; // for a window built later
}

void ApiController::startTVMirror(QString ip)
{
    QLOG_DEBUG() << "ApiController::startTVMirror" << ip;
    // An earlier preview is stopped first, also when the new address is the same.
    m_tvMirror.stopIfPreviewing();
    if (!m_preview) {
        // A program that supplies no factory has no preview, and the request ends here.
        if (!m_previewFactory) {
            QLOG_ERROR() << "ApiController::startTVMirror" << " no preview window in this program";
            return;
        }
        QLOG_DEBUG() << "ApiController::startTVMirror" << " new preview v2";
        // The window is built once and reused by later previews.
        m_preview.reset(m_previewFactory());
        m_tvMirror.setPreview(m_preview->control());
        // A title or icon set before the window existed applies to it now.
        if (!previewTitleOverride.isEmpty())
            m_preview->setTitle(previewTitleOverride);
        if (!previewIconOverride.isEmpty())
            m_preview->setIconPath(previewIconOverride);
    }
    m_tvMirror.startPreview(ip, QString(), false, false); // Back shown, toolbar shown
}

void ApiController::stopTVMirror()
{
    if (!m_preview) {
        QLOG_DEBUG() << "ApiController::stopTVMirror" << "the preview is not ini";
        return;
    }
    // Stops the preview but keeps the window object for the next start.
    m_tvMirror.stopIfPreviewing();
    QLOG_DEBUG() << "ApiController::stopTVMirror" << " over";
}

void ApiController::dealSetClientName(const QVariantMap &params, QTcpSocket *)
{
    const QString name = text(params, "name");
    // An empty or missing name leaves the stored one alone and gives result 0.
    if (!name.isEmpty())
        writeClientName(name);
    sendReply(apiReply(QStringLiteral("replySetClientName"), result(name.isEmpty() ? 0 : 1)));
}

void ApiController::dealGetClientName(const QVariantMap &, QTcpSocket *)
{
    sendReply(apiReply(QStringLiteral("replyGetClientName"), QJsonObject{{QStringLiteral("name"), readClientName()}}));
}
