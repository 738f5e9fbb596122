/*
 * Reports the machine's adapters, active connections and host name, each from a function in the
 * backends when one is set, else from the system. For adapters, realInterfaces merges what
 * getifaddrs returns into one record per interface, and adaptersFrom joins these with the routing
 * table and the device folders. adaptersFrom gets its folder, table and permanent address lookup
 * as arguments, so it can run on prepared data. Nothing is kept between calls.
 */
#include "platform/net/networkadapters.h"

#include "platform/backends.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QMap>
#include <QMutex>
#include <QNetworkConfigurationManager>
#include <QRegularExpression>
#include <QSet>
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

// A file that cannot be opened reads as empty, which matches none of the type numbers compared
// below. Trimming removes the line end that would spoil those comparisons.
QString readSysText(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLatin1(f.readAll()).trimmed();
}

// An interface with a gateway is also in the set, but not the reverse: a point-to-point tunnel can
// carry a default route without a gateway.
struct Routes
{
    QMap<QString, QString> gateways;     // first default gateway per interface
    QSet<QString> defaultRouteInterfaces; // interfaces that carry a default route
};

// Default routes and gateways per interface from a routing table in the
// kernel's /proc/net/route form.
Routes readRoutes(const QByteArray &table)
{
    Routes result;
    const QList<QByteArray> lines = table.split('\n');
    for (int i = 1; i < lines.size(); ++i) { // line 0: column titles
        const QStringList cols = QString::fromLatin1(lines.at(i)).split(QRegularExpression(QStringLiteral("\\s+")),
                                                                         Qt::SkipEmptyParts);
        // Also drops the empty piece after the table's last line break.
        if (cols.size() < 8)
            continue;
        bool okDest = false, okGw = false, okFlags = false, okMask = false;
        const quint32 dest = cols.at(1).toUInt(&okDest, 16);
        const quint32 gw = cols.at(2).toUInt(&okGw, 16);
        const quint32 flags = cols.at(3).toUInt(&okFlags, 16);
        const quint32 mask = cols.at(7).toUInt(&okMask, 16);
        if (!okDest || !okGw || !okFlags || !okMask || dest != 0 || mask != 0 || !(flags & 0x1))
            continue;
        result.defaultRouteInterfaces.insert(cols.at(0));
        // Flag 0x2 means the route goes through a gateway. The first one listed for an interface
        // is kept.
        if (!(flags & 0x2) || result.gateways.contains(cols.at(0)))
            continue;
        in_addr a;
        a.s_addr = gw; // the table holds it in network byte order already
        // On a little-endian machine the column 0100A8C0 becomes 192.168.0.1. inet_ntoa returns a
        // shared buffer, so its text is copied at once.
        result.gateways.insert(cols.at(0), QString::fromLatin1(inet_ntoa(a)));
    }
    return result;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Asks the driver for the hardware address through an ethtool request. The socket serves just as a
// handle for the ioctl; any failure gives an empty result.
QByteArray permanentAddress(const QString &name)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return QByteArray();
    // The kernel writes the address right behind the header, so the buffer has 32 bytes of room
    // after it. The alignment lets the header be laid over raw bytes.
    alignas(ethtool_perm_addr) unsigned char buffer[sizeof(ethtool_perm_addr) + 32] = {};
    auto *head = reinterpret_cast<ethtool_perm_addr *>(buffer);
    head->cmd = ETHTOOL_GPERMADDR;
    // Goes in as the room available and comes back as the address length.
    head->size = 32;
    ifreq ifr;
    std::memset(&ifr, 0, sizeof(ifr));
    // The zeroed structure and the limit of one byte less keep the name terminated.
    std::strncpy(ifr.ifr_name, name.toLocal8Bit().constData(), IFNAMSIZ - 1);
    ifr.ifr_data = reinterpret_cast<char *>(buffer);
    QByteArray result;
    // Of a longer address the first six bytes are kept; a shorter one counts as none.
    if (::ioctl(fd, SIOCETHTOOL, &ifr) == 0 && head->size >= 6 && head->size <= 32)
        result = QByteArray(reinterpret_cast<const char *>(buffer + sizeof(ethtool_perm_addr)), 6);
    ::close(fd);
    return result;
}

QList<platform::InterfaceAddress> realInterfaces()
{
    QList<platform::InterfaceAddress> list;
    ifaddrs *all = nullptr;
    if (::getifaddrs(&all) != 0)
        return list;
    // getifaddrs lists an interface once per address, so its hardware and IPv4 entries meet here
    // under one index. The map is walked in ascending index order, which sets the order of the
    // result.
    QMap<unsigned, platform::InterfaceAddress> byIndex;
    for (ifaddrs *a = all; a; a = a->ifa_next) {
        if (!a->ifa_name)
            continue;
        const unsigned index = if_nametoindex(a->ifa_name);
        platform::InterfaceAddress &ad = byIndex[index];
        ad.name = QString::fromLocal8Bit(a->ifa_name);
        if (!a->ifa_addr)
            continue;
        // Further IPv4 addresses of the same interface are ignored.
        if (a->ifa_addr->sa_family == AF_INET && ad.ipv4.isEmpty()) {
            char text[INET_ADDRSTRLEN] = {};
            const auto *in = reinterpret_cast<const sockaddr_in *>(a->ifa_addr);
            if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof(text)))
                ad.ipv4 = QString::fromLatin1(text);
        } else if (a->ifa_addr->sa_family == AF_PACKET) {
            const auto *ll = reinterpret_cast<const sockaddr_ll *>(a->ifa_addr);
            if (ll->sll_halen == 6)
                ad.currentMac = QByteArray(reinterpret_cast<const char *>(ll->sll_addr), 6);
        }
    }
    ::freeifaddrs(all);
    for (const platform::InterfaceAddress &a : qAsConst(byIndex))
        list.append(a);
    return list;
}

