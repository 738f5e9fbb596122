// The Linux adapter source on fixture files: kinds from a sysfs-style folder,
// default routes and gateways from a routing table, the permanent address
// from the query; and what the network identity makes of them.
#include "platform/backends.h"
#include "platform/net/networkadapters.h"
#include "shell/hardinfomanager.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using platform::InterfaceAddress;
using platform::NetworkAdapter;

namespace {
const QByteArray RouteTitles =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

// A /sys like the kernel's: class/net/NAME links to the device's net folder.
class FakeSys
{
public:
    FakeSys() { QDir(root.path()).mkpath("class/net"); }
    QString classNet() const { return root.path() + "/class/net"; }
    // kind: "pci", "usb", "virtual"; extra: sub-folders such as "bridge", "wireless"
    void add(const QString &name, const QString &kind, const QString &type = "1", const QStringList &extra = {})
    {
        const QString parent = kind == "virtual" ? root.path() + "/devices/virtual"
                               : kind == "usb"   ? root.path() + "/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0"
                                                 : root.path() + "/devices/pci0000:00/0000:00:1f.6";
        const QString dir = parent + "/net/" + name;
        QDir().mkpath(dir);
        QFile t(dir + "/type");
        t.open(QIODevice::WriteOnly);
        t.write(type.toLatin1() + "\n");
        t.close();
        for (const QString &e : extra)
            QDir().mkpath(dir + "/" + e);
        if (kind != "virtual") {
            QDir().mkpath(root.path() + "/bus/pci/drivers/e1000e");
            QFile::link(parent, dir + "/device");
            QFile::link(root.path() + "/bus/pci/drivers/e1000e", parent + "/driver");
        }
        QFile::link(dir, classNet() + "/" + name);
    }
    QTemporaryDir root;
};

InterfaceAddress iface(const QString &name, const QString &ip)
{
    return InterfaceAddress{name, ip, QByteArray("\x02\x00\x00\x00\x00\x01", 6)};
}

const NetworkAdapter *find(const QList<NetworkAdapter> &list, const QString &name)
{
    for (const NetworkAdapter &a : list)
        if (a.name == name)
            return &a;
    return nullptr;
}
} // namespace

