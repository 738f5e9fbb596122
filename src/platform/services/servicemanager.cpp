/*
 * Routes a service query by name, to the simulated table or to systemd, unless an installed
 * backend replaces this whole manager.
 */
#include "platform/services/servicemanager.h"

#include "platform/backends.h"
#include "platform/services/simulatedservicetable.h"
#include "platform/services/systemdservicemanager.h"

namespace platform {

namespace {

class DefaultServiceManager : public ServiceManager
{
public:
    ServiceStatus query(const QString &name) override
    {
        if (isFamilyService(name))
            return SimulatedServiceTable::instance()->query(name);
        return m_systemd.query(name);
    }

private:
    SystemdServiceManager m_systemd;
};
} // namespace

bool isFamilyService(const QString &name)
{
    return name.compare(QLatin1String("VSystemRemoteService"), Qt::CaseInsensitive) == 0;
}

ServiceManager *serviceManager()
{
    static DefaultServiceManager manager;
    // Read on every call, so a backend installed later is returned from the next call on; pointers
    // handed out before stay unchanged.
    ServiceManager *m = backends()->services;
    return m ? m : &manager;
}

} // namespace platform
