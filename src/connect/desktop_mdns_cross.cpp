#include "connect/desktop_mdns_cross.h"

#include "connect/discovereddevice.h"
#include "connect/posteddevicelists.h"
#include "connect/qmdns.h"
#include "platform/tick.h"

#include <QDeadlineTimer>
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
    {
        QMutexLocker lock(&m_mutex);
        m_running.storeRelaxed(0);
        m_wake.wakeAll();
    }
    wait();
    // Lists still queued (their receiver may be gone) are not left behind.
    PostedDeviceLists::revokeAll(this);
}

void desktop_mdns_cross::setPause(bool paused)
{
    QMutexLocker lock(&m_mutex);
    m_paused.storeRelaxed(paused ? 1 : 0);
    m_wake.wakeAll();
}

void desktop_mdns_cross::hostNameFound(QString ip, QString name)
{
    QMutexLocker lock(&m_mutex);
    // The first name heard for an address stands until the next publish.
    if (!m_found.contains(ip))
        m_found.insert(ip, name);
    m_wake.wakeAll();
}

// With the mutex held: sleeps until ms have passed, waking only for a stop.
bool desktop_mdns_cross::sleepWhileRunning(quint32 ms)
{
    QDeadlineTimer deadline(qint64(ms), Qt::PreciseTimer);
    while (m_running.loadRelaxed() && !deadline.hasExpired())
        m_wake.wait(&m_mutex, deadline);
    return m_running.loadRelaxed() != 0;
}

// The worker sleeps until there is something to hand over (a name heard, the end
// of a pause, a stop): nothing is polled. Lists still go out at most once per
// publish interval, the first right after the start delay.
void desktop_mdns_cross::run()
{
    QMutexLocker lock(&m_mutex);
    if (!sleepWhileRunning(m_config.startDelayMs))
        return;
    bool published = false;
    quint32 lastPublish = 0;
    while (m_running.loadRelaxed()) {
        if (m_paused.loadRelaxed() || (published && m_found.isEmpty())) {
            m_wake.wait(&m_mutex);
            continue;
        }
        const quint32 since = quint32(platform::tickMs() - lastPublish);
        if (published && since <= m_config.publishIntervalMs) {
            m_wake.wait(&m_mutex, QDeadlineTimer(qint64(m_config.publishIntervalMs - since + 1), Qt::PreciseTimer));
            continue;
        }
        QMap<QString, QString> found;
        found.swap(m_found);
        lock.unlock();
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
        lock.relock();
        lastPublish = platform::tickMs();
        published = true;
    }
}
