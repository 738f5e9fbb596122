#include "lan/testlan.h"

#include "lan/netnsthread.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QtDebug>

#include <thread>
#include <sys/stat.h>
#include <unistd.h>

namespace testlan {

static const char kPrefix[] = "pcl";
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
        const int x = n.indexOf(QLatin1Char('x'), 3);
        bool ok = false;
        const int pid = n.mid(3, x - 3).toInt(&ok);
        if (!ok || x < 0 || pid == int(getpid()))
            continue;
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
    QString err;
    if (!lan->build(receivers, &err)) {
        lan->remove();
        if (error)
            *error = err;
        return nullptr;
    }
    return lan;
}

bool TestLan::batch(const QString &netns, const QStringList &commands, QString *error, bool force)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    QStringList args;
    if (!netns.isEmpty())
        args << QStringLiteral("-n") << netns;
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
    std::thread t([&] {
        if (!enterNetns(netns))
            return;
        QFile f(QString::fromLatin1(path));
        ok = f.open(QIODevice::WriteOnly) && f.write(value) == value.size();
    });
    t.join();
    return ok;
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
    m_receivers.resize(receivers);
    for (int i = 0; i < receivers; ++i) {
        m_receivers[i].name = QStringLiteral("receiver%1").arg(i + 1);
        m_receivers[i].netns = m_prefix + QStringLiteral("r%1").arg(i + 1);
        hosts << &m_receivers[i];
    }

    // The namespaces, then the bridge with one veth pair per host, then each
    // host's own set-up: three kinds of `ip -batch`, not dozens of calls.
    QStringList add{QStringLiteral("netns add ") + m_switch};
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
        sw << QStringLiteral("link add %1 type veth peer name eth0 netns %2").arg(port, hosts[i]->netns)
           << QStringLiteral("link set %1 master br0").arg(port) << QStringLiteral("link set %1 up").arg(port);
    }
    if (!batch(m_switch, sw, error))
        return false;

    for (int i = 0; i < hosts.size(); ++i) {
        LanHost &h = *hosts[i];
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
        writeNetSysctl(h.netns, "/proc/sys/net/ipv4/conf/eth0/rp_filter", "0");
    }
    return true;
}

TestLan::~TestLan()
{
    remove();
}

void TestLan::remove()
{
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
    if (!del.isEmpty() && !batch(QString(), del, &err, true))
        qWarning("test-lan: %s", qPrintable(err));
    m_created.clear();
}

QProcess *TestLan::startInHost(const LanHost &host, const QString &program, const QStringList &args)
{
    auto *p = new QProcess;
    p->setProcessChannelMode(QProcess::SeparateChannels);
    p->start(QStringLiteral("ip"), QStringList{QStringLiteral("netns"), QStringLiteral("exec"), host.netns, program} + args);
    m_processes << p;
    return p;
}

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
    if (::lchown(QFile::encodeName(folder).constData(), uid, gid) != 0)
        qWarning("testlan: cannot hand %s over to uid %u", qPrintable(folder), unsigned(uid));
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
    if (!ok || uid == 0)
        return QStringList{program} + args;
    const QString home = qEnvironmentVariable("HOME");
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    handOver(home, uid, uid);
    handOver(runtime, uid, uid);
    if (!runtime.isEmpty())
        ::chmod(QFile::encodeName(runtime).constData(), 0700);
    return QStringList{QStringLiteral("setpriv"), QStringLiteral("--reuid=%1").arg(uid),
                       QStringLiteral("--regid=%1").arg(uid), QStringLiteral("--clear-groups"),
                       QStringLiteral("--inh-caps=-all"), QStringLiteral("--bounding-set=-all"),
                       QStringLiteral("--"), program}
           + args;
}

QProcess *TestLan::startClientInHost(const LanHost &host, const QString &program, const QStringList &args)
{
    const QStringList command = clientCommand(program, args);
    return startInHost(host, command.first(), command.mid(1));
}

int TestLan::runClientInHost(const LanHost &host, const QString &program, const QStringList &args,
                             QByteArray *output, int timeoutMs)
{
    const QStringList command = clientCommand(program, args);
    return runInHost(host, command.first(), command.mid(1), output, timeoutMs);
}

} // namespace testlan
