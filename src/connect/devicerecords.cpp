/*
 * Linear searches that let a caller tell a new find from one already listed or one whose details
 * changed. The index functions return the first matching row or -1, and the contains functions
 * only test that result. Nothing here locks or alters a list, so an index holds only while the
 * caller keeps the list unchanged.
 */
#include "connect/devicerecords.h"

int indexOfSameDevice(const DiscoveredDeviceList &list, const DiscoveredDevice &record)
{
    for (int i = 0; i < list.size(); ++i)
        if (list.at(i).sameAs(record))
            return i;
    return -1;
}

bool containsSameDevice(const DiscoveredDeviceList &list, const DiscoveredDevice &record)
{
    return indexOfSameDevice(list, record) >= 0;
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

int indexOfSameCrossDevice(const DiscoveredDeviceList &list, const DiscoveredDevice &record)
{
    for (int i = 0; i < list.size(); ++i)
        if (list.at(i).ip == record.ip && list.at(i).name == record.name)
            return i;
    return -1;
}

bool containsSameCrossDevice(const DiscoveredDeviceList &list, const DiscoveredDevice &record)
{
    return indexOfSameCrossDevice(list, record) >= 0;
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

int indexToEvict(const QVector<quint32> &lastSeen, quint32 now)
{
    int oldest = -1;
    quint32 oldestAge = 0;
    for (int i = 0; i < lastSeen.size(); ++i) {
        // Unsigned subtraction keeps the age right when the tick counter wraps: now 5 and last
        // seen 4294967290 give 11.
        const quint32 age = quint32(now - lastSeen.at(i));
        if (oldest < 0 || age > oldestAge) {
            oldest = i;
            oldestAge = age;
        }
    }
    // An age of exactly RecentlySeenMs still counts as recent. An empty vector leaves oldest at
    // -1.
    return oldest >= 0 && oldestAge > RecentlySeenMs ? oldest : -1;
}
