#include "platform/net/networkadapters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QMap>
#include <QMutex>
#include <QNetworkConfigurationManager>
#include <QTextStream>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netpacket/packet.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace {
QMutex g_mutex;
std::function<QList<platform::NetworkAdapter>()> g_adapters;
std::function<QList<platform::NetworkConfiguration>(bool *)> g_configs;
std::function<QString()> g_hostName;

QString readSysText(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLatin1(f.readAll()).trimmed();
}

// Default gateways per interface from the kernel's routing table.
QMap<QString, QString> defaultGateways()
{
    QMap<QString, QString> result;
    QFile f(QStringLiteral("/proc/net/route"));
    if (!f.open(QIODevice::ReadOnly))
        return result;
    QTextStream in(&f);
    in.readLine(); // column titles
    while (!in.atEnd()) {
        const QStringList cols = in.readLine().split(QLatin1Char('\t'), Qt::SkipEmptyParts);
        if (cols.size() < 4)
            continue;
        bool okDest = false, okGw = false, okFlags = false;
        const quint32 dest = cols.at(1).toUInt(&okDest, 16);
        const quint32 gw = cols.at(2).toUInt(&okGw, 16);
        const quint32 flags = cols.at(3).toUInt(&okFlags, 16);
        if (!okDest || !okGw || !okFlags || dest != 0 || !(flags & 0x2) || result.contains(cols.at(0)))
            continue;
        in_addr a;
        a.s_addr = gw; // the table holds it in network byte order already
        result.insert(cols.at(0), QString::fromLatin1(inet_ntoa(a)));
    }
    return result;
}

QByteArray permanentAddress(const QString &name)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return QByteArray();
    alignas(ethtool_perm_addr) unsigned char buffer[sizeof(ethtool_perm_addr) + 32] = {};
    auto *head = reinterpret_cast<ethtool_perm_addr *>(buffer);
    head->cmd = ETHTOOL_GPERMADDR;
    head->size = 32;
    ifreq ifr;
    std::memset(&ifr, 0, sizeof(ifr));
    std::strncpy(ifr.ifr_name, name.toLocal8Bit().constData(), IFNAMSIZ - 1);
    ifr.ifr_data = reinterpret_cast<char *>(buffer);
    QByteArray result;
    if (::ioctl(fd, SIOCETHTOOL, &ifr) == 0 && head->size >= 6 && head->size <= 32)
        result = QByteArray(reinterpret_cast<const char *>(buffer + sizeof(ethtool_perm_addr)), 6);
    ::close(fd);
    return result;
}

