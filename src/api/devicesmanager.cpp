#include "api/devicesmanager.h"

#include "connect/desktop_mdns.h"
#include "connect/devicerecords.h"

#include <QJsonObject>

DevicesManager *DevicesManager::instance()
{
    static QMutex mutex;
    static DevicesManager *manager = nullptr;
    QMutexLocker lock(&mutex);
    if (!manager)
        manager = new DevicesManager(true);
    return manager;
}

DevicesManager::DevicesManager(bool startDiscovery, int cleanupMs, QObject *parent) : QObject(parent)
{
    connect(&m_cleanupTimer, &QTimer::timeout, this, &DevicesManager::clearUselessDevices);
    m_cleanupTimer.start(cleanupMs);
    m_collator.setLocale(QLocale(QLocale::Chinese, QLocale::AnyCountry));
    if (startDiscovery) {
        m_discovery = std::make_unique<desktop_mdns>();
        connect(m_discovery.get(), &desktop_mdns::notifyResults, this, &DevicesManager::updateDeviceList,
                Qt::QueuedConnection);
        m_discovery->start();
    }
}

DevicesManager::~DevicesManager()
{
    if (m_discovery)
        m_discovery->stop();
}

void DevicesManager::updateDeviceList(void *data)
{
    const std::unique_ptr<DiscoveredDeviceList> list = takeDeviceList(data);
    if (list)
        mergeReport(*list);
}

void DevicesManager::mergeReport(const DiscoveredDeviceList &list)
{
    QMutexLocker lock(&m_lock);
    for (const DiscoveredDevice &record : list) {
        const int changed = indexOfChangedDevice(m_devices, record);
        if (changed >= 0)
            m_devices.removeAt(changed);
        if (!containsSameDevice(m_seen, record))
            m_seen.append(record);
        if (!containsSameDevice(m_devices, record)) {
            int at = 0;
            while (at < m_devices.size() && m_collator.compare(m_devices.at(at).name, record.name) < 0)
                ++at;
            m_devices.insert(at, record);
        }
    }
}

void DevicesManager::clearUselessDevices()
{
    QMutexLocker lock(&m_lock);
    for (int i = m_devices.size() - 1; i >= 0; --i)
        if (!containsSameDevice(m_seen, m_devices.at(i)))
            m_devices.removeAt(i);
    m_seen.clear();
}

void DevicesManager::toJson(int *count, QJsonArray *array)
{
    QMutexLocker lock(&m_lock);
    *count = m_devices.size();
    for (const DiscoveredDevice &d : qAsConst(m_devices))
        array->append(QJsonObject{{QStringLiteral("name"), d.name}, {QStringLiteral("ip"), d.ip}});
}

bool DevicesManager::findDevice(const QString &ip, DiscoveredDevice *out)
{
    QMutexLocker lock(&m_lock);
    for (const DiscoveredDevice &d : qAsConst(m_devices))
        if (d.ip == ip) {
            *out = d;
            return true;
        }
    return false;
}
