/*
 * Builds a small LAN from Linux network namespaces: one holds a bridge acting as the switch, and
 * the PC and each receiver get their own, joined to the bridge by a veth pair. create() clears
 * leftovers, has build() run batches of `ip` commands, and returns once the bridge forwards.
 * Programs are then run in a host through `ip netns exec`. remove() stops the started processes
 * before it deletes the namespaces, working from the names recorded in m_created, so a half-built
 * LAN can be undone as well.
 */
#include "lan/testlan.h"

#include "lan/netnsthread.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QtDebug>

#include <cerrno>
#include <chrono>
#include <thread>

#include <linux/if_bridge.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testlan {

static const char kPrefix[] = "pcl";
// Numbers the LANs of this process, so that several can exist at once under different names.
static QAtomicInt s_counter;

bool TestLan::ip(const QStringList &args, QString *error)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("ip"), args);
    if (!p.waitForStarted(5000)) {
        if (error)
            *error = QStringLiteral("cannot run ip: %1").arg(p.errorString());
        return false;
    }
    if (!p.waitForFinished(10000)) {
        // The wait after kill() reaps the child; a QProcess should not be destroyed while its
        // program runs.
        p.kill();
        p.waitForFinished(1000);
        if (error)
            *error = QStringLiteral("ip %1 timed out").arg(args.join(QLatin1Char(' ')));
        return false;
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        if (error)
            *error = QStringLiteral("ip %1: %2").arg(args.join(QLatin1Char(' ')),
                                                     QString::fromLocal8Bit(p.readAll()).trimmed());
        return false;
    }
    return true;
}

// Namespaces are named pcl<pid>x<n><role>; those of processes that no longer
// exist are left over from a crashed run.
void TestLan::removeStale()
{
    const QStringList names = QDir(QStringLiteral("/run/netns")).entryList(QDir::Files | QDir::System);
    for (const QString &n : names) {
        if (!n.startsWith(QLatin1String(kPrefix)))
            continue;
        // In "pcl1234x0sw" the x is at index 7, so the four characters from index 3 give pid 1234.
        const int x = n.indexOf(QLatin1Char('x'), 3);
        bool ok = false;
        const int pid = n.mid(3, x - 3).toInt(&ok);
        // Names that do not fit the pattern are left alone, and so are this process's own
        // namespaces, which may belong to another live LAN.
        if (!ok || x < 0 || pid == int(getpid()))
            continue;
        // A pid that has been taken over by another process keeps the old namespace until a later
        // run. A failed deletion is ignored here.
        if (!QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)))
            ip({QStringLiteral("netns"), QStringLiteral("del"), n});
    }
}

std::unique_ptr<TestLan> TestLan::create(int receivers, QString *error)
{
    if (geteuid() != 0) {
        if (error)
            *error = QStringLiteral("not running as root");
        return nullptr;
    }
    removeStale();
    std::unique_ptr<TestLan> lan(new TestLan);
    // The caller's error may be null, so build() writes to a local string, which is passed on
    // after the clean-up.
    QString err;
    if (!lan->build(receivers, &err)) {
        lan->remove();
        if (error)
            *error = err;
        return nullptr;
    }
    return lan;
}

// Feeds all commands to one `ip` process through its standard input, one per line. An empty netns
// runs them in the caller's namespace.
bool TestLan::batch(const QString &netns, const QStringList &commands, QString *error, bool force)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    QStringList args;
    if (!netns.isEmpty())
        args << QStringLiteral("-n") << netns;
    // With -force, ip carries on after a failing command but still exits with an error, so one bad
    // line does not stop the rest.
    if (force)
        args << QStringLiteral("-force");
    args << QStringLiteral("-batch") << QStringLiteral("-");
    p.start(QStringLiteral("ip"), args);
    if (!p.waitForStarted(5000)) {
        if (error)
            *error = QStringLiteral("cannot run ip: %1").arg(p.errorString());
        return false;
    }
    p.write(commands.join(QLatin1Char('\n')).toLatin1() + '\n');
    // Closing the channel gives ip its end of input; without it ip would wait for more commands
    // until the timeout.
    p.closeWriteChannel();
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished(1000);
        if (error)
            *error = QStringLiteral("ip -batch timed out");
        return false;
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        if (error)
            *error = QStringLiteral("ip %1 -batch: %2").arg(netns, QString::fromLocal8Bit(p.readAll()).trimmed());
        return false;
    }
    return true;
}

