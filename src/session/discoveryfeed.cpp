/*
 * Passes the finds of two discovery workers on as signals and carries start, pause and stop to
 * both. A worker posts its list as a raw pointer; the matching take slot turns that into an owned
 * list and lends it to whoever is connected.
 */
#include "session/discoveryfeed.h"

#include "connect/desktop_mdns.h"
#include "connect/desktop_mdns_cross.h"

DiscoveryFeed::DiscoveryFeed(desktop_mdns *broadcast, desktop_mdns_cross *mdns, QObject *parent)
    : QObject(parent), mBroadcast(broadcast), mMdns(mdns)
{
    if (mBroadcast)
        connect(mBroadcast, &desktop_mdns::notifyResults, this, &DiscoveryFeed::takeBroadcastList);
    if (mMdns)
        connect(mMdns, &desktop_mdns_cross::notifyCrossResults, this, &DiscoveryFeed::takeCrossList);
}

DiscoveryFeed::~DiscoveryFeed()
{
    // Disconnecting comes first so that a list reported while the worker stops cannot call into a
    // feed being destroyed.
    if (mBroadcast) {
        disconnect(mBroadcast, nullptr, this, nullptr);
        mBroadcast->stop();
        delete mBroadcast;
    }
    if (mMdns) {
        disconnect(mMdns, nullptr, this, nullptr);
        mMdns->stop();
        delete mMdns;
    }
}

void DiscoveryFeed::start()
{
    if (mBroadcast)
        mBroadcast->start();
    if (mMdns)
        mMdns->start();
}

void DiscoveryFeed::setPause(bool paused)
{
    if (mMdns)
        mMdns->setPause(paused);
    if (mBroadcast) {
        mBroadcast->setPause(paused);
        emit broadcastPaused(paused);
    }
}

void DiscoveryFeed::takeBroadcastList(void *list)
{
    // The list is freed once the emit returns, so a directly connected slot must copy what it
    // keeps.
    if (const std::unique_ptr<DiscoveredDeviceList> taken = takeDeviceList(list))
        emit devicesListed(*taken);
}

void DiscoveryFeed::takeCrossList(void *list)
{
    if (const std::unique_ptr<DiscoveredDeviceList> taken = takeDeviceList(list))
        emit crossDevicesListed(*taken);
}
