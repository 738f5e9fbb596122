#pragma once
#include "platform/services/servicemanager.h"

#include <QMap>
#include <QMutex>

namespace platform {

// A table of services that tests install, start and stop by hand.
class SimulatedServiceTable : public ServiceManager
{
public:
    // The table behind the family's services. It starts with the stand-ins this
    // platform has: the remote-input service is installed (stopped) when the
    // client's own input injection, which does that service's work here, can
    // reach the display. Tests clear it and install what they need.
    static SimulatedServiceTable *instance();
    // Installs those stand-ins (what the table starts with).
    void installStandIns();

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