// Writes a sysctl of another namespace: /proc/sys/net shows the namespace of
// the thread that opens it.
static bool writeNetSysctl(const QString &netns, const QByteArray &path, const QByteArray &value)
{
    bool ok = false;
    // setns() changes the thread that calls it, so a short-lived thread does the work and the
    // caller stays in its own namespace. The lambda captures by reference, which is sound because
    // of the join() below.
    std::thread t([&] {
        if (!enterNetns(netns))
            return;
        QFile f(QString::fromLatin1(path));
        ok = f.open(QIODevice::WriteOnly) && f.write(value) == value.size();
    });
    t.join();
    return ok;
}

// The bridge ports of the calling thread's namespace and their STP states, from
// one RTM_GETLINK dump of the AF_BRIDGE family (ports only: the bridge itself
// is not listed). False when the dump fails.
static bool bridgePortStates(int fd, QMap<int, int> *states)
{
    struct {
        nlmsghdr header;
        ifinfomsg info;
    } request{};
    request.header.nlmsg_len = sizeof(request);
    request.header.nlmsg_type = RTM_GETLINK;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = 1;
    request.info.ifi_family = AF_BRIDGE;
    if (::send(fd, &request, sizeof(request), 0) != ssize_t(sizeof(request)))
        return false;
    states->clear();
    alignas(nlmsghdr) char buffer[32768];
    // The kernel splits a dump over several datagrams, each holding one or more messages, so
    // reading goes on until NLMSG_DONE. Stopping earlier would leave the remainder to be mistaken
    // for the answer to the next request.
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
        if (n <= 0)
            return false;
        int left = int(n);
        for (auto *h = reinterpret_cast<nlmsghdr *>(buffer); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
            if (h->nlmsg_type == NLMSG_DONE)
                return true;
            if (h->nlmsg_type == NLMSG_ERROR)
                return false;
            if (h->nlmsg_type != RTM_NEWLINK)
                continue;
            auto *info = static_cast<ifinfomsg *>(NLMSG_DATA(h));
            int attrLeft = int(IFLA_PAYLOAD(h));
            for (auto *a = IFLA_RTA(info); RTA_OK(a, attrLeft); a = RTA_NEXT(a, attrLeft)) {
                // The port state is nested inside IFLA_PROTINFO, hence the second loop. The mask
                // strips the flag bits that the kernel may set in the type, which would otherwise
                // spoil the comparison.
                if ((a->rta_type & NLA_TYPE_MASK) != IFLA_PROTINFO)
                    continue;
                int nestedLeft = int(RTA_PAYLOAD(a));
                for (auto *b = static_cast<rtattr *>(RTA_DATA(a)); RTA_OK(b, nestedLeft); b = RTA_NEXT(b, nestedLeft))
                    if ((b->rta_type & NLA_TYPE_MASK) == IFLA_BRPORT_STATE)
                        states->insert(info->ifi_index, *static_cast<const quint8 *>(RTA_DATA(b)));
            }
        }
    }
}

