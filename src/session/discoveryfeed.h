#pragma once
#include "connect/discovereddevice.h"

#include <QObject>

class desktop_mdns;
class desktop_mdns_cross;

// The receivers this PC finds on its networks. Owns the two discovery workers
// (the broadcast probe and the mDNS listener; either may be missing), runs them
// from start() to the feed's end, and hands their lists to the window as
// devicesListed and crossDevicesListed. While a session casts both rest
// (setPause), and so does the broadcast list's clear timer (broadcastPaused).
class DiscoveryFeed : public QObject
{
    Q_OBJECT
public:
    // Takes both workers; they start with start().
    DiscoveryFeed(desktop_mdns *broadcast, desktop_mdns_cross *mdns, QObject *parent = nullptr);
    // Stops the workers and waits for their threads.
    ~DiscoveryFeed() override;

    void start();
    void setPause(bool paused);

    desktop_mdns *broadcast() const { return mBroadcast; }
    desktop_mdns_cross *mdns() const { return mMdns; }

    // A list a worker posted (DiscoveredDeviceList*, taken here; null or a
    // stopped worker's list is ignored).
    void takeBroadcastList(void *list);
    void takeCrossList(void *list);

signals:
    void devicesListed(const DiscoveredDeviceList &list);
    void crossDevicesListed(const DiscoveredDeviceList &list);
    void broadcastPaused(bool paused);

private:
    desktop_mdns *mBroadcast;
    desktop_mdns_cross *mMdns;
};