bool usableAddress(const QString &ip)
{
    return !ip.isEmpty() && ip != QLatin1String("0.0.0.0") && !ip.startsWith(QLatin1String("127."));
}

QList<platform::NetworkAdapter> realAdapters()
{
    return platform::adaptersFrom(realInterfaces(), QStringLiteral("/sys/class/net"),
                                  readAll(QStringLiteral("/proc/net/route")), &permanentAddress);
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

QList<NetworkAdapter> adaptersFrom(const QList<InterfaceAddress> &interfaces, const QString &sysClassNet,
                                   const QByteArray &routeTable,
                                   const std::function<QByteArray(const QString &)> &permanentAddress)
{
    const Routes routes = readRoutes(routeTable);
    // 772 is the kernel's type number for loopback; the address test also works where the type
    // file is absent.
    const auto isLoopback = [&](const InterfaceAddress &i) {
        return readSysText(sysClassNet + QLatin1Char('/') + i.name + QStringLiteral("/type")) == QLatin1String("772")
               || i.ipv4.startsWith(QLatin1String("127."));
    };
    // Counted in a pass of its own, because judging even the first interface needs the total.
    int ipv4Interfaces = 0;
    for (const InterfaceAddress &i : interfaces)
        ipv4Interfaces += usableAddress(i.ipv4) && !isLoopback(i) ? 1 : 0;

    QList<NetworkAdapter> list;
    for (const InterfaceAddress &i : interfaces) {
        NetworkAdapter ad;
        ad.name = i.name;
        ad.currentMac = i.currentMac;
        const QString sys = sysClassNet + QLatin1Char('/') + i.name;
        // canonicalFilePath is empty when the path does not exist, which is how a missing device
        // link shows.
        const QString device = QFileInfo(sys + QStringLiteral("/device")).canonicalFilePath();
        const QString real = QFileInfo(sys).canonicalFilePath();
        // No device of its own: a bridge, veth, tunnel or other software interface.
        const bool software = device.isEmpty() || real.contains(QLatin1String("/virtual/"));
        const bool loopback = isLoopback(i);
        const bool carriesDefaultRoute = routes.defaultRouteInterfaces.contains(i.name);
        const bool onlyIpv4 = ipv4Interfaces == 1 && usableAddress(i.ipv4) && !loopback;
        // Software interfaces are "virtual" in the sense that matters here only
        // when they are host-only: no default route and not the PC's one network.
        const bool hostOnly = software && !loopback && !carriesDefaultRoute && !onlyIpv4;
        // The driver entry is a link, and the last part of its target is the driver's name.
        const QString driver =
            QFileInfo(sys + QStringLiteral("/device/driver")).canonicalFilePath().section(QLatin1Char('/'), -1);
        // Tested first because wireless devices commonly report type 1 as well and would pass for
        // wired.
        if (QFileInfo::exists(sys + QStringLiteral("/wireless")) || QFileInfo::exists(sys + QStringLiteral("/phy80211")))
            ad.type = NetworkAdapter::Wireless;
        else if (loopback)
            ad.type = NetworkAdapter::Other;
        else if (software ? !hostOnly : readSysText(sys + QStringLiteral("/type")) == QLatin1String("1"))
            ad.type = NetworkAdapter::Ethernet;
        else
            ad.type = NetworkAdapter::Other;
        ad.description = ad.name + (driver.isEmpty() ? QString() : QStringLiteral(" ") + driver)
                         + (hostOnly ? QStringLiteral(" virtual") : QString());
        ad.usb = device.contains(QLatin1String("/usb"));
        ad.ipv4 = i.ipv4.isEmpty() ? QStringLiteral("0.0.0.0") : i.ipv4;
        ad.gateway = routes.gateways.value(ad.name, QStringLiteral("0.0.0.0"));
        // Software interfaces are not asked and keep an empty permanent address, as they do when
        // no lookup function is given.
        if (!software && permanentAddress)
            ad.permanentMac = permanentAddress(ad.name);
        list.append(ad);
    }
    return list;
}

QList<NetworkAdapter> networkAdapters()
{
    const std::function<QList<NetworkAdapter>()> source = backends()->networkAdapters;
    return source ? source() : realAdapters();
}

QList<NetworkConfiguration> activeNetworkConfigurations(bool *online)
{
    const std::function<QList<NetworkConfiguration>(bool *)> source = backends()->networkConfigurations;
    bool dummy = false;
    // An installed source always gets a valid pointer, while realConfigurations tests for null
    // itself.
    return source ? source(online ? online : &dummy) : realConfigurations(online);
}

QString localHostName()
{
    const std::function<QString()> source = backends()->hostName;
    return source ? source() : QHostInfo::localHostName();
}

} // namespace platform