// A bridge port forwards only once the kernel has handled its carrier coming
// up, which it does after `link set ... up` has returned, in a work item that
// waits for the global rtnl lock (held for hundreds of milliseconds while other
// namespaces are torn down). Until then the bridge drops what the port receives
// and the port's queue drops what is sent out of it: a datagram sent once on a
// LAN just made is lost. Waits, on link notifications, until all `ports` ports
// of the namespace's bridge forward.
static bool waitForForwarding(const QString &netns, int ports, int timeoutMs, QString *error)
{
    QString err;
    std::thread t([&] {
        if (!enterNetns(netns, &err))
            return;
        // Subscribed before the first dump, so no change between the two is missed.
        const int events = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
        // Dumps get a socket of their own, which blocks. On the subscribed one, notifications
        // would mix with the replies, and the drain below could throw replies away.
        const int query = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
        sockaddr_nl groups{};
        groups.nl_family = AF_NETLINK;
        groups.nl_groups = RTMGRP_LINK;
        if (events < 0 || query < 0 || ::bind(events, reinterpret_cast<sockaddr *>(&groups), sizeof(groups)) != 0) {
            err = QStringLiteral("cannot open a netlink socket in %1").arg(netns);
        } else {
            // One deadline for the whole wait, so a stream of unrelated link notifications cannot
            // prolong it.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
            QMap<int, int> states;
            for (;;) {
                if (!bridgePortStates(query, &states)) {
                    err = QStringLiteral("cannot list the bridge ports of %1").arg(netns);
                    break;
                }
                int forwarding = 0;
                for (int s : qAsConst(states))
                    forwarding += s == BR_STATE_FORWARDING;
                // The states are checked before the time left, so ports that came up just as the
                // time ran out still count. With two receivers, three ports must forward, the PC's
                // included.
                if (forwarding == ports)
                    break;
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now()).count();
                pollfd p{events, POLLIN, 0};
                int ready = 0;
                // A signal that interrupts poll() is not a timeout, so the call is repeated. With
                // no time left, ready stays 0 and the wait ends with the error below.
                do
                    ready = left > 0 ? ::poll(&p, 1, int(left)) : 0;
                while (ready < 0 && errno == EINTR);
                if (ready <= 0) {
                    QStringList listed;
                    for (auto it = states.cbegin(); it != states.cend(); ++it)
                        listed << QStringLiteral("%1:%2").arg(it.key()).arg(it.value());
                    err = QStringLiteral("%1 of %2 bridge ports forwarding after %3 ms (ifindex:state %4)")
                              .arg(forwarding).arg(ports).arg(timeoutMs).arg(listed.join(QLatin1Char(' ')));
                    break;
                }
                char drain[8192];
                // Empties the queue, since one dump answers all notifications so far. The socket
                // does not block, so the loop ends when nothing is left. A change that arrives
                // after the drain is seen by the next dump or wakes the next poll().
                while (::recv(events, drain, sizeof(drain), 0) > 0) {
                }
            }
        }
        // Either socket may have failed to open, so each is closed on its own condition.
        if (events >= 0)
            ::close(events);
        if (query >= 0)
            ::close(query);
    });
    t.join();
    if (!err.isEmpty() && error)
        *error = err;
    return err.isEmpty();
}