class TestNetworkAdapters : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { platform::updateBackends([&](platform::Backends &b) { b.networkAdapters = nullptr; }); }

    // The PC's LAN address on a bridge that carries the default route, beside
    // host-only bridges of containers and virtual machines.
    void bridgeWithTheDefaultRoute()
    {
        FakeSys sys;
        sys.add("lo", "virtual", "772");
        sys.add("enp0s31f6", "pci");
        sys.add("br0", "virtual", "1", {"bridge"});
        sys.add("docker0", "virtual", "1", {"bridge"});
        sys.add("virbr0", "virtual", "1", {"bridge"});
        const QByteArray routes = RouteTitles
                                  + "br0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
                                    "br0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n"
                                    "docker0\t000011AC\t00000000\t0001\t0\t0\t0\t0000FFFF\t0\t0\t0\n"
                                    "virbr0\t007AA8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n";
        const QList<NetworkAdapter> list = platform::adaptersFrom(
            {iface("lo", "127.0.0.1"), iface("enp0s31f6", ""), iface("br0", "192.168.1.20"),
             iface("docker0", "172.17.0.1"), iface("virbr0", "192.168.122.1")},
            sys.classNet(), routes, [](const QString &) { return QByteArray("\x00\x1b\x21\x00\x00\x07", 6); });
        QCOMPARE(list.size(), 5);
        QCOMPARE(find(list, "br0")->type, int(NetworkAdapter::Ethernet));
        QCOMPARE(find(list, "br0")->gateway, QStringLiteral("192.168.1.1"));
        QVERIFY(!find(list, "br0")->description.contains("virtual"));
        QVERIFY(find(list, "br0")->permanentMac.isEmpty()); // software: no hardware address to ask for
        for (const char *hostOnly : {"docker0", "virbr0"}) {
            QVERIFY2(find(list, hostOnly)->description.contains("virtual"), hostOnly);
            QCOMPARE(find(list, hostOnly)->gateway, QStringLiteral("0.0.0.0"));
        }
        QCOMPARE(find(list, "enp0s31f6")->type, int(NetworkAdapter::Ethernet));
        QCOMPARE(find(list, "enp0s31f6")->ipv4, QStringLiteral("0.0.0.0"));
        QCOMPARE(find(list, "enp0s31f6")->permanentMac, QByteArray("\x00\x1b\x21\x00\x00\x07", 6));
        QVERIFY(find(list, "enp0s31f6")->description.contains("e1000e"));
        QCOMPARE(find(list, "lo")->type, int(NetworkAdapter::Other));

        platform::updateBackends([&](platform::Backends &b) { b.networkAdapters = [list] { return list; }; });
        HardInfoManager m;
        QCOMPARE(m.getLocalIp(), QStringLiteral("192.168.1.20"));
        QCOMPARE(m.getLocalIpList(), QStringList{"192.168.1.20"});
    }

    // Inside a network namespace (a test LAN, a container without a way out): one
    // veth, no gateway. It is the PC's network.
    void vethInANamespaceWithoutGateway()
    {
        FakeSys sys;
        sys.add("lo", "virtual", "772");
        sys.add("eth0", "virtual");
        const QByteArray routes = RouteTitles + "eth0\t00D60A0A\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n";
        const QList<NetworkAdapter> list = platform::adaptersFrom(
            {iface("lo", "127.0.0.1"), iface("eth0", "10.10.214.1")}, sys.classNet(), routes, nullptr);
        QCOMPARE(find(list, "eth0")->type, int(NetworkAdapter::Ethernet));
        QCOMPARE(find(list, "eth0")->gateway, QStringLiteral("0.0.0.0"));
        platform::updateBackends([&](platform::Backends &b) { b.networkAdapters = [list] { return list; }; });
        HardInfoManager m;
        QCOMPARE(m.getLocalIp(), QStringLiteral("10.10.214.1"));
        QCOMPARE(m.getLocalIpList(), QStringList()); // no gateway: not a network a code can live in
    }

    // Two host-only bridges and nothing else: neither is the PC's network.
    void hostOnlyBridgesAlone()
    {
        FakeSys sys;
        sys.add("docker0", "virtual", "1", {"bridge"});
        sys.add("virbr0", "virtual", "1", {"bridge"});
        const QList<NetworkAdapter> list = platform::adaptersFrom(
            {iface("docker0", "172.17.0.1"), iface("virbr0", "192.168.122.1")}, sys.classNet(), RouteTitles,
            nullptr);
        platform::updateBackends([&](platform::Backends &b) { b.networkAdapters = [list] { return list; }; });
        HardInfoManager m;
        QCOMPARE(m.getLocalIp(), QString());
    }

    // Wi-Fi: the wireless folder marks it; a USB stick is told apart; the
    // permanent address comes from the query.
    void wirelessAdapters()
    {
        FakeSys sys;
        sys.add("wlp2s0", "pci", "1", {"wireless"});
        sys.add("wlx00c0ca", "usb", "1", {"phy80211"});
        const QByteArray routes = RouteTitles + "wlp2s0\t00000000\t0100000A\t0003\t0\t0\t600\t00000000\t0\t0\t0\n";
        const QList<NetworkAdapter> list = platform::adaptersFrom(
            {iface("wlp2s0", "10.0.0.5"), iface("wlx00c0ca", "10.0.1.6")}, sys.classNet(), routes,
            [](const QString &name) {
                return name == "wlp2s0" ? QByteArray("\xa4\x34\xd9\x01\x02\x03", 6) : QByteArray();
            });
        QCOMPARE(find(list, "wlp2s0")->type, int(NetworkAdapter::Wireless));
        QCOMPARE(find(list, "wlx00c0ca")->type, int(NetworkAdapter::Wireless));
        QVERIFY(!find(list, "wlp2s0")->usb);
        QVERIFY(find(list, "wlx00c0ca")->usb);
        QCOMPARE(find(list, "wlp2s0")->gateway, QStringLiteral("10.0.0.1"));
        platform::updateBackends([&](platform::Backends &b) { b.networkAdapters = [list] { return list; }; });
        HardInfoManager m;
        QCOMPARE(m.getMacAddress(), QStringLiteral("a4:34:d9:01:02:03"));
        QCOMPARE(m.getLocalIpList(), QStringList{"10.0.0.5"});
    }
};

QTEST_GUILESS_MAIN(TestNetworkAdapters)
#include "tst_networkadapters.moc"
