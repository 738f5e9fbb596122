/*
 * Starts program files as detached processes and keeps a list of installer requests, which are
 * logged but not run. programLauncher chooses between an installed launcher and the process
 * launcher. The installer functions share one list, guarded by one mutex.
 */
#include "platform/launch/programlauncher.h"

#include "platform/backends.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMutex>
#include <QProcess>

Q_LOGGING_CATEGORY(lcLaunch, "pc.platform.launch")
Q_LOGGING_CATEGORY(lcInstaller, "pc.platform.installer")

namespace platform {

bool ProcessProgramLauncher::startProgram(const QString &program, const QStringList &arguments)
{
    const QFileInfo info(program);
    // A relative name is refused, so the working folder below is always a full path. isFile is
    // false for folders and missing files.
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
    // The program runs in its own folder and outlives this process. True means that it was
    // started, not that it did its work.
    const bool ok = QProcess::startDetached(program, arguments, info.absolutePath(), &pid);
    if (ok)
        qCInfo(lcLaunch) << "started" << program << "pid" << pid;
    else
        qCWarning(lcLaunch) << "could not start" << program;
    return ok;
}

ProgramLauncher &programLauncher()
{
    static ProcessProgramLauncher process;
    // Read on each call, so a launcher installed later takes effect for the next caller.
    ProgramLauncher *installed = backends()->launcher;
    return installed ? *installed : process;
}

namespace {
QMutex sInstallerMutex;
QStringList sRequestedInstallers;
} // namespace

void openInstaller(const QString &path)
{
    {
        // The lock covers the append alone; the logging below runs without it.
        QMutexLocker lock(&sInstallerMutex);
        sRequestedInstallers.append(path);
    }
    qCInfo(lcInstaller) << "installer" << path
                        << "not started: its components are built in on this platform, nothing to install";
}

QStringList requestedInstallers()
{
    QMutexLocker lock(&sInstallerMutex);
    // The list is copied while the lock is held, so later requests do not change what the caller
    // got.
    return sRequestedInstallers;
}

void clearRequestedInstallers()
{
    QMutexLocker lock(&sInstallerMutex);
    sRequestedInstallers.clear();
}

} // namespace platform
