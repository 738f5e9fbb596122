#pragma once
#include "connect/discovereddevice.h"

#include <QString>

// What the connection helper needs of the device list: find a listed
// receiver by address. The device list implements it with its own mutex held
// during the walk; the helper calls it from its worker thread.
class DeviceListLookup
{
public:
    virtual ~DeviceListLookup() = default;
    // Copies out the first row whose ip equals ip exactly and whose sn is not
    // empty; false when there is none.
    virtual bool findDevice(const QString &ip, DiscoveredDevice *record) = 0;
};
