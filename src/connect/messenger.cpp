/*
 * Runs the JSON conversation with one receiver over a SocketOwner: outgoing objects are sent as
 * single lines, and incoming lines become report() calls. Each socket connect sends the client
 * info; the first replyClientInfo settles the connect timeout and starts the heartbeat, and too
 * many unanswered beats report HeartbeatMissed. Received text is handled on the thread that emits
 * receCmd while the timers belong to the GUI thread, so the state they share is atomic and the
 * device name has a mutex.
 */
#include "connect/messenger.h"

#include "connect/socketowner.h"
#include "shell/jsonvalue.h"
#include "shell/logging/logtext.h"
#include "shell/logging/peerlograte.h"
#include "shell/logging/qslog.h"
#include "shell/sendersettings.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <QThread>

#include <climits>
#include <cmath>

namespace {
constexpr int LoggedItemBytes = 512; // of one received line
const int kVersionCode = 470;
const char *const kVersionName = "7.6.415";
const int kMissLimit = 10;
const int kMissLimitStep = 5;

// A missing key and a JSON null both count as absent. On success v holds the value for the caller.
bool present(const QJsonObject &o, const char *key, QJsonValue &v)
{
    v = o.value(QLatin1String(key));
    return !v.isUndefined() && !v.isNull();
}

// Takes true/false as well as numbers, where anything but 0 is true; other types give false.
bool readBool(const QJsonValue &v)
{
    if (v.isBool())
        return v.toBool();
    if (v.isDouble())
        return v.toDouble() != 0.0;
    return false;
}

QString readText(const QJsonValue &v)
{
    if (v.isString())
        return v.toString();
    if (v.isDouble() || v.isBool())
        return v.toVariant().toString();
    return QString();
}
} // namespace

Messenger::Messenger(const QString &ip, int port, const MessengerTiming &timing, QObject *parent)
    : QObject(parent)
    , m_timing(timing)
    , m_peer(ip)
{
    // -1 stands for "nothing heard yet", so the first real value differs from it and is reported.
    for (QAtomicInt &v : m_lastValues)
        v.storeRelaxed(-1);

    // The name is read once here, and every socket connect sends this copy; senClientInfor() reads
    // the name afresh.
    m_clientInfoMsg = clientInfo(readClientName());
    m_requestCastMsg.insert("requestCast", 7);
    m_requestFullScreenMsg.insert("requestCast", 8);
    m_requestTvMirrorMsg.insert("requestCast", 9);
    m_stopCastMsg.insert("cancelCast", true);
    m_cancelRequestMsg.insert("cancelCastRequest", "N");
    m_exitFullScreenMsg.insert("exitFullscreen", "N");
    m_inviteAnswerMsg.insert("replayInviteCast", 1);
    m_disconnectMsg.insert("disconnect", "N");
    m_replyInfoMsg.insert("replyInfo", "N");

    m_socketOwner = new SocketOwner(ip, port);
    m_socketOwner->setRetryIntervalMs(m_timing.reconnectIntervalMs);
    // Direct, so write() runs on the thread that sends, which may be the GUI thread or the one
    // handling received text.
    connect(this, &Messenger::send, m_socketOwner, &SocketOwner::write, Qt::DirectConnection);
    connect(m_socketOwner, &SocketOwner::receCmd, this, &Messenger::dealStateMessage, Qt::DirectConnection);
    // Not direct, unlike the two above: the slot starts timers and has to run on this object's
    // thread.
    connect(m_socketOwner, &SocketOwner::socketConnectSignal, this, &Messenger::slotSocketConnect);

    connect(this, &Messenger::signalStartHeartbeat, this, &Messenger::startHeartbeatTimer);
    m_heartbeatTimer.setInterval(m_timing.heartbeatMs);
    connect(&m_heartbeatTimer, &QTimer::timeout, this, &Messenger::sendHeartbeat);
    m_connectTimer.setSingleShot(true);
    connect(&m_connectTimer, &QTimer::timeout, this, &Messenger::connectTimeout);
    // Counts from construction, so the time spent connecting the socket is included.
    m_connectTimer.start(m_timing.connectTimeoutMs);
    // Last, so that everything the worker may reach is wired up.
    m_socketOwner->start();
    QLOG_DEBUG() << "Messenger::Messenger";
}

