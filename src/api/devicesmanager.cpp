/*
 * Keeps the list of discovered receivers for the API. Reports from desktop_mdns arrive through a
 * queued signal at updateDeviceList(), are stamped with the current tick and merged, while a timer
 * removes stale entries. Readers may call from other threads, so each access to m_devices holds
 * m_lock and hands out copies.
 */
#include "api/devicesmanager.h"

#include "connect/desktop_mdns.h"
#include "platform/tick.h"

#include <QJsonObject>

DevicesManager *DevicesManager::instance()
{
    static QMutex mutex;
    static DevicesManager *manager = nullptr;
    // Two threads asking first at the same time still get one object. It belongs to the thread
    // that made that first call, whose event loop must run for the timer and the queued reports to
    // work.
    QMutexLocker lock(&mutex);
    if (!manager)
        manager = new DevicesManager(true);
    return manager;
}

DevicesManager::DevicesManager(bool startDiscovery, int cleanupMs, QObject *parent) : QObject(parent)
{
    connect(&m_cleanupTimer, &QTimer::timeout, this, &DevicesManager::clearUselessDevices);
    m_cleanupTimer.start(cleanupMs);
    if (startDiscovery) {
        m_discovery = std::make_unique<desktop_mdns>();
        // Queued so that merging happens in this object's thread and discovery does not wait for
        // it.
        connect(m_discovery.get(), &desktop_mdns::notifyResults, this, &DevicesManager::updateDeviceList,
                Qt::QueuedConnection);
        m_discovery->start();
    }
}

DevicesManager::~DevicesManager() { stopDiscovery(); }

void DevicesManager::stopDiscovery()
{
    // Lets the destructor run after an explicit stopDiscovery(), which has already reset the
    // pointer.
    if (!m_discovery)
        return;
    m_discovery->stop();
    m_discovery.reset();
}

void DevicesManager::updateDeviceList(void *data)
{
    // Takes ownership of the report behind the raw pointer, so it is freed on return. A given
    // pointer must therefore be passed in only once.
    const std::unique_ptr<DiscoveredDeviceList> list = takeDeviceList(data);
    if (list)
        mergeReport(*list);
}

void DevicesManager::mergeReport(const DiscoveredDeviceList &list)
{
    mergeReport(list, platform::tickMs());
}

void DevicesManager::mergeReport(const DiscoveredDeviceList &list, quint32 now)
{
    QMutexLocker lock(&m_lock);
    m_devices.merge(list, BoundedDeviceList::Feed::Broadcast, now);
}

DiscoveredDeviceList DevicesManager::devices()
{
    QMutexLocker lock(&m_lock);
    // The copy is made before the lock is released, so the caller can walk it freely.
    return m_devices.records();
}

void DevicesManager::clearUselessDevices()
{
    QMutexLocker lock(&m_lock);
    m_devices.clearStale();
}

void DevicesManager::toJson(int *count, QJsonArray *array)
{
    // One lock covers the count and the entries, so they agree. Entries are appended without
    // clearing, so the array should come in empty.
    QMutexLocker lock(&m_lock);
    *count = m_devices.records().size();
    for (const DiscoveredDevice &d : m_devices.records())
        array->append(QJsonObject{{QStringLiteral("name"), d.name}, {QStringLiteral("ip"), d.ip}});
}

// Compares the address as exact text. *out is written only on a match and keeps its old content
// when the result is false.
bool DevicesManager::findDevice(const QString &ip, DiscoveredDevice *out)
{
    QMutexLocker lock(&m_lock);
    for (const DiscoveredDevice &d : m_devices.records())
        if (d.ip == ip) {
            *out = d;
            return true;
        }
    return false;
}