bool TestLan::build(int receivers, QString *error)
{
    const int n = s_counter.fetchAndAddOrdered(1);
    m_prefix = QStringLiteral("%1%2x%3").arg(QLatin1String(kPrefix)).arg(getpid()).arg(n);
    const int third = int((getpid() + n) % 250) + 1;
    m_subnet = QStringLiteral("10.214.%1.0/24").arg(third);
    m_broadcast = QHostAddress(QStringLiteral("10.214.%1.255").arg(third));
    m_switch = m_prefix + QStringLiteral("sw");

    QVector<LanHost *> hosts;
    m_pc.name = QStringLiteral("pc");
    m_pc.netns = m_prefix + QStringLiteral("pc");
    hosts << &m_pc;
    // Sized before the addresses of its elements go into hosts; a later resize could move them and
    // leave those pointers dangling.
    m_receivers.resize(receivers);
    for (int i = 0; i < receivers; ++i) {
        m_receivers[i].name = QStringLiteral("receiver%1").arg(i + 1);
        m_receivers[i].netns = m_prefix + QStringLiteral("r%1").arg(i + 1);
        hosts << &m_receivers[i];
    }

    // The namespaces, then the bridge with one veth pair per host, then each
    // host's own set-up: three kinds of `ip -batch`, not dozens of calls.
    QStringList add{QStringLiteral("netns add ") + m_switch};
    // Names are recorded before the batch runs, so that remove() also finds the namespaces of a
    // batch that failed halfway. The switch comes first because deletion goes backwards.
    m_created << m_switch;
    for (const LanHost *h : qAsConst(hosts)) {
        add << QStringLiteral("netns add ") + h->netns;
        m_created << h->netns;
    }
    if (!batch(QString(), add, error))
        return false;

    QStringList sw{QStringLiteral("link set lo up"), QStringLiteral("link add br0 type bridge"),
                   QStringLiteral("link set br0 up")};
    for (int i = 0; i < hosts.size(); ++i) {
        const QString port = QStringLiteral("p%1").arg(i);
        // The far end is created directly inside the host's namespace, which is why each host can
        // call its interface eth0. The near end, p0 for the PC and p1 onwards for the receivers,
        // stays with the bridge.
        sw << QStringLiteral("link add %1 type veth peer name eth0 netns %2").arg(port, hosts[i]->netns)
           << QStringLiteral("link set %1 master br0").arg(port) << QStringLiteral("link set %1 up").arg(port);
    }
    if (!batch(m_switch, sw, error))
        return false;

    for (int i = 0; i < hosts.size(); ++i) {
        LanHost &h = *hosts[i];
        // The PC gets .1 and the receivers follow: receiver1 has .2, receiver2 has .3.
        h.address = QHostAddress(QStringLiteral("10.214.%1.%2").arg(third).arg(i + 1));
        const QStringList cmds{
            QStringLiteral("link set lo up"),
            QStringLiteral("link set lo multicast on"),
            QStringLiteral("addr add %1/24 brd + dev eth0").arg(h.address.toString()),
            QStringLiteral("link set eth0 multicast on"),
            QStringLiteral("link set eth0 up"),
            QStringLiteral("route add 224.0.0.0/4 dev eth0"),
            QStringLiteral("route add 255.255.255.255/32 dev eth0"),
        };
        if (!batch(h.netns, cmds, error))
            return false;
        // Reverse-path filtering would drop broadcasts that come back in.
        writeNetSysctl(h.netns, "/proc/sys/net/ipv4/conf/all/rp_filter", "0");
        // The kernel uses the higher of the "all" value and the interface's own, so both have to
        // be 0.
        writeNetSysctl(h.netns, "/proc/sys/net/ipv4/conf/eth0/rp_filter", "0");
    }
    return waitForForwarding(m_switch, hosts.size(), 10000, error);
}

TestLan::~TestLan()
{
    remove();
}

void TestLan::remove()
{
    // Processes go first, because a namespace lives on after its name is deleted for as long as a
    // process is in it. Each gets three seconds to end by itself before it is killed.
    for (QProcess *p : qAsConst(m_processes)) {
        if (p->state() != QProcess::NotRunning) {
            p->terminate();
            if (!p->waitForFinished(3000)) {
                p->kill();
                p->waitForFinished(3000);
            }
        }
        delete p;
    }
    m_processes.clear();
    // Hosts first, the switch last; deleting a namespace deletes its veth ends.
    QStringList del;
    for (int i = m_created.size() - 1; i >= 0; --i)
        if (QFileInfo::exists(QStringLiteral("/run/netns/") + m_created.at(i)))
            del << QStringLiteral("netns del ") + m_created.at(i);
    QString err;
    // Forced, so that one failed deletion does not keep the others from being tried. The
    // destructor also comes through here and has no caller to report to, so a failure is only
    // logged.
    if (!del.isEmpty() && !batch(QString(), del, &err, true))
        qWarning("test-lan: %s", qPrintable(err));
    // With both lists empty, a second call, such as the destructor's after a failed create(), does
    // nothing.
    m_created.clear();
}

