#pragma once
#include <QString>

namespace platform {

enum class ServiceState { Stopped, StartPending, StopPending, Running, ContinuePending, PausePending, Paused };

// What the service manager tells about one service.
struct ServiceStatus
{
    bool installed = false;
    ServiceState state = ServiceState::Stopped;
};

// The machine's service manager as far as the client asks it: is a service there,
// and in which state. Failures answer "not installed".
class ServiceManager
{
public:
    virtual ~ServiceManager() = default;
    virtual ServiceStatus query(const QString &name) = 0;
};

// The process's manager: the simulated table for the family's own services (which do
// not exist on this platform), systemd for every other name; a test may install its own
// as Backends::services.
ServiceManager *serviceManager();

// Names of the family's services, answered by the simulated table.
bool isFamilyService(const QString &name);

} // namespace platform
