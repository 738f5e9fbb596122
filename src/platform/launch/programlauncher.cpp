#include "platform/launch/programlauncher.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>

#include <atomic>

Q_LOGGING_CATEGORY(lcLaunch, "pc.platform.launch")

namespace platform {

bool ProcessProgramLauncher::startProgram(const QString &program, const QStringList &arguments)
{
    const QFileInfo info(program);
    if (!info.isAbsolute() || !info.isFile()) {
        qCWarning(lcLaunch) << "not a program file:" << program;
        return false;
    }
    // Readable, writable and executable by its owner only.
    if (!QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                            | QFileDevice::ReadUser | QFileDevice::WriteUser
                                            | QFileDevice::ExeUser)) {
        qCWarning(lcLaunch) << "cannot make executable:" << program;
        return false;
    }
    qint64 pid = 0;
    const bool ok = QProcess::startDetached(program, arguments, info.absolutePath(), &pid);
    if (ok)
        qCInfo(lcLaunch) << "started" << program << "pid" << pid;
    else
        qCWarning(lcLaunch) << "could not start" << program;
    return ok;
}

bool RecordingProgramLauncher::startProgram(const QString &program, const QStringList &arguments)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_launches.push_back({program, arguments});
    return m_result;
}

std::vector<RecordingProgramLauncher::Launch> RecordingProgramLauncher::launches() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_launches;
}

void RecordingProgramLauncher::setResult(bool ok)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_result = ok;
}

void RecordingProgramLauncher::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_launches.clear();
}

namespace {
std::atomic<ProgramLauncher *> g_installed{nullptr};
}

ProgramLauncher &programLauncher()
{
    static ProcessProgramLauncher process;
    ProgramLauncher *installed = g_installed.load();
    return installed ? *installed : process;
}

void setProgramLauncher(ProgramLauncher *launcher) { g_installed.store(launcher); }

} // namespace platform
