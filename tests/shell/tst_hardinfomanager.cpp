/*
 * Checks what HardInfoManager reports about addresses, network name and host name without touching
 * the real hardware. Each test installs a fake function in the platform backends, creates a
 * manager and compares one getter with the expected text; cleanup then removes the fakes. The data
 * tables hold the selection rules, which differ between getters: the single local IP, the IP list
 * and the MAC address each filter the same kind of adapter list in their own way.
 */
#include "platform/backends.h"
#include "platform/net/networkadapters.h"
#include "shell/hardinfomanager.h"

#include <QtTest>

using platform::NetworkAdapter;
using Adapters = QList<NetworkAdapter>;
// Lets the list travel in a QVariant, which is how the data tables store their cells.
Q_DECLARE_METATYPE(Adapters)

namespace {
NetworkAdapter adapter(const QString &desc, int type, const QString &ip, const QString &gw = QStringLiteral("0.0.0.0"),
                       const QByteArray &mac = QByteArray("\x00\x11\x22\x33\x44\x55", 6),
                       const QByteArray &perm = QByteArray(), bool usb = false)
{
    NetworkAdapter a;
    // The name is the first word, so "wlan0 iwlwifi" gives "wlan0", while the description keeps
    // the whole text.
    a.name = desc.section(QLatin1Char(' '), 0, 0);
    a.description = desc;
    a.type = type;
    a.ipv4 = ip;
    a.gateway = gw;
    a.currentMac = mac;
    a.permanentMac = perm;
    a.usb = usb;
    return a;
}
const int Eth = NetworkAdapter::Ethernet;
const int Wifi = NetworkAdapter::Wireless;
const int Other = NetworkAdapter::Other;
} // namespace

class tst_HardInfoManager : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void localIp_data();
    void localIp();
    void ipList_data();
    void ipList();
    void mac_data();
    void mac();
    void separators_data();
    void separators();
    void networkName_data();
    void networkName();
    void hostName();
};

// Qt Test calls this after every row as well as after every test, so a fake cannot leak into the
// next one.
void tst_HardInfoManager::cleanup()
{
    platform::updateBackends([&](platform::Backends &b) { b.networkAdapters = nullptr; });
    platform::updateBackends([&](platform::Backends &b) { b.networkConfigurations = nullptr; });
    platform::updateBackends([&](platform::Backends &b) { b.hostName = nullptr; });
}

void tst_HardInfoManager::localIp_data()
{
    QTest::addColumn<Adapters>("adapters");
    QTest::addColumn<QString>("ip");
    QTest::newRow("none") << Adapters() << QString();
    QTest::newRow("only wifi") << Adapters{adapter("wlan0 iwlwifi", Wifi, "10.0.0.5")} << "10.0.0.5";
    // Wireless and wired differ: a later wireless address replaces an earlier one, while the first
    // usable wired address is final.
    QTest::newRow("last wifi wins")
        << Adapters{adapter("wlan0 a", Wifi, "10.0.0.5"), adapter("wlan1 b", Wifi, "10.0.1.6")} << "10.0.1.6";
    QTest::newRow("wired beats wifi")
        << Adapters{adapter("wlan0 a", Wifi, "10.0.0.5"), adapter("eth0 e1000e", Eth, "192.168.1.2")} << "192.168.1.2";
    QTest::newRow("first wired wins")
        << Adapters{adapter("eth0 a", Eth, "192.168.1.2"), adapter("eth1 b", Eth, "192.168.2.2")} << "192.168.1.2";
    QTest::newRow("unplugged wired does not stop the walk")
        << Adapters{adapter("eth0 a", Eth, "0.0.0.0"), adapter("wlan0 b", Wifi, "10.0.0.5")} << "10.0.0.5";
    QTest::newRow("loopback is not usable") << Adapters{adapter("lo x", Eth, "127.0.0.1")} << QString();
    // Both adapters have the wired type and a usable address, so only their descriptions can
    // exclude them.
    QTest::newRow("virtual skipped in any case")
        << Adapters{adapter("veth0 VIRTUAL", Eth, "10.9.9.9"), adapter("vm VMware Ethernet", Eth, "10.8.8.8")}
        << QString();
    // The type says Other here, so it is the description that makes this adapter count as wired.
    QTest::newRow("wired by description") << Adapters{adapter("x Realtek PCI GbE", Other, "172.16.0.3")} << "172.16.0.3";
    QTest::newRow("other kinds ignored") << Adapters{adapter("tun0 tunnel", Other, "10.1.1.1")} << QString();
    Adapters many;
    for (int i = 0; i < 33; ++i)
        many.append(adapter(QStringLiteral("eth%1 e").arg(i), Eth, QStringLiteral("10.0.0.%1").arg(i + 1)));
    QTest::newRow("more than 32 adapters") << many << QString();
}

