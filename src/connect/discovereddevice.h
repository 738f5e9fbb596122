#pragma once
#include <QList>
#include <QMetaType>
#include <QString>

#include <memory>

// One receiver found on the LAN. The three reserved integers are always 0;
// records are compared by name, ip and sn only.
struct DiscoveredDevice
{
    QString name;
    QString ip;
    QString sn; // feature word as hexadecimal text; empty for mDNS finds
    qint32 reserved1 = 0;
    qint32 reserved2 = 0;
    qint32 reserved3 = 0;

    bool sameAs(const DiscoveredDevice &other) const
    {
        return name == other.name && ip == other.ip && sn == other.sn;
    }
};

using DiscoveredDeviceList = QList<DiscoveredDevice>;

// Discovery hands a heap list through a queued void* signal; the receiving
// slot owns it from then on and takes it with this. Empty when the worker that
// posted it stopped before the delivery (see PostedDeviceLists); never null.
std::unique_ptr<DiscoveredDeviceList> takeDeviceList(void *list);

Q_DECLARE_METATYPE(DiscoveredDevice)
