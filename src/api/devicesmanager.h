#pragma once
#include "connect/boundeddevicelist.h"
#include "connect/discovereddevice.h"

#include <QJsonArray>
#include <QMutex>
#include <QObject>
#include <QTimer>

#include <memory>

class desktop_mdns;

// The API's own list of receivers on the LAN, sorted by name; a receiver not
// reported for a whole cleanup window is dropped. Bounded as the window's list
// is (BoundedDeviceList), so a flood of spoofed replies cannot grow it.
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
    // Merges a report without taking it over. now: the tick of the sighting.
    void mergeReport(const DiscoveredDeviceList &list);
    void mergeReport(const DiscoveredDeviceList &list, quint32 now);
    // A copy for inspection.
    DiscoveredDeviceList devices();
    // Ends the discovery thread and waits for it (the program's end): nothing of this
    // object runs on through the process's exit, and the list stays as it is.
    void stopDiscovery();

public slots:
    void clearUselessDevices();
    void updateDeviceList(void *data);

private:
    BoundedDeviceList m_devices;
    QMutex m_lock; // guards m_devices
    QTimer m_cleanupTimer;
    std::unique_ptr<desktop_mdns> m_discovery;
};
