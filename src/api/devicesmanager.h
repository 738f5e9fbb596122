#pragma once
#include "connect/discovereddevice.h"

#include <QCollator>
#include <QJsonArray>
#include <QMutex>
#include <QObject>
#include <QTimer>

#include <memory>

class desktop_mdns;

// The API's own list of receivers on the LAN, sorted by name; a receiver not
// reported for a whole cleanup window is dropped.
class DevicesManager : public QObject
{
    Q_OBJECT
public:
    static constexpr int CleanupIntervalMs = 10000;

    static DevicesManager *instance();
    // For tests: no discovery of its own, a chosen cleanup interval.
    explicit DevicesManager(bool startDiscovery, int cleanupMs = CleanupIntervalMs, QObject *parent = nullptr);
    ~DevicesManager() override;

    void toJson(int *count, QJsonArray *array);
    bool findDevice(const QString &ip, DiscoveredDevice *out);
    // Merges a report without taking it over.
    void mergeReport(const DiscoveredDeviceList &list);

public slots:
    void clearUselessDevices();
    void updateDeviceList(void *data);

private:
    DiscoveredDeviceList m_devices;
    QMutex m_lock;
    DiscoveredDeviceList m_seen;
    QTimer m_cleanupTimer;
    QCollator m_collator;
    std::unique_ptr<desktop_mdns> m_discovery;
};
