/*
 * Learns a unit's state by running a program and reading the key=value lines it prints. query()
 * takes the command line from arguments(), waits for the process and hands its standard output to
 * parse(). The calling thread blocks meanwhile, and a failure on the way gives the default status,
 * not installed and stopped.
 */
#include "platform/services/systemdservicemanager.h"

#include <QProcess>

namespace platform {

SystemdServiceManager::SystemdServiceManager(const QString &program, int timeoutMs)
    : m_program(program), m_timeoutMs(timeoutMs)
{
}

QStringList SystemdServiceManager::arguments(const QString &name)
{
    // "--" ends the options: a name that starts with '-' stays a unit name.
    return {QStringLiteral("show"), QStringLiteral("--property=LoadState,ActiveState,SubState"),
            QStringLiteral("--"), name};
}

ServiceStatus SystemdServiceManager::parse(const QByteArray &output)
{
    ServiceStatus s;
    QByteArray load, active, sub;
    for (const QByteArray &raw : output.split('\n')) {
        const QByteArray line = raw.trimmed();
        const int eq = line.indexOf('=');
        // Drops lines with no '=' (-1) or no key before it (0).
        if (eq <= 0)
            continue;
        const QByteArray key = line.left(eq), value = line.mid(eq + 1);
        if (key == "LoadState")
            load = value;
        else if (key == "ActiveState")
            active = value;
        else if (key == "SubState")
            sub = value;
    }
    // A masked unit has the LoadState "masked", so it counts as not installed whatever its
    // ActiveState.
    s.installed = load == "loaded";
    if (!s.installed)
        return s;
    // A reloading unit is still up, so it counts as running; "failed" and "inactive" both end as
    // Stopped.
    if (active == "active" || active == "reloading")
        s.state = ServiceState::Running;
    else if (active == "activating")
        s.state = ServiceState::StartPending;
    else if (active == "deactivating")
        s.state = ServiceState::StopPending;
    else
        s.state = ServiceState::Stopped;
    return s;
}

ServiceStatus SystemdServiceManager::query(const QString &name)
{
    if (name.isEmpty() || m_program.isEmpty())
        return {};
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(m_program, arguments(name), QIODevice::ReadOnly);
    if (!p.waitForStarted(m_timeoutMs))
        return {};
    // Start and finish each get the full timeout: with 3000 ms a query may block for about 6 s,
    // plus up to 1 s after the kill.
    if (!p.waitForFinished(m_timeoutMs)) {
        p.kill();
        p.waitForFinished(1000);
        return {};
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {};
    return parse(p.readAllStandardOutput());
}

} // namespace platform
