#include "connect/desktop_mdns_cross.h"

#include "connect/discovereddevice.h"
#include "connect/posteddevicelists.h"
#include "connect/qmdns.h"
#include "platform/tick.h"

#include <QMutexLocker>

desktop_mdns_cross::desktop_mdns_cross() : desktop_mdns_cross(nullptr, Config()) {}

desktop_mdns_cross::desktop_mdns_cross(qMDNS *listener) : desktop_mdns_cross(listener, Config()) {}

desktop_mdns_cross::desktop_mdns_cross(qMDNS *listener, const Config &config)
    : QThread(nullptr), m_config(config), m_listener(listener ? listener : qMDNS::instance())
{
    connect(m_listener, &qMDNS::hostNameFound, this, &desktop_mdns_cross::hostNameFound);
}

desktop_mdns_cross::~desktop_mdns_cross()
{
    stop();
}

void desktop_mdns_cross::start()
{
    m_running.storeRelaxed(1);
    QThread::start(QThread::InheritPriority);
}

void desktop_mdns_cross::stop()
{
    m_running.storeRelaxed(0);
    wait();
    // Lists still queued (their receiver may be gone) are not left behind.
    PostedDeviceLists::revokeAll(this);
}

void desktop_mdns_cross::setPause(bool paused)
{
    m_paused.storeRelaxed(paused ? 1 : 0);
}

void desktop_mdns_cross::hostNameFound(QString ip, QString name)
{
    QMutexLocker lock(&m_mutex);
    // The first name heard for an address stands until the next publish.
    if (!m_found.contains(ip))
        m_found.insert(ip, name);
}

bool desktop_mdns_cross::sleepWhileRunning(quint32 ms)
{
    const quint32 start = platform::tickMs();
    while (m_running.loadRelaxed() && quint32(platform::tickMs() - start) < ms)
        QThread::msleep(qMin<quint32>(20, ms));
    return m_running.loadRelaxed() != 0;
}

void desktop_mdns_cross::run()
{
    if (!sleepWhileRunning(m_config.startDelayMs))
        return;
    bool published = false;
    quint32 lastPublish = 0;
    while (m_running.loadRelaxed()) {
        if (m_paused.loadRelaxed()) {
            QThread::msleep(20);
            continue;
        }
        const quint32 now = platform::tickMs();
        if (published && quint32(now - lastPublish) <= m_config.publishIntervalMs) {
            QThread::msleep(100);
            continue;
        }
        QMap<QString, QString> found;
        {
            QMutexLocker lock(&m_mutex);
            found.swap(m_found);
        }
        auto list = std::make_unique<DiscoveredDeviceList>();
        for (auto it = found.constBegin(); it != found.constEnd(); ++it) {
            DiscoveredDevice d;
            d.ip = it.key();
            d.name = it.value();
            list->append(d);
        }
        if (!list->isEmpty()) {
            PostedDeviceLists::post(this, list.get());
            emit notifyCrossResults(list.release());
        }
        lastPublish = platform::tickMs();
        published = true;
    }
}
