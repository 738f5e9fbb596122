#pragma once
#include <QHostAddress>
#include <QList>

// Where the discovery probe goes. By default: the limited broadcast address
// and every interface's IPv4 broadcast address, port 48689. Tests replace
// the whole list once for the process, so nothing leaves their sandbox.
struct DiscoveryTarget
{
    QHostAddress address;
    quint16 port = 0;
};

class DiscoveryTargets
{
public:
    static void setOverride(const QList<DiscoveryTarget> &targets);
    static void clearOverride();
    static bool hasOverride();
    static QList<DiscoveryTarget> overrideTargets();

    // Every IPv4 broadcast address of every interface entry (no state filter).
    static QList<QHostAddress> interfaceBroadcasts();
};