QList<platform::NetworkAdapter> realAdapters()
{
    QList<platform::NetworkAdapter> list;
    ifaddrs *all = nullptr;
    if (::getifaddrs(&all) != 0)
        return list;
    QMap<unsigned, platform::NetworkAdapter> byIndex;
    QMap<unsigned, bool> etherLinks; // interface index: an Ethernet-type link
    for (ifaddrs *a = all; a; a = a->ifa_next) {
        if (!a->ifa_name)
            continue;
        const QString name = QString::fromLocal8Bit(a->ifa_name);
        const unsigned index = if_nametoindex(a->ifa_name);
        platform::NetworkAdapter &ad = byIndex[index];
        ad.name = name;
        if (!a->ifa_addr)
            continue;
        if (a->ifa_addr->sa_family == AF_INET && ad.ipv4.isEmpty()) {
            char text[INET_ADDRSTRLEN] = {};
            const auto *in = reinterpret_cast<const sockaddr_in *>(a->ifa_addr);
            if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof(text)))
                ad.ipv4 = QString::fromLatin1(text);
        } else if (a->ifa_addr->sa_family == AF_PACKET) {
            const auto *ll = reinterpret_cast<const sockaddr_ll *>(a->ifa_addr);
            if (ll->sll_halen == 6)
                ad.currentMac = QByteArray(reinterpret_cast<const char *>(ll->sll_addr), 6);
            etherLinks[index] = ll->sll_hatype == 1; // ARPHRD_ETHER
        }
    }
    ::freeifaddrs(all);

    const QMap<QString, QString> gateways = defaultGateways();
    for (auto it = byIndex.begin(); it != byIndex.end(); ++it) {
        platform::NetworkAdapter ad = it.value();
        const QString sys = QStringLiteral("/sys/class/net/") + ad.name;
        const QString device = QFileInfo(sys + QStringLiteral("/device")).canonicalFilePath();
        const QString real = QFileInfo(sys).canonicalFilePath();
        // A link paired with one in another namespace (veth) is that host's own wire, as in
        // a container or a network namespace; bridges, tunnels and dummies stay virtual.
        // A link paired with one in another namespace (veth) is that host's own wire, as in
        // a container or a network namespace; bridges, tunnels and dummies stay virtual. A
        // namespace entered without its own /sys shows no entry: its Ethernet links count as wires.
        const bool inSysfs = QFileInfo::exists(sys);
        const QString iflink = readSysText(sys + QStringLiteral("/iflink"));
        const bool pairedLink = inSysfs ? !iflink.isEmpty() && iflink != readSysText(sys + QStringLiteral("/ifindex"))
                                        : etherLinks.value(it.key(), false);
        const bool isVirtual = (device.isEmpty() || real.contains(QLatin1String("/virtual/"))) && !pairedLink;
        const QString driver = QFileInfo(sys + QStringLiteral("/device/driver")).canonicalFilePath().section(QLatin1Char('/'), -1);
        if (QFileInfo::exists(sys + QStringLiteral("/wireless")) || QFileInfo::exists(sys + QStringLiteral("/phy80211")))
            ad.type = platform::NetworkAdapter::Wireless;
        else if ((inSysfs ? readSysText(sys + QStringLiteral("/type")) == QLatin1String("1") : pairedLink) && !isVirtual)
            ad.type = platform::NetworkAdapter::Ethernet;
        else
            ad.type = platform::NetworkAdapter::Other;
        ad.description = ad.name + (driver.isEmpty() ? QString() : QStringLiteral(" ") + driver)
                         + (isVirtual ? QStringLiteral(" virtual") : QString());
        ad.usb = device.contains(QLatin1String("/usb"));
        if (ad.ipv4.isEmpty())
            ad.ipv4 = QStringLiteral("0.0.0.0");
        ad.gateway = gateways.value(ad.name, QStringLiteral("0.0.0.0"));
        if (!isVirtual)
            ad.permanentMac = permanentAddress(ad.name);
        list.append(ad);
    }
    return list;
}

QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED
QList<platform::NetworkConfiguration> realConfigurations(bool *online)
{
    QNetworkConfigurationManager manager;
    if (online)
        *online = manager.isOnline();
    QList<platform::NetworkConfiguration> list;
    const auto configs = manager.allConfigurations(QNetworkConfiguration::Active);
    for (const QNetworkConfiguration &c : configs)
        list.append({c.bearerTypeName(), c.name()});
    return list;
}
QT_WARNING_POP
} // namespace

namespace platform {

QList<NetworkAdapter> networkAdapters()
{
    std::function<QList<NetworkAdapter>()> source;
    {
        QMutexLocker lock(&g_mutex);
        source = g_adapters;
    }
    return source ? source() : realAdapters();
}

QList<NetworkConfiguration> activeNetworkConfigurations(bool *online)
{
    std::function<QList<NetworkConfiguration>(bool *)> source;
    {
        QMutexLocker lock(&g_mutex);
        source = g_configs;
    }
    bool dummy = false;
    return source ? source(online ? online : &dummy) : realConfigurations(online);
}

QString localHostName()
{
    std::function<QString()> source;
    {
        QMutexLocker lock(&g_mutex);
        source = g_hostName;
    }
    return source ? source() : QHostInfo::localHostName();
}

void setNetworkAdapterSource(std::function<QList<NetworkAdapter>()> source)
{
    QMutexLocker lock(&g_mutex);
    g_adapters = std::move(source);
}

void setNetworkConfigurationSource(std::function<QList<NetworkConfiguration>(bool *)> source)
{
    QMutexLocker lock(&g_mutex);
    g_configs = std::move(source);
}

void setHostNameSource(std::function<QString()> source)
{
    QMutexLocker lock(&g_mutex);
    g_hostName = std::move(source);
}

} // namespace platform
