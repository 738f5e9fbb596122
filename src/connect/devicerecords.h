#pragma once
#include "connect/discovereddevice.h"

#include <QVector>

// Identity rules of discovery records. Broadcast finds carry the feature word
// (sn), mDNS finds do not, so the two feeds compare differently:
//   broadcast: same ip, sn and name      mDNS: same ip and name
// A "change" is a record with the same ip that differs in what its feed compares.
bool containsSameDevice(const DiscoveredDeviceList &list, const DiscoveredDevice &record);
int indexOfSameDevice(const DiscoveredDeviceList &list, const DiscoveredDevice &record);
int indexOfChangedDevice(const DiscoveredDeviceList &list, const DiscoveredDevice &record);
bool containsSameCrossDevice(const DiscoveredDeviceList &list, const DiscoveredDevice &record);
int indexOfSameCrossDevice(const DiscoveredDeviceList &list, const DiscoveredDevice &record);
int indexOfChangedCrossDevice(const DiscoveredDeviceList &list, const DiscoveredDevice &record);

// Bound of the device list. 256 rows is more than any real room or floor shows,
// and keeps each merge's walks over the list short under a flood of spoofed
// replies from many addresses.
constexpr int MaxListedDevices = 256;
// A row seen this recently answered one of the last probes (one every 4 s): a
// newcomer never pushes it out of a full list.
constexpr quint32 RecentlySeenMs = 10000;

// The row a newcomer replaces in a full list, given each row's last-seen tick:
// the least recently seen row, if it was not seen within RecentlySeenMs of now;
// -1 when every row is that recent (the newcomer is then not listed).
int indexToEvict(const QVector<quint32> &lastSeen, quint32 now);