QProcess *TestLan::startInHost(const LanHost &host, const QString &program, const QStringList &args)
{
    // The LAN owns the process and deletes it in remove(), so the caller must neither delete it
    // nor use it afterwards. Nothing here waits for the start; a failure shows in the returned
    // object's state.
    auto *p = new QProcess;
    p->setProcessChannelMode(QProcess::SeparateChannels);
    p->start(QStringLiteral("ip"), QStringList{QStringLiteral("netns"), QStringLiteral("exec"), host.netns, program} + args);
    m_processes << p;
    return p;
}

// Returns the program's exit code, or -1 when it did not start, ran out of time or crashed. After
// a timeout *output holds what was printed until then; when the start failed it is left untouched.
int TestLan::runInHost(const LanHost &host, const QString &program, const QStringList &args,
                       QByteArray *output, int timeoutMs)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("ip"), QStringList{QStringLiteral("netns"), QStringLiteral("exec"), host.netns, program} + args);
    if (!p.waitForStarted(5000))
        return -1;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(2000);
        if (output)
            *output = p.readAll();
        return -1;
    }
    if (output)
        *output = p.readAll();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

namespace {
// Hands a folder and everything in it to uid:gid (not following links).
void handOver(const QString &folder, uid_t uid, gid_t gid)
{
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return;
    // The iterator lists only what is inside the folder, so the folder itself is handed over
    // separately.
    if (::lchown(QFile::encodeName(folder).constData(), uid, gid) != 0)
        qWarning("testlan: cannot hand %s over to uid %u", qPrintable(folder), unsigned(uid));
    // Hidden and System bring in dot files, sockets and dangling links. The "." and ".." entries
    // have to stay out, or the parent folder would change owner too.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QByteArray path = QFile::encodeName(it.next());
        if (::lchown(path.constData(), uid, gid) != 0)
            qWarning("testlan: cannot hand %s over to uid %u", path.constData(), unsigned(uid));
    }
}
} // namespace

QStringList TestLan::clientCommand(const QString &program, const QStringList &args)
{
    bool ok = false;
    const uint uid = qEnvironmentVariable("PC_TEST_CLIENT_UID").toUInt(&ok);
    // When the variable is unset, not a number or 0, the command is returned as it came and runs
    // as the current user.
    if (!ok || uid == 0)
        return QStringList{program} + args;
    const QString home = qEnvironmentVariable("HOME");
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // Repeated for each command, because files that root has put there since the last one would be
    // out of the client's reach. The uid also serves as the group id.
    handOver(home, uid, uid);
    handOver(runtime, uid, uid);
    // The runtime directory is expected to be open to its owner alone, and programs that use it
    // may refuse it otherwise.
    if (!runtime.isEmpty())
        ::chmod(QFile::encodeName(runtime).constData(), 0700);
    // For uid 1000 the list starts with setpriv --reuid=1000 --regid=1000. Extra groups and
    // capabilities are dropped as well, and "--" keeps setpriv from reading the program's
    // arguments as its own options.
    return QStringList{QStringLiteral("setpriv"), QStringLiteral("--reuid=%1").arg(uid),
                       QStringLiteral("--regid=%1").arg(uid), QStringLiteral("--clear-groups"),
                       QStringLiteral("--inh-caps=-all"), QStringLiteral("--bounding-set=-all"),
                       QStringLiteral("--"), program}
           + args;
}

QProcess *TestLan::startClientInHost(const LanHost &host, const QString &program, const QStringList &args)
{
    // setpriv ends up behind `ip netns exec`, so the namespace is entered with root's rights and
    // these are given up only afterwards.
    const QStringList command = clientCommand(program, args);
    return startInHost(host, command.first(), command.mid(1));
}

int TestLan::runClientInHost(const LanHost &host, const QString &program, const QStringList &args,
                             QByteArray *output, int timeoutMs)
{
    const QStringList command = clientCommand(program, args);
    // setpriv replaces itself with the program, so the exit code that comes back is the program's
    // own once it has been launched.
    return runInHost(host, command.first(), command.mid(1), output, timeoutMs);
}

} // namespace testlan
