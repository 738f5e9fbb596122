#pragma once
// One simulated receiver: the receiver's side of every protocol the client
// speaks, over real sockets. See tests/support/README.md.
//
// Threading: the object is event driven and lives in one thread (the one that
// created it, or the one it was moved to). Every public function may be called
// from any thread: settings are guarded by a mutex, actions are posted to the
// simulator's thread, and start()/stop() block until done.

#include "receiver_sim/pcfetch.h"
#include "receiver_sim/simrecorder.h"
#include "receiver_sim/simtypes.h"

#include <QHash>
#include <QHostAddress>
#include <QImage>
#include <QJsonObject>
#include <QMutex>
#include <QObject>
#include <QQueue>

#include <functional>
#include <memory>
#include <optional>

namespace receiversim {

class AudioReceiver;
class CommandServer;
class CursorReceiver;
class DiscoveryResponder;
class FrameStreamServer;
class HeartbeatServer;
class JsonChannelServer;
class LogServer;
class MirrorStateServer;
class RemoteInputServer;
class SessionServer;
class TcpChannelServer;

class ReceiverSim : public QObject {
    Q_OBJECT
public:
    explicit ReceiverSim(QObject *parent = nullptr);
    ~ReceiverSim() override;

    // ---- set-up (before start, or at any time for the next use) ----
    void setIdentity(const SimIdentity &identity);
    SimIdentity identity() const;
    void setPorts(const SimPorts &ports); // takes effect at the next start()
    SimPorts ports() const;

    // Binds every service. AnyIPv4 is fine inside a namespace of the test LAN;
    // point-to-point tests use 127.0.0.1 with SimPorts::ephemeral().
    bool start(const QHostAddress &bindAddress = QHostAddress::LocalHost);
    void stop();
    bool isRunning() const;
    QHostAddress bindAddress() const;
    SimPorts boundPorts() const; // actual ports after start()
    QString lastError() const;

    // ---- faults ----
    // The fault is in force when the call returns.
    void setFault(Channel channel, Fault fault, int param = 0);
    FaultSpec fault(Channel channel) const;
    void clearFaults();

    // ---- port 8121 ----
    // Replaces the default reply of a command ("getServerInfo", "GETPASSWORDCONFIG",
    // "getListenedPort", "CHECKPASSWORD", or any other). An empty reply means silence.
    void setCommandReply(const QString &command, const QByteArray &reply);
    void clearCommandReply(const QString &command);
    // Holds every reply to a command back for delayMs (0: at once), e.g. an
    // answer that comes after the client stopped waiting. Faults do not apply
    // to a held-back reply.
    void setCommandReplyDelay(const QString &command, int delayMs);
    QList<SimCommand> commands() const;          // every command received, in order
    QList<SimCommand> commands(const QString &name) const;

    // ---- JSON control channel ----
    void setJsonAutoReply(bool on);              // replyClientInfo / replyHeartbeat (default on)
    void setCastRequestAnswer(int answer);       // replyCastRequest value for "requestCast"; -1: none
    void setJsonGreeting(const QList<QJsonObject> &messages); // pushed after each replyClientInfo
    void pushJson(const QJsonObject &message);   // one line to every connected client
    void pushJsonLine(const QByteArray &rawLine); // exact bytes (a line feed is not added)
    QList<QJsonObject> jsonReceived() const;

    // ---- heartbeat ----
    void queueHeartbeatCommand(int command);     // 768 start, 769 stop, 770 pause: in the next reply
    void queueHeartbeatBody(const QByteArray &body); // exact body of one later reply (queued in order)
    void setHeartbeatReplyBody(const QByteArray &body); // default "{}"

    // ---- mirroring state ----
    void sendStopMirror();                       // "STOP_MIRROR" to every connection
    void sendMirrorStateText(const QByteArray &text); // any text, e.g. split or lower-case notices

    // ---- casting session ----
    void setCastingParams(int width, int height, int framerate, int feature);
    void setOptionsExtra(const QJsonObject &extra); // merged into every OPTIONS reply ("bitrate", "i-interval")
    void requestIdrOnce();                        // "idr_req": 1 in the next OPTIONS reply
    // Replaces the JSON body of every OPTIONS reply (empty: Content-Length 0).
    void setOptionsReplyBody(const QByteArray &body);
    void clearOptionsReplyBody();
    // -2 (default) reports the bound port (audio data, audio control, cursor);
    // mousePort -1 leaves the key out of the audio SETUP reply.
    void setAudioSetupPorts(int dataPort, int controlPort, int mousePort);
    void setVideoSetupReply(const QByteArray &rawBody); // replaces the plist body of the video reply
    void setAudioSetupReply(const QByteArray &rawBody);
    // The casting session's fault applies to the replies of these requests only
    // ("SETUP", "OPTIONS", "SET_PARAMETER"); empty (default): to every reply.
    void setSessionFaultRequests(const QStringList &methods);

    // ---- frame stream ----
    // Undoes the sender's safe-mode scrambling of the first 16 bytes of a
    // type-259 payload; without one, safe frames are counted but not decoded.
    void setSafeFrameDescrambler(std::function<void(QByteArray &payload)> descrambler);
    int framePackets(int type = 0) const;        // 0: all types
    int videoFramesDecoded() const;
    QSize videoFrameSize() const;
    QImage lastPicture() const;
    qint64 videoBytes() const;

