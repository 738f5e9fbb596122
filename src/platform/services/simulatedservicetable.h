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
    ServiceStatus query(const QString &name) override;

private:
    QMutex m_mutex;
    QMap<QString, ServiceState> m_services;
};

} // namespace platform