Messenger::~Messenger()
{
    QLOG_DEBUG() << "Messenger::~Messenger";
    // Stopped before anything is destroyed, because its signals call straight into this object.
    m_socketOwner->stop();
    delete m_socketOwner;
    m_socketOwner = nullptr;
}

int Messenger::port() const
{
    return m_socketOwner->port();
}

QJsonObject Messenger::clientInfo(const QString &name) const
{
    QJsonObject o;
    o.insert("clientName", name);
    o.insert("clientType", 0);
    o.insert("reportClientInfo", "N");
    o.insert("versionCode", kVersionCode);
    o.insert("versionName", kVersionName);
    return o;
}

QByteArray Messenger::serialize(const QJsonObject &message)
{
    // JSON escapes line breaks inside strings, so the raw ones removed are layout only. The
    // indentation stays: {    "heartbeat": 3}.
    QByteArray bytes = QJsonDocument(message).toJson(QJsonDocument::Indented);
    bytes.replace('\n', QByteArray());
    return bytes;
}

void Messenger::sendMessage(const QJsonObject &message)
{
    emit send(serialize(message));
}

void Messenger::dealStateMessage(QString cmd)
{
    QLOG_PEER_DEBUG(m_peer, "JSON channel reads")
        << "Messenger::dealStateMessage" << " currentThreadId" << QThread::currentThread();
    // One signal may carry several lines. Text ending in a line break yields an empty last piece,
    // which is skipped below.
    const QStringList pieces = cmd.split(QLatin1Char('\n'));
    for (const QString &piece : pieces) {
        // A line may be 64 KiB: the log gets its escaped start.
        QLOG_PEER_DEBUG(m_peer, "JSON channel lines")
            << "dealStateMessage item: " << qUtf8Printable(boundedForLog(piece, LoggedItemBytes));
        if (piece.isEmpty())
            continue;
        QJsonParseError error;
        const QJsonDocument doc = jsonFromNetwork(piece.toUtf8(), &error);
        if (error.error != QJsonParseError::NoError) {
            QLOG_PEER_DEBUG(m_peer, "JSON channel errors") << " dealStateMessage QJsonParseError" << error.errorString();
            // Only the bad line is dropped; the lines after it are still handled.
            continue;
        }
        if (!doc.isObject())
            continue;
        handleObject(doc.object());
    }
}

void Messenger::reportOnChange(LastValue slot, MessengerCmdCode code, short value)
{
    // Storing and comparing in one atomic exchange reports each change once: castMode 1, 1, 2
    // reports 1 and then 2.
    if (short(m_lastValues[slot].fetchAndStoreOrdered(value)) != value)
        report(code, value);
}

