#pragma once
// The hostile receiver role: the receiver the PC connects to, turned against the
// client. It drives a ReceiverSim: what can be set before the services bind is set
// by prepare() (faults, scripted replies, the name), what needs the client there is
// done by run() (the input flood once the cast's input channel is open, the
// discovery flood once a probe came). Every attack is bounded in count and time and
// stops by itself; the PC's side is judged by whoever drives the role (the client's
// log, its window).

#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

namespace receiversim {

class ReceiverSim;

struct HostileReceiverOptions {
    // Of: start-command, input-flood, endless-command, endless-heartbeat, endless-json,
    // endless-session, markup-name, discovery-flood.
    QStringList attacks = allAttacks();
    int startCommands = 20;        // heartbeat replies asking for the cast ({"command":768})
    int inputEvents = 6000;        // in one burst, then a key pressed and never released
    int endlessMiB = 64;           // each endless reply ends after this (or the fault's 20 s)
    int discoveryAnswers = 3000;   // spoofed answers to the PC's probe, in total
    QList<QHostAddress> discoverySources; // their source addresses: addresses of this host
    int timeoutMs = 60000;         // run() gives up waiting for the client after this
    static QStringList allAttacks();
    // What markup-name calls the receiver: markup, line ends, an escape sequence,
    // a bidi override and a zero-width joiner.
    static QString markupName();
    // The connection code endless-command's receiver asks for (start argument "pin:CODE").
    static QString code();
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
    // Before the simulator starts (or at any time for the next connection).
    void prepare();
    // After it started: blocks until each attack of the options that needs the
    // client has been done or timed out. Sockets it opens belong to the calling
    // thread's network namespace (the receiver's host).
    QVector<HostileReceiverOutcome> run();

    HostileReceiverOutcome inputFlood();
    HostileReceiverOutcome discoveryFlood();

private:
    bool waitFor(const std::function<bool()> &condition, int timeoutMs) const;
    ReceiverSim *m_sim;
    HostileReceiverOptions m_options;
};

} // namespace receiversim
