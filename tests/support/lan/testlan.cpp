#include "lan/testlan.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QtDebug>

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

bool TestLan::build(int receivers, QString *error)
{
    const int n = s_counter.fetchAndAddOrdered(1);
    m_prefix = QStringLiteral("%1%2x%3").arg(QLatin1String(kPrefix)).arg(getpid()).arg(n);
    const int third = int((getpid() + n) % 250) + 1;
    m_subnet = QStringLiteral("10.214.%1.0/24").arg(third);
    m_broadcast = QHostAddress(QStringLiteral("10.214.%1.255").arg(third));
    m_switch = m_prefix + QStringLiteral("sw");

    auto run = [&](const QStringList &args) { return ip(args, error); };
    if (!run({"netns", "add", m_switch}))
        return false;
    m_created << m_switch;
    if (!run({"-n", m_switch, "link", "set", "lo", "up"})
        || !run({"-n", m_switch, "link", "add", "br0", "type", "bridge"})
        || !run({"-n", m_switch, "link", "set", "br0", "up"}))
        return false;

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
    for (int i = 0; i < hosts.size(); ++i) {
        LanHost &h = *hosts[i];
        h.address = QHostAddress(QStringLiteral("10.214.%1.%2").arg(third).arg(i + 1));
        const QString port = QStringLiteral("p%1").arg(i);
        const QString ns = h.netns;
        if (!run({"netns", "add", ns}))
            return false;
        m_created << ns;
        const QString cidr = h.address.toString() + QStringLiteral("/24");
        if (!run({"-n", m_switch, "link", "add", port, "type", "veth", "peer", "name", "eth0", "netns", ns})
            || !run({"-n", m_switch, "link", "set", port, "master", "br0"})
            || !run({"-n", m_switch, "link", "set", port, "up"})
            || !run({"-n", ns, "link", "set", "lo", "up"})
            || !run({"-n", ns, "link", "set", "lo", "multicast", "on"})
            || !run({"-n", ns, "addr", "add", cidr, "brd", "+", "dev", "eth0"})
            || !run({"-n", ns, "link", "set", "eth0", "multicast", "on"})
            || !run({"-n", ns, "link", "set", "eth0", "up"})
            || !run({"-n", ns, "route", "add", "224.0.0.0/4", "dev", "eth0"})
            || !run({"-n", ns, "route", "add", "255.255.255.255/32", "dev", "eth0"}))
            return false;
        // Reverse-path filtering would drop broadcasts that come back in.
        for (const char *k : {"net.ipv4.conf.all.rp_filter=0", "net.ipv4.conf.eth0.rp_filter=0",
                              "net.ipv6.conf.all.disable_ipv6=1"}) {
            QProcess p;
            p.start(QStringLiteral("ip"), {"netns", "exec", ns, "sysctl", "-qw", QString::fromLatin1(k)});
            p.waitForFinished(5000);
        }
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
    for (int i = m_created.size() - 1; i >= 0; --i) {
        QString err;
        if (!ip({QStringLiteral("netns"), QStringLiteral("del"), m_created.at(i)}, &err))
            qWarning("test-lan: %s", qPrintable(err));
    }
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

} // namespace testlan
