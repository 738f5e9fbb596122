#pragma once
#include "connect/discovereddevice.h"

// Identity rules of discovery records. Broadcast finds carry the feature word
// (sn), mDNS finds do not, so the two feeds compare differently:
//   broadcast: same ip, sn and name      mDNS: same ip and name
// A "change" is a record with the same ip that differs in what its feed compares.
bool containsSameDevice(const DiscoveredDeviceList &list, const DiscoveredDevice &record);
int indexOfChangedDevice(const DiscoveredDeviceList &list, const DiscoveredDevice &record);
bool containsSameCrossDevice(const DiscoveredDeviceList &list, const DiscoveredDevice &record);
int indexOfChangedCrossDevice(const DiscoveredDeviceList &list, const DiscoveredDevice &record);
