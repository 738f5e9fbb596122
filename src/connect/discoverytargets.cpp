/*
 * Keeps an optional process-wide replacement for the probe targets and collects the IPv4 broadcast
 * addresses of the interfaces. One mutex guards the flag and the list together, and readers get a
 * copy of the list.
 */
#include "connect/discoverytargets.h"

#include <QMutex>
#include <QMutexLocker>
#include <QNetworkInterface>

namespace {
struct OverrideState
{
    QMutex mutex;
    bool set = false;
    QList<DiscoveryTarget> targets;
};
OverrideState &state()
{
    static OverrideState s;
    return s;
}
} // namespace

void DiscoveryTargets::setOverride(const QList<DiscoveryTarget> &targets)
{
    QMutexLocker lock(&state().mutex);
    // The flag is separate from the list so that an empty list still counts as an override.
    state().set = true;
    state().targets = targets;
}

void DiscoveryTargets::clearOverride()
{
    QMutexLocker lock(&state().mutex);
    state().set = false;
    state().targets.clear();
}

bool DiscoveryTargets::hasOverride()
{
    QMutexLocker lock(&state().mutex);
    return state().set;
}

QList<DiscoveryTarget> DiscoveryTargets::overrideTargets()
{
    QMutexLocker lock(&state().mutex);
    return state().targets;
}

QList<QHostAddress> DiscoveryTargets::interfaceBroadcasts()
{
    QList<QHostAddress> out;
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &iface : interfaces) {
        const auto entries = iface.addressEntries();
        for (const QNetworkAddressEntry &entry : entries) {
            const QHostAddress b = entry.broadcast();
            // IPv6 entries have no broadcast address and come back null; they are dropped here.
            if (!b.isNull() && b.protocol() == QAbstractSocket::IPv4Protocol)
                out << b;
        }
    }
    return out;
}
