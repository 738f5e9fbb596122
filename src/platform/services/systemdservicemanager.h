#pragma once
#include "platform/services/servicemanager.h"

#include <QStringList>

namespace platform {

// Services as systemd units, asked through "systemctl show". The unit name travels as
// one argument of the program, never through a shell.
class SystemdServiceManager : public ServiceManager
{
public:
    explicit SystemdServiceManager(const QString &program = QStringLiteral("systemctl"), int timeoutMs = 3000);
    ServiceStatus query(const QString &name) override;

    // The arguments used for one query (for tests).
    static QStringList arguments(const QString &name);
    // Reads the properties systemctl printed.
    static ServiceStatus parse(const QByteArray &output);

private:
    QString m_program;
    int m_timeoutMs;
};

} // namespace platform