// Each key is tested on its own, so one object can cause several reports, in the order of the
// tests below.
void Messenger::handleObject(const QJsonObject &o)
{
    QJsonValue v;
    if (present(o, "replyHeartbeat", v)) {
        // A reply also takes back whatever addTimeOutCount() had added to the limit.
        m_missCount.storeRelease(0);
        m_missLimit.storeRelease(kMissLimit);
    }
    if (present(o, "castMode", v))
        reportOnChange(CastMode, MessengerCmdCode::CastMode, short(jsonToInt(v)));
    if (present(o, "mirrorControl", v)) {
        const short value = short(jsonToInt(v));
        bool skipped = false;
        for (int s = m_mirrorControlSkip.loadAcquire(); s > 0; s = m_mirrorControlSkip.loadAcquire()) {
            // Uses up one skip only if the count is still s; otherwise another thread changed it
            // and the loop reads it again. The count cannot fall below 0.
            if (m_mirrorControlSkip.testAndSetOrdered(s, s - 1)) {
                skipped = true;
                break;
            }
        }
        // A skipped value is not stored. With 1 as the last value and two skips set, incoming 0,
        // 0, 0 reports only the third.
        if (skipped) {
            QLOG_PEER_DEBUG(m_peer, "JSON channel lines") << "skipTVMirrorState --";
        } else {
            QLOG_PEER_DEBUG(m_peer, "JSON channel lines") << "mirrorControl result: " << value;
            if (short(m_lastValues[MirrorControl].fetchAndStoreOrdered(value)) != value) {
                QLOG_PEER_DEBUG(m_peer, "JSON channel lines") << "mirrorControl change result:" << value;
                report(MessengerCmdCode::MirrorControl, value);
            }
        }
    }
    if (present(o, "mirrorMode", v))
        reportOnChange(MirrorMode, MessengerCmdCode::MirrorMode, short(jsonToInt(v)));
    if (present(o, "hardCodeState", v))
        reportOnChange(HardCodeState, MessengerCmdCode::HardCodeState, short(jsonToInt(v)));
    if (present(o, "isProVersion", v))
        reportOnChange(IsProVersion, MessengerCmdCode::IsProVersion, short(jsonToInt(v)));
    if (present(o, "multiScreen", v))
        reportOnChange(MultiScreen, MessengerCmdCode::MultiScreen, short(jsonToInt(v)));
    if (present(o, "castState", v))
        reportOnChange(CastState, MessengerCmdCode::CastState, short(jsonToInt(v)));
    if (present(o, "disconnectClient", v))
        report(MessengerCmdCode::DisconnectClient);
    if (present(o, "supportMirror", v)) {
        // Checked as an int before narrowing, since 65536 would turn into 0 as a short and pass.
        const int value = jsonToInt(v);
        if (value == 0 || value == 1)
            report(MessengerCmdCode::SupportMirror, short(value));
    }
    if (present(o, "safeMode", v))
        report(MessengerCmdCode::SafeMode, short(readBool(v) ? 1 : 0));
    if (present(o, "rotation", v)) {
        const int value = jsonToInt(v);
        // Checked before narrowing for the same reason: 65626 would become 90.
        if (value >= 0 && value <= 360)
            report(MessengerCmdCode::Rotation, short(value));
    }
    if (present(o, "replyCastRequest", v))
        report(MessengerCmdCode::ReplyCastRequest, short(jsonToInt(v)));
    if (present(o, "replySafeModeCastRequest", v))
        report(MessengerCmdCode::ReplySafeModeCastRequest, short(jsonToInt(v)));
    if (present(o, "inviteCast", v))
        report(MessengerCmdCode::InviteCast, readText(v));
    if (present(o, "cancelCastInvite", v))
        report(MessengerCmdCode::CancelCastInvite);
    if (present(o, "reportInfo", v))
        sendReplyInfor();
    if (present(o, "deviceName", v)) {
        const QString name = readText(v);
        bool changed = false;
        {
            QMutexLocker lock(&m_nameMutex);
            if (name != m_lastDeviceName) {
                m_lastDeviceName = name;
                changed = true;
            }
        }
        // Reported after the mutex is released, so that no receiver of the report runs while it is
        // held.
        if (changed)
            report(MessengerCmdCode::DeviceName, name);
    }
    if (present(o, "replyClientInfo", v)) {
        // Only the reply that moves the flag from 0 to 1 starts the heartbeat. Later ones, such as
        // after a reconnect, just end the resends through the flag below.
        if (m_firstReplyHandled.testAndSetOrdered(0, 1)) {
            // The timers belong to the GUI thread: stop and start them there.
            QMetaObject::invokeMethod(&m_connectTimer, "stop", Qt::QueuedConnection);
            report(MessengerCmdCode::ReplyClientInfo);
            // The first beat goes out at once from this thread; the timer adds the next one a full
            // interval later.
            sendHeartbeat();
            emit signalStartHeartbeat();
        }
        m_clientInfoAnswered.storeRelease(1);
    }
    if (present(o, "replyExitFullscreen", v))
        report(MessengerCmdCode::ReplyExitFullscreen);
    if (present(o, "requestShareFile", v))
        report(MessengerCmdCode::RequestShareFile, readText(v));
}

void Messenger::connectTimeout()
{
    // The stop of the timer is queued and may come after it has fired, so the flag decides.
    if (m_firstReplyHandled.loadAcquire())
        return;
    QLOG_DEBUG() << "Messenger::connectTimeout";
    slotConnectFailed();
}

void Messenger::slotConnectFailed()
{
    QLOG_DEBUG() << "Messenger::slotConnectFailed";
    report(MessengerCmdCode::ConnectFailed);
    m_heartbeatTimer.stop();
}

void Messenger::sendHeartbeat()
{
    // The timer keeps running during a pause, but no beat is sent and no miss is counted.
    if (m_paused.loadAcquire())
        return;
    QJsonObject heartbeat;
    heartbeat.insert("heartbeat", m_heartbeatNumber.fetchAndAddOrdered(1));
    sendMessage(heartbeat);
    // Read before this beat is counted. With a limit of 10 and no replies, the twelfth beat reads
    // 11 and is the first to report; further beats report again until a reply clears the count.
    const short misses = short(m_missCount.loadAcquire());
    QLOG_DEBUG() << "Messenger heartbeat:" << misses;
    if (misses > m_missLimit.loadAcquire())
        report(MessengerCmdCode::HeartbeatMissed);
    // The counter is 16 bits wide.
    for (int c = m_missCount.loadAcquire();; c = m_missCount.loadAcquire()) {
        // If a reply resets the count between the load and the swap, the swap fails and the retry
        // counts from 0, so the reset is not lost.
        if (m_missCount.testAndSetOrdered(c, int(short(c + 1))))
            break;
    }
}

