#pragma once
// Value types shared by the receiver simulator's public API.

#include <QByteArray>
#include <QDateTime>
#include <QMetaType>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace receiversim {

// Every service a receiver offers; used to address ports, faults and recordings.
enum class Channel {
    Discovery,   // UDP probe / reply (48689)
    Mdns,        // outgoing mDNS announcements
    Command,     // TCP 8121 text commands
    Json,        // TCP JSON control channel (57395)
    Heartbeat,   // TCP RTSP-style OPTIONS heartbeat (51060)
    MirrorState, // TCP mirroring-state notices (52030)
    Session,     // TCP casting session (51040)
    Frames,      // TCP frame stream (51030)
    Audio,       // UDP audio data port
    Cursor,      // UDP cursor datagrams (51050)
    RemoteInput, // TCP input events sent to the client (52020)
    Logs         // HTTP log archive (8000)
};
QString channelName(Channel c);

// Misbehaviour on demand, per channel.
enum class Fault {
    None,
    Silence,           // read everything, answer nothing
    SplitReplies,      // every reply goes out in two writes, param ms apart (default 200)
    CloseMidStream,    // drop the connection after param received bytes (0: instead of the first reply)
    MalformedReplies,  // replies replaced by bytes that do not parse
    RefuseConnections, // stop listening (TCP) / drop every datagram (UDP)
    SlowReading,       // read at most param bytes (default 600) every 50 ms
    EndlessReplies     // each reply: its first half, then filler without end (no line end,
                       // no header end) as fast as the client reads; the connection closes
                       // after param MiB (default 256) or 20 s
};

struct FaultSpec {
    Fault fault = Fault::None;
    int param = 0;
};

// Who the simulated receiver says it is.
struct SimIdentity {
    QString name = QStringLiteral("Sim Receiver");
    // Feature word as reported in discovery and server information. Bits 6
    // (password) and 28 (dynamic ports) are added from the flags below.
    quint32 feature = (1u << 8) | (1u << 20);
    QString productType = QStringLiteral("TavnLTV B2B");
    int lite = 0;
    int versionFeature = 0;
    QString extraInfo = QStringLiteral("receiver simulator");
    // Reported on the JSON channel after each replyClientInfo (before the
    // greeting) when not -1: "isProVersion" (1: the professional edition,
    // whose camera the PC may take) and "supportMirror" (1: the TV mirror).
    int proVersion = -1;
    int supportMirror = -1;
    bool requirePassword = false;
    QString password;          // also accepted as connection code
    bool dynamicPorts = false; // port-table reply with "hasChanged": true and every actual port

    quint32 effectiveFeature() const
    {
        quint32 f = feature;
        if (requirePassword)
            f |= 1u << 6;
        if (dynamicPorts)
            f |= 1u << 28;
        return f;
    }
};

// Ports the simulator binds. 0 picks a free port; the bound value is then
// reported by ReceiverSim::boundPorts() and in the port-table reply.
struct SimPorts {
    quint16 command = 8121;
    quint16 json = 57395;
    quint16 heartbeat = 51060;
    quint16 mirrorState = 52030;
    quint16 session = 51040;
    quint16 frames = 51030;
    quint16 remoteInput = 52020;
    quint16 discovery = 48689;
    quint16 cursor = 51050;
    quint16 audioData = 51070;
    quint16 audioControl = 51071; // only reported, never bound
    quint16 logs = 8000;          // HTTP log archive

    // Every port 0: for point-to-point tests on 127.0.0.1.
    static SimPorts ephemeral()
    {
        SimPorts p;
        p.command = p.json = p.heartbeat = p.mirrorState = p.session = p.frames = 0;
        p.remoteInput = p.discovery = p.cursor = p.audioData = 0;
        p.audioControl = 0;
        p.logs = 0;
        return p;
    }
};

// One thing the simulator saw or did.
struct SimEvent {
    qint64 timeMs = 0;   // ms since the simulator started
    QDateTime wallTime;  // local wall clock
    Channel channel = Channel::Command;
    QString kind;        // "connected", "disconnected", "command", "json", "options", "error", ...
    QByteArray data;     // the raw bytes of the message (or what was sent)
    QVariantMap fields;  // parsed fields, see README.md per kind
    QString peer;        // "address:port" of the other side
};

// A port-8121 command as the simulator parsed it.
struct SimCommand {
    QString name;
    QStringList args;
    qint64 timeMs = 0;
};

// The last cursor datagram.
struct SimCursor {
    bool valid = false;
    bool visible = false;
    qint32 x = 0;
    qint32 y = 0;
    int pngLength = 0;
    QSize imageSize;
};

} // namespace receiversim

Q_DECLARE_METATYPE(receiversim::SimEvent)