void tst_HardInfoManager::localIp()
{
    QFETCH(Adapters, adapters);
    QFETCH(QString, ip);
    // The stored function owns a copy of the list, so it does not depend on the row's local
    // variable. It is installed before the manager is created, so the manager sees the fake from
    // the start.
    platform::updateBackends([&](platform::Backends &b) { b.networkAdapters = [adapters] { return adapters; }; });
    HardInfoManager m;
    QCOMPARE(m.getLocalIp(), ip);
}

// Unlike the single address, the list asks for a gateway and keeps every match in adapter order.
void tst_HardInfoManager::ipList_data()
{
    QTest::addColumn<Adapters>("adapters");
    QTest::addColumn<QStringList>("list");
    QTest::newRow("wifi without gateway left out")
        << Adapters{adapter("wlan0 a", Wifi, "10.0.0.5"), adapter("eth0 b", Eth, "192.168.1.2", "192.168.1.1")}
        << QStringList{"192.168.1.2"};
    QTest::newRow("order kept, duplicates kept")
        << Adapters{adapter("wlan0 a", Wifi, "10.0.0.5", "10.0.0.1"), adapter("eth0 b", Eth, "10.0.0.5", "10.0.0.1")}
        << QStringList{"10.0.0.5", "10.0.0.5"};
    // The virtual filter of getLocalIp does not apply here: an adapter with a gateway is listed
    // even when its description says Virtual.
    QTest::newRow("virtual wired with gateway is listed")
        << Adapters{adapter("v Virtual Ethernet", Other, "10.2.0.2", "10.2.0.1")} << QStringList{"10.2.0.2"};
    QTest::newRow("other kinds ignored") << Adapters{adapter("tun0 t", Other, "10.3.0.2", "10.3.0.1")} << QStringList();
}

void tst_HardInfoManager::ipList()
{
    QFETCH(Adapters, adapters);
    QFETCH(QStringList, list);
    platform::updateBackends([&](platform::Backends &b) { b.networkAdapters = [adapters] { return adapters; }; });
    HardInfoManager m;
    QCOMPARE(m.getLocalIpList(), list);
}

// Only wireless adapters are candidates. A permanent address is preferred and printed with colons;
// a current address is the fallback and is printed without them.
void tst_HardInfoManager::mac_data()
{
    const QByteArray cur("\x0a\x1b\x2c\x3d\x4e\x5f", 6);
    const QByteArray perm("\x00\x0c\x29\xab\xcd\xef", 6);
    QTest::addColumn<Adapters>("adapters");
    QTest::addColumn<QString>("mac");
    QTest::newRow("no wifi") << Adapters{adapter("eth0 e", Eth, "1.2.3.4")} << "UNKNOWN MAC";
    QTest::newRow("permanent address") << Adapters{adapter("wlan0 i", Wifi, "", "", cur, perm)} << "00:0c:29:ab:cd:ef";
    QTest::newRow("no permanent: current, no separators")
        << Adapters{adapter("wlan0 i", Wifi, "", "", cur)} << "0a1b2c3d4e5f";
    // Both addresses are filled in, so the usb flag alone causes the skip.
    QTest::newRow("usb dongle skipped") << Adapters{adapter("wlan0 u", Wifi, "", "", cur, perm, true)} << "UNKNOWN MAC";
    QTest::newRow("wifi direct skipped")
        << Adapters{adapter("p2p0 Wi-Fi Direct", Wifi, "", "", cur, perm)} << "UNKNOWN MAC";
    QTest::newRow("all-zero current is none")
        << Adapters{adapter("wlan0 i", Wifi, "", "", QByteArray(6, '\0'))} << "UNKNOWN MAC";
    // An all-zero permanent address is accepted, while an all-zero current one in the row above is
    // not. Only a permanent address that is empty counts as missing.
    QTest::newRow("all-zero permanent counts")
        << Adapters{adapter("wlan0 i", Wifi, "", "", cur, QByteArray(6, '\0'))} << "00:00:00:00:00:00";
    // The walk goes on past a current address, because a later adapter may have a permanent one.
    // Each candidate replaces the last, so the second adapter's bytes remain.
    QTest::newRow("last candidate's current when no permanent")
        << Adapters{adapter("wlan0 a", Wifi, "", "", cur), adapter("wlan1 b", Wifi, "", "", QByteArray("\x01\x02\x03\x04\x05\x06", 6))}
        << "010203040506";
    QTest::newRow("first permanent ends the walk")
        << Adapters{adapter("wlan0 a", Wifi, "", "", cur, perm), adapter("wlan1 b", Wifi, "", "", cur, QByteArray(6, '\x11'))}
        << "00:0c:29:ab:cd:ef";
}

