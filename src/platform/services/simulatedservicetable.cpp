/*
 * Answers service queries from a map in memory. Names are lowercased on every way in, so "Foo" and
 * "foo" are one entry. One mutex guards the map and the delay, which lets one thread change the
 * table while another queries it.
 */
#include "platform/services/simulatedservicetable.h"

#include "platform/input/xtestinputinjector.h"
#include <QThread>

namespace platform {

SimulatedServiceTable *SimulatedServiceTable::instance()
{
    static SimulatedServiceTable *table = [] {
        auto *t = new SimulatedServiceTable;
        t->installStandIns();
        return t;
    }();
    return table;
}

void SimulatedServiceTable::installStandIns()
{
    if (XTestInputInjector().isOpen())
        install(QStringLiteral("VSystemRemoteService"), ServiceState::Stopped);
}

void SimulatedServiceTable::install(const QString &name, ServiceState state)
{
    QMutexLocker lock(&m_mutex);
    m_services.insert(name.toLower(), state);
}

void SimulatedServiceTable::setState(const QString &name, ServiceState state)
{
    QMutexLocker lock(&m_mutex);
    auto it = m_services.find(name.toLower());
    // An unknown name is ignored, not added: a service has to be installed before its state can
    // change.
    if (it != m_services.end())
        *it = state;
}

void SimulatedServiceTable::remove(const QString &name)
{
    QMutexLocker lock(&m_mutex);
    m_services.remove(name.toLower());
}

void SimulatedServiceTable::clear()
{
    QMutexLocker lock(&m_mutex);
    m_services.clear();
    m_delayMs = 0;
}

void SimulatedServiceTable::setQueryDelayMs(int ms)
{
    QMutexLocker lock(&m_mutex);
    m_delayMs = ms;
}

ServiceStatus SimulatedServiceTable::query(const QString &name)
{
    int delay = 0;
    {
        // This lock ends before the sleep, so a slow query does not hold up install() or
        // setState(). A state set during the wait is the one reported.
        QMutexLocker lock(&m_mutex);
        delay = m_delayMs;
    }
    if (delay > 0)
        QThread::msleep(ulong(delay));
    // Service names are not case-sensitive on the system the family ships for.
    QMutexLocker lock(&m_mutex);
    ServiceStatus s;
    auto it = m_services.constFind(name.toLower());
    if (it == m_services.constEnd())
        return s;
    s.installed = true;
    s.state = *it;
    return s;
}

} // namespace platform