void Messenger::startHeartbeatTimer()
{
    // Leaves a running timer alone, as a restart would delay the next beat.
    if (!m_heartbeatTimer.isActive())
        m_heartbeatTimer.start(m_timing.heartbeatMs);
}

void Messenger::sendRequestCast() { sendMessage(m_requestCastMsg); }
void Messenger::sendRequestFullScreenMsg() { sendMessage(m_requestFullScreenMsg); }
void Messenger::sendRequestTVMirrorMsg() { sendMessage(m_requestTvMirrorMsg); }
void Messenger::sendStopCast() { sendMessage(m_stopCastMsg); }
void Messenger::senCancelRequestMsg() { sendMessage(m_cancelRequestMsg); }
void Messenger::sendCancelFullScreenMsg() { sendMessage(m_exitFullScreenMsg); }
void Messenger::sendDisconnect() { sendMessage(m_disconnectMsg); }
void Messenger::sendReplyInfor() { sendMessage(m_replyInfoMsg); }

void Messenger::sendInviteAnswer(int answer)
{
    // Works on a copy, so the prepared message stays without an answer. The callers below pass 1
    // for allow, 0 for deny and 2 for timeout.
    QJsonObject o = m_inviteAnswerMsg;
    o.insert("replyCastInvite", answer);
    sendMessage(o);
}

void Messenger::sendInviteCastAllowMsg() { sendInviteAnswer(1); }
void Messenger::sendInviteCastDenyMsg() { sendInviteAnswer(0); }
void Messenger::sendInviteCastTimeoutMsg() { sendInviteAnswer(2); }

void Messenger::sendReplyShareFile(int sate)
{
    QJsonObject o;
    o.insert("replyShareFile", sate);
    sendMessage(o);
}

void Messenger::sendShareFileState(int sate)
{
    QJsonObject o;
    o.insert("shareFileStatus", sate);
    sendMessage(o);
}

void Messenger::senClientInfor()
{
    sendMessage(clientInfo(readClientName()));
}

void Messenger::dealDisconnect()
{
    // Stops a timer of the GUI thread, so this has to be called there. The SocketOwner object
    // itself stays until the destructor.
    m_heartbeatTimer.stop();
    m_socketOwner->stop();
}

void Messenger::addTimeOutCount()
{
    QLOG_DEBUG() << "Messenger::addTimeOutCount";
    // Calls add up: two of them raise the limit from 10 to 20, until the next replyHeartbeat.
    m_missLimit.fetchAndAddOrdered(kMissLimitStep);
}

void Messenger::pause() { m_paused.storeRelease(1); }
void Messenger::resume() { m_paused.storeRelease(0); }

void Messenger::slotSocketConnect()
{
    // Cleared before sending, so that a quick reply is not wiped out afterwards.
    m_clientInfoAnswered.storeRelease(0);
    QLOG_DEBUG() << "Messenger::slotSocketConnect";
    sendMessage(m_clientInfoMsg);
    // Together with the send above, the info goes out at most three times per connect: at once,
    // after one interval and after two, unless a reply has come. Passing this as context drops the
    // pending calls when the object is destroyed.
    auto resend = [this] {
        if (!m_clientInfoAnswered.loadAcquire())
            sendMessage(m_clientInfoMsg);
    };
    // Precise timers: a coarse one may fire up to 5 % early.
    QTimer::singleShot(m_timing.clientInfoResendMs, Qt::PreciseTimer, this, resend);
    QTimer::singleShot(2 * m_timing.clientInfoResendMs, Qt::PreciseTimer, this, resend);
}

void Messenger::disableMirrorControlSecends()
{
    // Arms the skip only once a mirrorControl value has been stored, so the first one heard is
    // still reported. Calling again sets the count back to 2 instead of adding to it.
    if (m_lastValues[MirrorControl].loadAcquire() != -1)
        m_mirrorControlSkip.storeRelease(2);
}
