#pragma once
#include "connect/discovereddevice.h"

#include <QCollator>
#include <QVector>

// The receivers discovery reported, sorted by name, with the tick each was last
// seen and the records seen since the last stale pass. At most MaxListedDevices
// records: a newcomer to a full list replaces the least recently seen record
// that did not answer the latest probes (indexToEvict), or is not listed.
// Not locked: its owner guards it.
class BoundedDeviceList
{
public:
    // Broadcast finds carry the feature word and compare by ip, name and sn;
    // mDNS finds compare by ip and name (connect/devicerecords.h).
    enum class Feed { Broadcast, Mdns };

    // Told of each change, so that an owner can keep rows in step with the records.
    class Changes
    {
    public:
        virtual ~Changes() = default;
        virtual void recordRemoved(int index) = 0;
        virtual void recordInserted(int index, const DiscoveredDevice &record) = 0;
    };

    BoundedDeviceList();

    // Merges one report seen at tick now; returns how many newcomers found the
    // list full of recently seen records (they are logged and not listed).
    int merge(const DiscoveredDeviceList &list, Feed feed, quint32 now, Changes *changes = nullptr);
    // Drops every record not seen since the previous pass; starts a new one.
    void clearStale(Changes *changes = nullptr);
    void clear();

    const DiscoveredDeviceList &records() const { return m_records; }
    const DiscoveredDeviceList &seen() const { return m_seen; }

private:
    int insertPosition(const DiscoveredDevice &record) const;
    void removeAt(int index, Changes *changes);

    DiscoveredDeviceList m_records;
    QVector<quint32> m_lastSeen; // tick of each record's latest sighting, by index
    DiscoveredDeviceList m_seen;
    QCollator m_collator;
};
