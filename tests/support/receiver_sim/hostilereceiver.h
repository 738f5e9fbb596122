#pragma once
// The hostile receiver role: the receiver the PC connects to, turned against the
// client. It drives a ReceiverSim: what can be set before the services bind is set
// by prepare() (faults, scripted replies, the name), what needs the client there is
// done by run() (the input flood once the cast's input channel is open, the
// discovery flood once a probe came). Every attack is bounded in count and time and
// stops by itself; the PC's side is judged by whoever drives the role (the client's
// log, its window).

#include "receiver_sim/simtypes.h"

#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>

namespace receiversim {

class OfferFileServer;
class ReceiverSim;

struct HostileReceiverOptions {
    // Of: start-command, input-flood, endless-command, endless-heartbeat, endless-json,
    // endless-session, markup-name, discovery-flood, and the file offers offer-redirect
    // (a file whose address answers with a redirect to the PC's own loopback),
    // offer-localhost (an address on the PC's own name) and offer-name (a file name
    // that climbs out of any folder), and what a receiver can make the PC log:
    // json-flood (JSON lines of a 60,000-character invitation, as fast as the PC reads)
    // and state-bytes (bytes that are no text on the mirroring-state port during a cast);
    // offer-endless-error (a file whose server answers 500 with a body without end)
    // and offer-endless-unsized (200 without a Content-Length and a body without end).
    QStringList attacks = allAttacks();
    int startCommands = 20;        // heartbeat replies asking for the cast ({"command":768})
    int inputEvents = 6000;        // in one burst, then a key pressed and never released
    int endlessMiB = 64;           // each endless reply ends after this (or the fault's 20 s)
    int discoveryAnswers = 3000;   // spoofed answers to the PC's probe, in total
    QList<QHostAddress> discoverySources; // their source addresses: addresses of this host
    int timeoutMs = 60000;         // run() gives up waiting for the client after this
    int logFloodMs = 10000;        // how long json-flood and state-bytes go on
    // Where the offered files are served: an address of this host the PC reaches (the
    // address the receiver has on the PC's LAN). Null: the simulator's bind address,
    // which must then be one.
    QHostAddress offerAddress;
    quint16 redirectPort = 47999;  // offer-redirect's target: this port on the PC's loopback
    // The endless offers' bodies end after this (3 GiB: beyond any file a client
    // takes), or after OfferFileServer::kEndlessLimitMs.
    qint64 offerEndlessBytes = qint64(3) << 30;
    static QStringList allAttacks();
    // What markup-name calls the receiver: markup, line ends, an escape sequence,
    // a bidi override and a zero-width joiner.
    static QString markupName();
    // The connection code endless-command's receiver asks for (start argument "pin:CODE").
    static QString code();
    // The paths of the offered files (offer-name's as sent, percent-encoded), and the
    // content served for them.
    static QByteArray offerPath(const QString &attack);
    static QByteArray offerContent();
    // One line of json-flood, and one write of state-bytes.
    static QByteArray jsonFloodLine();
    static QByteArray stateBytes();
};

struct HostileReceiverOutcome {
    QString attack;
    bool done = false; // false: the client never came to where the attack needs it
    int sent = 0;      // messages or datagrams sent
    QString text;      // one line for people
};

class HostileReceiver {
public:
    HostileReceiver(ReceiverSim *sim, const HostileReceiverOptions &options);
    ~HostileReceiver();
    // Before the simulator starts (or at any time for the next connection).
    void prepare();
    // After it started: blocks until each attack of the options that needs the
    // client has been done or timed out. Sockets it opens belong to the calling
    // thread's network namespace (the receiver's host).
    QVector<HostileReceiverOutcome> run();

    HostileReceiverOutcome inputFlood();
    HostileReceiverOutcome discoveryFlood();
    HostileReceiverOutcome fileOffer(const QString &attack);
    HostileReceiverOutcome jsonFlood();
    HostileReceiverOutcome stateBytesFlood();
    // The server of the offered files, once an offer was made (it answers in the
    // thread that ran the offer, and lives as long as this object).
    OfferFileServer *fileServer() const { return m_files.get(); }

private:
    bool waitFor(const std::function<bool()> &condition, int timeoutMs) const;
    // Until the PC speaks on the JSON channel.
    bool waitForJsonChannel() const;
    // Sends `bytes` on the channel for logFloodMs, as fast as the PC reads it.
    int flood(Channel channel, const std::function<void()> &send, qint64 bytes);
    ReceiverSim *m_sim;
    HostileReceiverOptions m_options;
    std::unique_ptr<OfferFileServer> m_files;
};

} // namespace receiversim
