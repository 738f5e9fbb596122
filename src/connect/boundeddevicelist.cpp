/*
 * Merges discovery reports into a short list ordered by name and drops the records that stopped
 * turning up. The records and their ticks share one index, while the sightings collect separately
 * until the next stale pass. A merge refreshes or inserts records and adds sightings; clearStale
 * keeps what has a sighting and then empties them. Single removals go through removeAt, which
 * keeps the three lists in step and tells the owner.
 */
#include "connect/boundeddevicelist.h"

#include "connect/devicerecords.h"
#include "shell/logging/qslog.h"

BoundedDeviceList::BoundedDeviceList()
{
    m_collator = QCollator(QLocale(QLocale::Chinese, QLocale::AnyCountry));
    m_collator.setCaseSensitivity(Qt::CaseSensitive);
    m_collator.setNumericMode(false);
    m_collator.setIgnorePunctuation(false);
}

// An equal name stops the scan, so a newcomer goes before its namesakes: into A, C, C a new C goes
// in at 1.
int BoundedDeviceList::insertPosition(const DiscoveredDevice &record) const
{
    for (int i = 0; i < m_records.size(); ++i)
        if (!(m_collator.compare(m_records.at(i).name, record.name) < 0))
            return i;
    return m_records.size();
}

void BoundedDeviceList::removeAt(int index, Changes *changes)
{
    if (index < 0 || index >= m_records.size())
        return;
    // Its sighting goes too, so that the seen list stays as short as the records.
    const DiscoveredDevice gone = m_records.takeAt(index);
    m_lastSeen.removeAt(index);
    for (int i = m_seen.size() - 1; i >= 0; --i)
        if (m_seen.at(i).sameAs(gone))
            m_seen.removeAt(i);
    if (changes)
        changes->recordRemoved(index);
}

int BoundedDeviceList::merge(const DiscoveredDeviceList &list, Feed feed, quint32 now, Changes *changes)
{
    const bool mdns = feed == Feed::Mdns;
    const auto changedAt = mdns ? &indexOfChangedCrossDevice : &indexOfChangedDevice;
    const auto sameAt = mdns ? &indexOfSameCrossDevice : &indexOfSameDevice;
    int notListed = 0;
    for (const DiscoveredDevice &d : list) {
        // A changed record is taken out first and re-enters below like a newcomer, at the place
        // its name now sorts to.
        removeAt(changedAt(m_records, d), changes);
        const int known = sameAt(m_records, d);
        if (known >= 0) {
            m_lastSeen[known] = now;
            if (sameAt(m_seen, d) < 0)
                m_seen.append(d);
            continue;
        }
        if (m_records.size() >= MaxListedDevices) {
            const int evict = indexToEvict(m_lastSeen, now);
            if (evict < 0) {
                ++notListed;
                continue;
            }
            removeAt(evict, changes);
        }
        if (sameAt(m_seen, d) < 0)
            m_seen.append(d);
        // Looked up after the removals above, since they shift the indexes.
        const int p = insertPosition(d);
        m_records.insert(p, d);
        m_lastSeen.insert(p, now);
        if (changes)
            changes->recordInserted(p, d);
    }
    if (notListed > 0)
        QLOG_WARN() << "device list full (" << MaxListedDevices << "rows seen lately):" << notListed
                    << "receivers not listed";
    return notListed;
}

void BoundedDeviceList::clearStale(Changes *changes)
{
    // i stays put after a removal, because the next record has moved into its place.
    for (int i = 0; i < m_records.size();) {
        const DiscoveredDevice &d = m_records.at(i);
        const bool keep = d.sn.isEmpty() ? containsSameCrossDevice(m_seen, d) : containsSameDevice(m_seen, d);
        if (keep)
            ++i;
        else
            removeAt(i, changes);
    }
    m_seen.clear();
}

// No Changes object is told here, so an owner that mirrors the rows must empty them itself.
void BoundedDeviceList::clear()
{
    m_records.clear();
    m_lastSeen.clear();
    m_seen.clear();
}
