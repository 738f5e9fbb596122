#pragma once
// The hostile role: a second host on the LAN that the PC never connected to,
// trying what an attacker on the same Wi-Fi would against the PC's receiving
// service (RTSP on 51040, mirror data on 51030). Every attack is bounded in
// count and time and stops by itself; each reports what the PC answered.
// Blocking calls on plain sockets, from any one thread.

#include <QHostAddress>
#include <QString>
#include <QStringList>
#include <QVector>

namespace receiversim {

class PushingSender;

struct HostileOptions {
    QHostAddress pc;
    quint16 rtspPort = 51040;
    quint16 mirrorPort = 51030;
    QHostAddress source;        // null: the system's choice
    // Of: teardown119, setup110, setup96, announce, mirror, flood, never-read, idle,
    // connect-close (connections to the mirror-data port closed at once, one after the
    // other, for connectFloodMs).
    QStringList attacks = allAttacks();
    int rounds = 3;             // repeats of each attack (the flood sends 20 a round)
    int timeoutMs = 3000;       // per exchange
    int connectFloodMs = 10000; // how long connect-close goes on
    static QStringList allAttacks();
};

struct HostileOutcome {
    QString attack;
    int round = 0;
    int status = 0;      // the PC's RTSP status, 0 when none came
    bool closed = false; // the PC closed the connection
    QString text;        // one line for people
};

class HostileHost {
public:
    explicit HostileHost(const HostileOptions &options);
    // Runs every attack of the options in turn.
    QVector<HostileOutcome> run();
    // One attack, one round.
    HostileOutcome attack(const QString &name, int round = 0);

private:
    // Each on a connection attack() opened (and closes).
    HostileOutcome rtspAttack(const QString &name, PushingSender &s);
    HostileOutcome floodAttack(PushingSender &s);
    HostileOutcome mirrorAttack(int fd);
    HostileOutcome neverReadAttack(int fd);
    HostileOutcome idleAttack(int fd);
    HostileOutcome connectCloseAttack();
    HostileOptions m_options;
};

} // namespace receiversim
