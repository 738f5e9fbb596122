#include "connect/devicerecords.h"

bool containsSameDevice(const DiscoveredDeviceList &list, const DiscoveredDevice &record)
{
    for (const DiscoveredDevice &d : list)
        if (d.ip == record.ip && d.sn == record.sn && d.name == record.name)
            return true;
    return false;
}

int indexOfChangedDevice(const DiscoveredDeviceList &list, const DiscoveredDevice &record)
{
    for (int i = 0; i < list.size(); ++i) {
        const DiscoveredDevice &d = list.at(i);
        if (d.ip == record.ip && (d.name != record.name || d.sn != record.sn))
            return i;
    }
    return -1;
}

bool containsSameCrossDevice(const DiscoveredDeviceList &list, const DiscoveredDevice &record)
{
    for (const DiscoveredDevice &d : list)
        if (d.ip == record.ip && d.name == record.name)
            return true;
    return false;
}

int indexOfChangedCrossDevice(const DiscoveredDeviceList &list, const DiscoveredDevice &record)
{
    for (int i = 0; i < list.size(); ++i) {
        const DiscoveredDevice &d = list.at(i);
        if (d.ip == record.ip && d.name != record.name)
            return i;
    }
    return -1;
}
