#pragma once
#include "platform/services/servicemanager.h"

#include <QMap>
#include <QMutex>

namespace platform {

// A table of services that tests install, start and stop by hand.
class SimulatedServiceTable : public ServiceManager
{
public:
    static SimulatedServiceTable *instance(); // the table behind the family's services

    void install(const QString &name, ServiceState state = ServiceState::Stopped);
    void setState(const QString &name, ServiceState state);
    void remove(const QString &name);
    void clear();
    // Every query takes this long to answer, as a busy service manager can (tests).
    void setQueryDelayMs(int ms);
    ServiceStatus query(const QString &name) override;

private:
    QMutex m_mutex;
    int m_delayMs = 0;
    QMap<QString, ServiceState> m_services;
};

} // namespace platform