void tst_HardInfoManager::mac()
{
    QFETCH(Adapters, adapters);
    QFETCH(QString, mac);
    platform::updateBackends([&](platform::Backends &b) { b.networkAdapters = [adapters] { return adapters; }; });
    HardInfoManager m;
    QCOMPARE(m.getMacAddress(), mac);
}

// Colons go between pairs only: twelve characters get five of them, and a single pair gets none,
// not even at the end.
void tst_HardInfoManager::separators_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::newRow("twelve") << "0a1b2c3d4e5f" << "0a:1b:2c:3d:4e:5f";
    QTest::newRow("four") << "abcd" << "ab:cd";
    QTest::newRow("two") << "ab" << "ab";
    QTest::newRow("empty") << "" << "";
}

void tst_HardInfoManager::separators()
{
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(HardInfoManager::insertMacSeparators(in), out);
}

using Configs = QList<platform::NetworkConfiguration>;
Q_DECLARE_METATYPE(Configs)

void tst_HardInfoManager::networkName_data()
{
    QTest::addColumn<bool>("online");
    QTest::addColumn<Configs>("configs");
    QTest::addColumn<QString>("name");
    // The offline flag overrides the list, so the known WLAN entry is ignored. The result is the
    // text "NULL", not a null string.
    QTest::newRow("offline") << false << Configs{{"WLAN", "Home"}} << "NULL";
    // WLAN wins although Ethernet comes first, and it returns the name of the entry.
    QTest::newRow("wifi first") << true << Configs{{"Ethernet", "eth0"}, {"WLAN", "Office"}} << "Office";
    // A wired connection returns the fixed word "Ethernet", not the entry's own name eth0.
    QTest::newRow("ethernet") << true << Configs{{"Ethernet", "eth0"}} << "Ethernet";
    QTest::newRow("nothing known") << true << Configs{{"Unknown", "x"}} << "NULL";
}

void tst_HardInfoManager::networkName()
{
    QFETCH(bool, online);
    QFETCH(Configs, configs);
    QFETCH(QString, name);
    // The fake reports the online state through its pointer argument and the list as its result.
    // It captures by value, so both stay valid after the installing call has returned.
    platform::updateBackends([&](platform::Backends &b) { b.networkConfigurations = [=](bool *on) {
        *on = online;
        return configs;
    }; });
    HardInfoManager m;
    QCOMPARE(m.getNetworkName(), name);
}

// The fixed name shows that the manager passes on the backend's answer and not the name of the
// machine running the test.
void tst_HardInfoManager::hostName()
{
    platform::updateBackends([&](platform::Backends &b) { b.hostName = [] { return QStringLiteral("pc-under-test"); }; });
    HardInfoManager m;
    QCOMPARE(m.getHostName(), QStringLiteral("pc-under-test"));
}

// The getters need no window system, so this main creates a QCoreApplication and the test runs
// without a display.
QTEST_GUILESS_MAIN(tst_HardInfoManager)
#include "tst_hardinfomanager.moc"
