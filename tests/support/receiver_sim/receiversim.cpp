/*
 * Runs the lifetime of a set of simulated network services and is the store through which test
 * code and those services exchange data. Settings, counters and received data sit behind one
 * mutex, so setters and getters work from the caller's thread without waiting for the event loop.
 * The service pointers have no lock: they are created, used and deleted in the simulator's thread,
 * which other threads reach through queued or blocking calls. A start first stops what runs, binds
 * the whole set and publishes the real ports, or tears everything down again if one bind fails.
 * Pushes made while nothing runs are dropped without an error.
 */
#include "receiver_sim/receiversim.h"

#include "receiver_sim/audioreceiver.h"
#include "receiver_sim/commandserver.h"
#include "receiver_sim/cursorreceiver.h"
#include "receiver_sim/discoveryresponder.h"
#include "receiver_sim/framestreamserver.h"
#include "receiver_sim/heartbeatserver.h"
#include "receiver_sim/jsonchannelserver.h"
#include "receiver_sim/logserver.h"
#include "receiver_sim/mdnsannouncement.h"
#include "receiver_sim/mirrorstateserver.h"
#include "receiver_sim/remoteinputserver.h"
#include "receiver_sim/sessionserver.h"

#include <QMutexLocker>
#include <QThread>
#include <QUdpSocket>