    // ---- audio ----
    void setAudioSpecificConfig(const QByteArray &asc); // default: AAC-ELD 44.1 kHz stereo, 480
    int audioPackets() const;
    int audioSequenceErrors() const;             // packets that do not follow the one before
    qint64 audioSamplesDecoded() const;          // per channel
    int audioDecodeErrors() const;
    double audioPeak() const;                    // 0..1 over the whole stream
    double audioRms() const;                     // 0..1 over the last decoded second

    // ---- cursor ----
    int cursorDatagrams() const;
    SimCursor lastCursor() const;

    // ---- remote input ----
    void sendInputEvent(const QByteArray &event8); // to every connected client
    // Sent once to each new remote-input connection, intervalMs apart.
    void setInputScript(const QList<QByteArray> &events, int intervalMs = 20);
    int inputEventsSent() const;

    // ---- mDNS ----
    void setMdnsMarker(const QByteArray &marker); // default: the build's family marker
    void sendMdnsAnnouncement(const QHostAddress &target, quint16 port = 5353);

    // ---- files and logs ----
    // Offers the PC a file on the JSON channel ({"requestShareFile": url}).
    void sendFileOffer(const QString &url);
    // Fetches the file of the last "auth" + "Openfile" from the PC that sent
    // them, as a receiver does (blocking, in the calling thread).
    SimFetch fetchPushedFile(int timeoutMs = 10000) const;
    // What GET /remote/logcat?operation=11 on the log port answers (default 200
    // with a small archive). Silence on Channel::Logs stalls the answer.
    void setLogArchive(const QByteArray &archive, int status = 200);

    // ---- inspection ----
    SimRecorder *recorder() { return &m_recorder; }
    const SimRecorder *recorder() const { return &m_recorder; }
    int connectionCount(Channel channel) const;
    int totalConnections() const;                 // accepted since start
    // Bytes of the channel's connections not yet handed to the system: what a
    // flood waits on, so that it goes as fast as the PC reads and no faster.
    qint64 bytesPending(Channel channel) const;

signals:
    void pictureDecoded(const QImage &picture);

private:
    friend class AudioReceiver;
    friend class CommandServer;
    friend class CursorReceiver;
    friend class DiscoveryResponder;
    friend class FrameStreamServer;
    friend class HeartbeatServer;
    friend class JsonChannelServer;
    friend class LogServer;
    friend class MirrorStateServer;
    friend class RemoteInputServer;
    friend class SessionServer;
    friend class TcpChannelServer;

    template <typename F> void post(F &&f);
    bool startHere(const QHostAddress &bindAddress);
    void stopHere();
    TcpChannelServer *tcpServer(Channel c) const;

    // Settings and counters shared between threads.
    mutable QMutex m_mutex;
    SimIdentity m_identity;
    SimPorts m_ports;
    SimPorts m_bound;
    QHostAddress m_bindAddress;
    bool m_running = false;
    QString m_lastError;
    QHash<int, FaultSpec> m_faults;
    QHash<QString, QByteArray> m_commandReplies;
    QHash<QString, int> m_commandReplyDelays;
    QList<SimCommand> m_commands;
    bool m_jsonAutoReply = true;
    int m_castRequestAnswer = 1;
    QList<QJsonObject> m_jsonGreeting;
    QList<QJsonObject> m_jsonReceived;
    QQueue<QByteArray> m_heartbeatBodies;
    QByteArray m_heartbeatBody = "{}";
    int m_castWidth = 1920, m_castHeight = 1080, m_castFps = 30, m_castFeature = 1;
    QJsonObject m_optionsExtra;
    bool m_idrOnce = false;
    int m_audioDataPort = -2, m_audioControlPort = -2, m_mousePort = -2; // -2: the bound ports
    std::optional<QByteArray> m_videoSetupReply, m_audioSetupReply, m_optionsReplyBody;
    QStringList m_sessionFaultRequests;
    std::function<void(QByteArray &)> m_descrambler;
    QHash<int, int> m_framePackets;
    int m_framesDecoded = 0;
    QSize m_frameSize;
    QImage m_lastPicture;
    qint64 m_videoBytes = 0;
    QByteArray m_asc;
    int m_audioPackets = 0, m_audioSeqErrors = 0, m_audioDecodeErrors = 0;
    qint64 m_audioSamples = 0;
    double m_audioPeak = 0, m_audioRms = 0;
    int m_cursorDatagrams = 0;
    SimCursor m_lastCursor;
    QList<QByteArray> m_inputScript;
    int m_inputInterval = 20;
    int m_inputSent = 0;
    QByteArray m_mdnsMarker;
    int m_totalConnections = 0;
    QByteArray m_logArchive = QByteArray("PK\x05\x06", 4) + QByteArray(18, 0);
    int m_logStatus = 200;

    SimRecorder m_recorder;

    // Services; created by start() in the simulator's thread.
    CommandServer *m_command = nullptr;
    JsonChannelServer *m_json = nullptr;
    HeartbeatServer *m_heartbeat = nullptr;
    MirrorStateServer *m_mirrorState = nullptr;
    SessionServer *m_session = nullptr;
    FrameStreamServer *m_frames = nullptr;
    RemoteInputServer *m_remoteInput = nullptr;
    DiscoveryResponder *m_discovery = nullptr;
    AudioReceiver *m_audio = nullptr;
    CursorReceiver *m_cursor = nullptr;
    LogServer *m_logs = nullptr;
};

} // namespace receiversim
