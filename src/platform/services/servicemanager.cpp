#include "platform/services/servicemanager.h"

#include "platform/services/simulatedservicetable.h"
#include "platform/services/systemdservicemanager.h"

#include <QAtomicPointer>

namespace platform {

namespace {
QAtomicPointer<ServiceManager> sOverride;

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
    ServiceManager *m = sOverride.loadAcquire();
    return m ? m : &manager;
}

void setServiceManager(ServiceManager *manager)
{
    sOverride.storeRelease(manager);
}

} // namespace platform
