#pragma once
// A private test LAN made of network namespaces: one "pc" host and N receiver
// hosts, each with eth0 on one bridge, on a private /24 with loopback,
// broadcast and multicast working. Names are unique per process and run, so
// parallel test runs do not collide; everything is removed by the destructor,
// and leftovers of crashed runs are removed by the next create().
//
// Needs root (CAP_SYS_ADMIN, CAP_NET_ADMIN) and the `ip` tool. Tests use
// TESTLAN_CREATE_OR_SKIP, which skips with a clear message otherwise.

#include <QHostAddress>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>

namespace testlan {

struct LanHost {
    QString name;          // "pc", "receiver1", ...
    QString netns;         // the ip-netns name
    QHostAddress address;  // on eth0
    QString interface = QStringLiteral("eth0");
};

class TestLan {
public:
    ~TestLan();
    TestLan(const TestLan &) = delete;
    TestLan &operator=(const TestLan &) = delete;

    // Builds the LAN; null (and *error set) when namespaces cannot be made.
    // Returns once every port of the bridge forwards: a datagram sent right
    // after reaches every host.
    static std::unique_ptr<TestLan> create(int receivers, QString *error = nullptr);

    const LanHost &pc() const { return m_pc; }
    const QVector<LanHost> &receivers() const { return m_receivers; }
    const LanHost &receiver(int i) const { return m_receivers.at(i); }
    QHostAddress broadcastAddress() const { return m_broadcast; }
    QString subnet() const { return m_subnet; } // e.g. "10.214.17.0/24"

    // Starts program inside a host (`ip netns exec`); the process is owned by
    // the LAN and killed before the namespaces go.
    QProcess *startInHost(const LanHost &host, const QString &program, const QStringList &args);
    // Runs program inside a host to completion; returns its exit code (-1 on
    // time-out or failure to start). Output goes to *output when given.
    int runInHost(const LanHost &host, const QString &program, const QStringList &args,
                  QByteArray *output = nullptr, int timeoutMs = 10000);

    // The same for the client program (and a tool its user runs next to it, such as
    // api-cli). In the unprivileged pass ($PC_TEST_CLIENT_UID
    // names a uid) the client runs as that uid, with no capabilities and in a home and
    // runtime folder of its own: the test's $HOME and $XDG_RUNTIME_DIR, handed to that
    // uid (the test, root, still reads and writes them).
    QProcess *startClientInHost(const LanHost &host, const QString &program, const QStringList &args);
    int runClientInHost(const LanHost &host, const QString &program, const QStringList &args,
                        QByteArray *output = nullptr, int timeoutMs = 10000);
    // The command line that starts the client as the pass wants it.
    static QStringList clientCommand(const QString &program, const QStringList &args);

    // Removes every namespace now (the destructor does it too).
    void remove();

    // Runs `ip` with arguments; returns true on exit code 0.
    static bool ip(const QStringList &args, QString *error = nullptr);

private:
    TestLan() = default;
    bool build(int receivers, QString *error);
    static void removeStale();
    // Runs `ip [-n netns] [-force] -batch -` with one command per line.
    static bool batch(const QString &netns, const QStringList &commands, QString *error, bool force = false);

    QString m_prefix;
    LanHost m_pc;
    QVector<LanHost> m_receivers;
    QString m_switch;
    QHostAddress m_broadcast;
    QString m_subnet;
    QStringList m_created;
    QList<QProcess *> m_processes;
};

} // namespace testlan

// In a Qt Test function: creates `var` (std::unique_ptr<TestLan>) or skips.
#define TESTLAN_CREATE_OR_SKIP(var, receivers)                                                      \
    QString var##Error;                                                                             \
    auto var = testlan::TestLan::create(receivers, &var##Error);                                     \
    if (!var)                                                                                       \
        QSKIP(qPrintable(QStringLiteral("needs root to create network namespaces (%1)").arg(var##Error)))
