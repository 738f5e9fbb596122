/*
 * Passes each question about one service on to the machine's service manager and keeps only the
 * service's name, so two calls in a row can give different answers.
 */
#include "shell/service_control/qtservicecontroller.h"

#include "platform/services/servicemanager.h"

class QtServiceControllerPrivate
{
public:
    QString serviceName;
    QtServiceController *q_ptr = nullptr;
};

QtServiceController::QtServiceController(const QString &name) : d_ptr(new QtServiceControllerPrivate)
{
    d_ptr->serviceName = name;
    d_ptr->q_ptr = this;
}

QtServiceController::~QtServiceController() = default;

QString QtServiceController::serviceName() const { return d_ptr->serviceName; }

bool QtServiceController::isInstalled() const
{
    return platform::serviceManager()->query(d_ptr->serviceName).installed;
}

bool QtServiceController::isRunning() const
{
    // One query supplies both fields, so they describe the same moment; a service that is not
    // installed counts as not running whatever its state says.
    const platform::ServiceStatus s = platform::serviceManager()->query(d_ptr->serviceName);
    return s.installed && s.state != platform::ServiceState::Stopped;
}
