#pragma once
#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

namespace platform {

// One network adapter as the PC's network identity sees it.
struct NetworkAdapter
{
    enum HardwareType { Other = 1, Ethernet = 6, Wireless = 71 };

    QString name;          // interface name
    QString description;   // a human text; "virtual" marks virtual adapters
    int type = Other;
    QByteArray currentMac; // 6 bytes, or empty
    QByteArray permanentMac; // 6 bytes when the device reports one, else empty
    bool usb = false;      // attached by USB
    QString ipv4;          // first IPv4 address, dotted; "0.0.0.0" when none
    QString gateway;       // first default gateway, dotted; "0.0.0.0" when none
};

// One active network connection for the network name.
struct NetworkConfiguration
{
    QString bearerTypeName; // "WLAN", "Ethernet", ...
    QString name;           // the Wi-Fi network name for WLAN
};

// Every adapter of the machine in kernel order: getifaddrs for addresses,
// /proc/net/route for default gateways, /sys/class/net for the kind of device.
QList<NetworkAdapter> networkAdapters();

// What getifaddrs tells of one interface.
struct InterfaceAddress
{
    QString name;
    QString ipv4;          // first IPv4 address, or empty
    QByteArray currentMac; // 6 bytes, or empty
};

// The adapter records for these interfaces, with their kinds read from a
// /sys/class/net-style folder and gateways from a /proc/net/route-style table.
// A software device (a bridge, veth, tunnel: no device of its own) counts as
// wired when it carries the default route or is the only non-loopback IPv4
// interface; otherwise it is a host-only "virtual" adapter.
QList<NetworkAdapter> adaptersFrom(const QList<InterfaceAddress> &interfaces, const QString &sysClassNet,
                                   const QByteArray &routeTable,
                                   const std::function<QByteArray(const QString &)> &permanentAddress);

// The active connections; online is false when the machine has none.
QList<NetworkConfiguration> activeNetworkConfigurations(bool *online);

// Tests give the machine a fixed identity through Backends::networkAdapters,
// networkConfigurations and hostName.
QString localHostName();

} // namespace platform