namespace receiversim {

ReceiverSim::ReceiverSim(QObject *parent) : QObject(parent), m_recorder(this)
{
    m_mdnsMarker = QByteArrayLiteral(RECEIVER_SIM_MDNS_MARKER);
}

// The services are deleted here, in the body, while the mutex, the settings and the recorder still
// exist. Members are destroyed before the QObject base gets to delete leftover children, so
// leaving the services to that step would let them outlive the data they share.
ReceiverSim::~ReceiverSim()
{
    stopHere();
}

// Runs f at once when already in the simulator's thread, so its effect is visible on return;
// otherwise f is queued and the caller goes on. Callers must therefore capture arguments by value,
// since their references may be gone when the event loop gets to f. A queued call needs a running
// event loop in the simulator's thread.
template <typename F> void ReceiverSim::post(F &&f)
{
    if (QThread::currentThread() == thread())
        f();
    else
        QMetaObject::invokeMethod(this, std::forward<F>(f), Qt::QueuedConnection);
}

// ---- set-up ----

void ReceiverSim::setIdentity(const SimIdentity &identity)
{
    QMutexLocker lock(&m_mutex);
    m_identity = identity;
}

SimIdentity ReceiverSim::identity() const
{
    QMutexLocker lock(&m_mutex);
    return m_identity;
}

void ReceiverSim::setPorts(const SimPorts &ports)
{
    QMutexLocker lock(&m_mutex);
    m_ports = ports;
}

SimPorts ReceiverSim::ports() const
{
    QMutexLocker lock(&m_mutex);
    return m_ports;
}

bool ReceiverSim::start(const QHostAddress &bindAddress)
{
    // A blocking queued call to one's own thread would deadlock, hence the direct call here.
    if (QThread::currentThread() == thread())
        return startHere(bindAddress);
    bool ok = false;
    // Capturing ok and bindAddress by reference is fine only because this call waits until the
    // lambda has finished. It waits for good if the simulator's thread runs no event loop.
    QMetaObject::invokeMethod(this, [&] { ok = startHere(bindAddress); }, Qt::BlockingQueuedConnection);
    return ok;
}

void ReceiverSim::stop()
{
    if (QThread::currentThread() == thread())
        stopHere();
    else
        QMetaObject::invokeMethod(this, [this] { stopHere(); }, Qt::BlockingQueuedConnection);
}

// Must run in the simulator's thread, because the services are created here and belong to the
// creating thread. It works all or nothing: either each service is bound and m_running becomes
// true, or none is left.
bool ReceiverSim::startHere(const QHostAddress &address)
{
    // Makes a second start a restart: the old services give up their ports before new ones try to
    // bind the same numbers, and the old pointers are not leaked.
    stopHere();
    // A copy taken under the lock; a setPorts() during the start changes nothing until the next
    // one.
    const SimPorts p = ports();
    m_command = new CommandServer(this, this);
    m_json = new JsonChannelServer(this, this);
    m_heartbeat = new HeartbeatServer(this, this);
    m_mirrorState = new MirrorStateServer(this, this);
    m_session = new SessionServer(this, this);
    m_frames = new FrameStreamServer(this, this);
    m_remoteInput = new RemoteInputServer(this, this);
    m_discovery = new DiscoveryResponder(this, this);
    m_audio = new AudioReceiver(this, this);
    m_cursor = new CursorReceiver(this, this);
    m_logs = new LogServer(this, this);

    QStringList failed;
    // A failed listen is noted and the loop of binds goes on, so the error names all the ports
    // that are taken and not just the first.
    auto tcp = [&](TcpChannelServer *s, quint16 port) {
        if (!s->listen(address, port))
            failed << QStringLiteral("%1 (%2)").arg(channelName(s->channel())).arg(port);
    };
    tcp(m_command, p.command);
    tcp(m_json, p.json);
    tcp(m_heartbeat, p.heartbeat);
    tcp(m_mirrorState, p.mirrorState);
    tcp(m_session, p.session);
    tcp(m_frames, p.frames);
    tcp(m_remoteInput, p.remoteInput);
    tcp(m_logs, p.logs);
    if (!m_discovery->bind(address, p.discovery))
        failed << QStringLiteral("discovery (%1)").arg(p.discovery);
    if (!m_audio->bind(address, p.audioData))
        failed << QStringLiteral("audio (%1)").arg(p.audioData);
    if (!m_cursor->bind(address, p.cursor))
        failed << QStringLiteral("cursor (%1)").arg(p.cursor);

    if (!failed.isEmpty()) {
        const QString err = QStringLiteral("cannot bind %1 on %2").arg(failed.join(QStringLiteral(", ")),
                                                                       address.toString());
        // stopHere() takes m_mutex itself and the mutex is not recursive, so it has to come before
        // the lock below. m_bound and m_bindAddress are not touched on this path and may still
        // describe an earlier run.
        stopHere();
        QMutexLocker lock(&m_mutex);
        m_lastError = err;
        qWarning("receiver-sim: %s", qPrintable(err));
        return false;
    }
    // Starts from the requested ports and replaces them with what the services report, which
    // matters where port 0 was asked for: the system picks the number, and boundPorts() is where a
    // test learns it.
    SimPorts b = p;
    b.command = m_command->port();
    b.json = m_json->port();
    b.heartbeat = m_heartbeat->port();
    b.mirrorState = m_mirrorState->port();
    b.session = m_session->port();
    b.frames = m_frames->port();
    b.remoteInput = m_remoteInput->port();
    b.discovery = m_discovery->port();
    b.audioData = m_audio->port();
    b.cursor = m_cursor->port();
    b.logs = m_logs->port();
    {
        // One lock for all four values: a thread that sees isRunning() true also finds the address
        // and ports of this run.
        QMutexLocker lock(&m_mutex);
        m_bound = b;
        m_bindAddress = address;
        m_running = true;
        m_lastError.clear();
    }
    return true;
}

// Can be called at any time, also before the first start or twice in a row, as deleting a null
// pointer does nothing. The pointers are nulled because the posted actions and tcpServer() take
// null to mean "not running". The lock comes after the deletes, so a service destructor that needs
// m_mutex cannot deadlock. Address and ports of the last run stay readable.
void ReceiverSim::stopHere()
{
    delete m_command;
    delete m_json;
    delete m_heartbeat;
    delete m_mirrorState;
    delete m_session;
    delete m_frames;
    delete m_remoteInput;
    delete m_discovery;
    delete m_audio;
    delete m_cursor;
    delete m_logs;
    m_command = nullptr;
    m_json = nullptr;
    m_heartbeat = nullptr;
    m_mirrorState = nullptr;
    m_session = nullptr;
    m_frames = nullptr;
    m_remoteInput = nullptr;
    m_discovery = nullptr;
    m_audio = nullptr;
    m_cursor = nullptr;
    m_logs = nullptr;
    QMutexLocker lock(&m_mutex);
    m_running = false;
}

bool ReceiverSim::isRunning() const
{
    QMutexLocker lock(&m_mutex);
    return m_running;
}

QHostAddress ReceiverSim::bindAddress() const
{
    QMutexLocker lock(&m_mutex);
    return m_bindAddress;
}

SimPorts ReceiverSim::boundPorts() const
{
    QMutexLocker lock(&m_mutex);
    return m_bound;
}

QString ReceiverSim::lastError() const
{
    QMutexLocker lock(&m_mutex);
    return m_lastError;
}

// Call this in the simulator's thread only, as the pointers are not guarded by the mutex. The
// result is null for a channel without a TCP server, such as Mdns, and for any channel while
// stopped; callers must check it.
TcpChannelServer *ReceiverSim::tcpServer(Channel c) const
{
    switch (c) {
    case Channel::Command: return m_command;
    case Channel::Json: return m_json;
    case Channel::Heartbeat: return m_heartbeat;
    case Channel::MirrorState: return m_mirrorState;
    case Channel::Session: return m_session;
    case Channel::Frames: return m_frames;
    case Channel::RemoteInput: return m_remoteInput;
    case Channel::Logs: return m_logs;
    default: return nullptr;
    }
}

// ---- faults ----

void ReceiverSim::setFault(Channel channel, Fault fault, int param)
{
    {
        QMutexLocker lock(&m_mutex);
        // Stored even when no server exists, and the lock is released before the server is told:
        // applyFault() may read the fault back through fault(), which locks again.
        m_faults.insert(int(channel), FaultSpec{fault, param});
    }
    // In force when this returns: a test that sets a fault and dials at once must meet it.
    const auto apply = [this, channel] {
        if (TcpChannelServer *s = tcpServer(channel))
            s->applyFault();
    };
    // A thread that is not running would never process the blocking call, so the fault is applied
    // directly in that case too.
    if (QThread::currentThread() == thread() || !thread()->isRunning())
        apply();
    else
        QMetaObject::invokeMethod(this, apply, Qt::BlockingQueuedConnection);
}

// A channel without an entry yields a default-constructed FaultSpec.
FaultSpec ReceiverSim::fault(Channel channel) const
{
    QMutexLocker lock(&m_mutex);
    return m_faults.value(int(channel));
}

// The table is empty on return, but from another thread the servers are told through the event
// loop. Unlike setFault(), this does not wait, so a connection made right afterwards may still
// meet the old fault.
void ReceiverSim::clearFaults()
{
    {
        QMutexLocker lock(&m_mutex);
        m_faults.clear();
    }
    post([this] {
        for (Channel c : {Channel::Command, Channel::Json, Channel::Heartbeat, Channel::MirrorState,
                          Channel::Session, Channel::Frames, Channel::RemoteInput})
            if (TcpChannelServer *s = tcpServer(c))
                s->applyFault();
    });
}

// ---- port 8121 ----

void ReceiverSim::setCommandReply(const QString &command, const QByteArray &reply)
{
    QMutexLocker lock(&m_mutex);
    // An empty reply is stored as an entry of its own, which is not the same as having none;
    // clearCommandReply() is the way back to the default.
    m_commandReplies.insert(command, reply);
}

void ReceiverSim::clearCommandReply(const QString &command)
{
    QMutexLocker lock(&m_mutex);
    m_commandReplies.remove(command);
}

void ReceiverSim::setCommandReplyDelay(const QString &command, int delayMs)
{
    QMutexLocker lock(&m_mutex);
    // Zero and negative delays remove the entry, so the table holds positive values only.
    if (delayMs > 0)
        m_commandReplyDelays.insert(command, delayMs);
    else
        m_commandReplyDelays.remove(command);
}

QList<SimCommand> ReceiverSim::commands() const
{
    QMutexLocker lock(&m_mutex);
    return m_commands;
}

// Matches the name exactly, including case: "openfile" does not find "Openfile".
QList<SimCommand> ReceiverSim::commands(const QString &name) const
{
    QMutexLocker lock(&m_mutex);
    QList<SimCommand> out;
    for (const SimCommand &c : m_commands)
        if (c.name == name)
            out << c;
    return out;
}

// ---- JSON ----

void ReceiverSim::setJsonAutoReply(bool on)
{
    QMutexLocker lock(&m_mutex);
    m_jsonAutoReply = on;
}

void ReceiverSim::setCastRequestAnswer(int answer)
{
    QMutexLocker lock(&m_mutex);
    m_castRequestAnswer = answer;
}

void ReceiverSim::setJsonGreeting(const QList<QJsonObject> &messages)
{
    QMutexLocker lock(&m_mutex);
    m_jsonGreeting = messages;
}

// The message is captured by value and m_json is tested when the action runs, not when it is
// posted, since a stop may come in between.
void ReceiverSim::pushJson(const QJsonObject &message)
{
    post([this, message] {
        if (m_json)
            m_json->push(message);
    });
}

void ReceiverSim::pushJsonLine(const QByteArray &rawLine)
{
    post([this, rawLine] {
        if (m_json)
            m_json->pushRaw(rawLine);
    });
}

QList<QJsonObject> ReceiverSim::jsonReceived() const
{
    QMutexLocker lock(&m_mutex);
    return m_jsonReceived;
}

// ---- heartbeat, mirror state ----

void ReceiverSim::queueHeartbeatCommand(int command)
{
    // For 768 the queued body is {"command":768}. It shares one queue with queueHeartbeatBody(),
    // so mixed calls keep their order.
    queueHeartbeatBody("{\"command\":" + QByteArray::number(command) + "}");
}

void ReceiverSim::queueHeartbeatBody(const QByteArray &body)
{
    QMutexLocker lock(&m_mutex);
    m_heartbeatBodies.enqueue(body);
}

void ReceiverSim::setHeartbeatReplyBody(const QByteArray &body)
{
    QMutexLocker lock(&m_mutex);
    m_heartbeatBody = body;
}

void ReceiverSim::sendStopMirror()
{
    sendMirrorStateText("STOP_MIRROR");
}

void ReceiverSim::sendMirrorStateText(const QByteArray &text)
{
    post([this, text] {
        if (m_mirrorState)
            m_mirrorState->sendText(text);
    });
}

// ---- session ----

void ReceiverSim::setCastingParams(int width, int height, int framerate, int feature)
{
    QMutexLocker lock(&m_mutex);
    m_castWidth = width;
    m_castHeight = height;
    m_castFps = framerate;
    m_castFeature = feature;
}

void ReceiverSim::setOptionsExtra(const QJsonObject &extra)
{
    QMutexLocker lock(&m_mutex);
    m_optionsExtra = extra;
}

void ReceiverSim::requestIdrOnce()
{
    QMutexLocker lock(&m_mutex);
    // A flag and not a count: two calls before the next reply still ask for one IDR.
    m_idrOnce = true;
}

void ReceiverSim::setOptionsReplyBody(const QByteArray &body)
{
    QMutexLocker lock(&m_mutex);
    // The optional now holds a value even if body is empty, which is how an empty reply differs
    // from the default one; only reset() restores the default.
    m_optionsReplyBody = body;
}

void ReceiverSim::clearOptionsReplyBody()
{
    QMutexLocker lock(&m_mutex);
    m_optionsReplyBody.reset();
}

void ReceiverSim::setSessionFaultRequests(const QStringList &methods)
{
    QMutexLocker lock(&m_mutex);
    m_sessionFaultRequests = methods;
}

void ReceiverSim::setAudioSetupPorts(int dataPort, int controlPort, int mousePort)
{
    QMutexLocker lock(&m_mutex);
    m_audioDataPort = dataPort;
    m_audioControlPort = controlPort;
    m_mousePort = mousePort;
}

void ReceiverSim::setVideoSetupReply(const QByteArray &rawBody)
{
    QMutexLocker lock(&m_mutex);
    m_videoSetupReply = rawBody;
}

void ReceiverSim::setAudioSetupReply(const QByteArray &rawBody)
{
    QMutexLocker lock(&m_mutex);
    m_audioSetupReply = rawBody;
}

// ---- frames ----

void ReceiverSim::setSafeFrameDescrambler(std::function<void(QByteArray &)> descrambler)
{
    QMutexLocker lock(&m_mutex);
    m_descrambler = std::move(descrambler);
}

// With 2 packets of type 1 and 3 of type 259, type 0 gives 5, type 259 gives 3 and an unseen type
// gives 0.
int ReceiverSim::framePackets(int type) const
{
    QMutexLocker lock(&m_mutex);
    if (type)
        return m_framePackets.value(type);
    int n = 0;
    for (int v : m_framePackets)
        n += v;
    return n;
}

int ReceiverSim::videoFramesDecoded() const
{
    QMutexLocker lock(&m_mutex);
    return m_framesDecoded;
}

QSize ReceiverSim::videoFrameSize() const
{
    QMutexLocker lock(&m_mutex);
    return m_frameSize;
}

QImage ReceiverSim::lastPicture() const
{
    QMutexLocker lock(&m_mutex);
    return m_lastPicture;
}

qint64 ReceiverSim::videoBytes() const
{
    QMutexLocker lock(&m_mutex);
    return m_videoBytes;
}

// ---- audio ----

void ReceiverSim::setAudioSpecificConfig(const QByteArray &asc)
{
    QMutexLocker lock(&m_mutex);
    m_asc = asc;
}

int ReceiverSim::audioPackets() const
{
    QMutexLocker lock(&m_mutex);
    return m_audioPackets;
}

int ReceiverSim::audioSequenceErrors() const
{
    QMutexLocker lock(&m_mutex);
    return m_audioSeqErrors;
}

qint64 ReceiverSim::audioSamplesDecoded() const
{
    QMutexLocker lock(&m_mutex);
    return m_audioSamples;
}

int ReceiverSim::audioDecodeErrors() const
{
    QMutexLocker lock(&m_mutex);
    return m_audioDecodeErrors;
}

double ReceiverSim::audioPeak() const
{
    QMutexLocker lock(&m_mutex);
    return m_audioPeak;
}

double ReceiverSim::audioRms() const
{
    QMutexLocker lock(&m_mutex);
    return m_audioRms;
}

// ---- cursor ----

int ReceiverSim::cursorDatagrams() const
{
    QMutexLocker lock(&m_mutex);
    return m_cursorDatagrams;
}

SimCursor ReceiverSim::lastCursor() const
{
    QMutexLocker lock(&m_mutex);
    return m_lastCursor;
}

// ---- remote input ----

void ReceiverSim::sendInputEvent(const QByteArray &event8)
{
    post([this, event8] {
        if (m_remoteInput)
            m_remoteInput->sendEvent(event8);
    });
}

void ReceiverSim::setInputScript(const QList<QByteArray> &events, int intervalMs)
{
    QMutexLocker lock(&m_mutex);
    // Events and interval change under one lock, so a new script is not paired with the old
    // interval.
    m_inputScript = events;
    m_inputInterval = intervalMs;
}

int ReceiverSim::inputEventsSent() const
{
    QMutexLocker lock(&m_mutex);
    return m_inputSent;
}

// ---- mDNS ----

void ReceiverSim::setMdnsMarker(const QByteArray &marker)
{
    QMutexLocker lock(&m_mutex);
    m_mdnsMarker = marker;
}

void ReceiverSim::sendMdnsAnnouncement(const QHostAddress &target, quint16 port)
{
    post([this, target, port] {
        QByteArray marker;
        QString name;
        QHostAddress bind;
        {
            QMutexLocker lock(&m_mutex);
            marker = m_mdnsMarker;
            name = m_identity.name;
            // The address is null until a start has succeeded; an announcement before that goes
            // out from any IPv4 interface. Marker and name are read when the action runs, so a
            // change made after posting can still get in. The block ends the lock before any
            // socket work.
            bind = m_bindAddress.isNull() ? QHostAddress(QHostAddress::AnyIPv4) : m_bindAddress;
        }
        const QByteArray dg = buildMdnsAnnouncement(QStringLiteral("A1B2C3D4E5F6"), name, marker);
        QUdpSocket s;
        // Port 0 lets the system choose the source port, so no clash with an mDNS service on this
        // host arises.
        if (!s.bind(bind, 0)) {
            qWarning("receiver-sim: mdns cannot bind %s: %s", qPrintable(bind.toString()), qPrintable(s.errorString()));
            return;
        }
        // writeDatagram() returns -1 on failure, which is recorded below as "ok" false and not
        // reported to the caller.
        const qint64 n = s.writeDatagram(dg, target, port);
        m_recorder.record(Channel::Mdns, QStringLiteral("announced"), dg,
                          {{QStringLiteral("target"), target.toString()},
                           {QStringLiteral("port"), port},
                           {QStringLiteral("ok"), n == dg.size()}});
    });
}

// ---- inspection ----

qint64 ReceiverSim::bytesPending(Channel channel) const
{
    // From another thread the function calls itself in the simulator's thread, where this test
    // fails and the socket data is read directly. The const_cast is there because invokeMethod()
    // takes a non-const object.
    if (QThread::currentThread() != thread()) {
        qint64 n = 0;
        QMetaObject::invokeMethod(const_cast<ReceiverSim *>(this), [&] { n = bytesPending(channel); },
                                  Qt::BlockingQueuedConnection);
        return n;
    }
    TcpChannelServer *s = tcpServer(channel);
    // Zero also means that the channel has no server, so a wait for 0 ends at once when the
    // simulator is stopped.
    return s ? s->bytesToWrite() : 0;
}

int ReceiverSim::connectionCount(Channel channel) const
{
    // Read in the simulator's thread when called from elsewhere.
    if (QThread::currentThread() != thread()) {
        int n = 0;
        QMetaObject::invokeMethod(const_cast<ReceiverSim *>(this), [&] { n = connectionCount(channel); },
                                  Qt::BlockingQueuedConnection);
        return n;
    }
    TcpChannelServer *s = tcpServer(channel);
    return s ? s->connectionCount() : 0;
}

int ReceiverSim::totalConnections() const
{
    QMutexLocker lock(&m_mutex);
    return m_totalConnections;
}

} // namespace receiversim

namespace receiversim {

void ReceiverSim::sendFileOffer(const QString &url)
{
    pushJson(QJsonObject{{QStringLiteral("requestShareFile"), url}});
}

// Combines the recorded commands into one download: the port comes from "auth", the path from
// "Openfile" and the host from the peer of the last command. Run in the simulator's thread, it
// would hold up the services until the fetch ends or times out.
SimFetch ReceiverSim::fetchPushedFile(int timeoutMs) const
{
    QString authArg, openArg;
    // Later commands overwrite earlier ones, so the newest of each kind wins, whichever came
    // first. A command without arguments gives an empty string, to be caught by the check below.
    for (const SimCommand &c : commands()) {
        if (c.name == QLatin1String("auth"))
            authArg = c.args.value(0);
        else if (c.name == QLatin1String("Openfile"))
            openArg = c.args.value(0);
    }
    SimFetch out;
    const SimEvent last = m_recorder.last(Channel::Command, QStringLiteral("command"));
    const QString peer = last.peer.section(QLatin1Char(':'), 0, -2);
    const quint16 port = authPort(authArg);
    const QByteArray target = openfileTarget(openArg);
    if (port == 0 || target.isEmpty() || peer.isEmpty()) {
        out.error = QStringLiteral("no auth and Openfile received");
        return out;
    }
    QHostAddress host(peer);
    return httpGet(host, port, target, timeoutMs);
}

void ReceiverSim::setLogArchive(const QByteArray &archive, int status)
{
    // Body and status are replaced together, so an answer built under the lock does not mix old
    // and new.
    QMutexLocker lock(&m_mutex);
    m_logArchive = archive;
    m_logStatus = status;
}

} // namespace receiversim
