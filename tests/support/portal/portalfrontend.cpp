/*
 * Runs the system's portal front-end as a child process over a private folder of .portal files and
 * tells from bus-name ownership when it is up. Back-ends are written to the folder first; start()
 * then ends an earlier run, makes sure a permission store owns its name, launches with --replace
 * and polls until the portal name belongs to the new process id. A failed launch and a plain
 * stop() share one teardown, which also puts back a front-end that was displaced.
 */
#include "portalfrontend.h"

#include "recordingbackend.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QThread>

#include <functional>

#include <signal.h>

namespace portaltest {
namespace {

const QString kFrontEnd = QStringLiteral("/usr/libexec/xdg-desktop-portal");
const QString kPermissionStore = QStringLiteral("/usr/libexec/xdg-permission-store");
const QString kDesktopName = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kStoreName = QStringLiteral("org.freedesktop.impl.portal.PermissionStore");

// A connection of the fixture's own for its questions to the bus, so that the
// test's session-bus connection sees only what the test does.
QDBusConnection fixtureBus()
{
    return QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("portaltest-frontend"));
}

// 0 stands for no owner: an unreachable bus, a free name and a failed query give it alike, and
// callers test for 0 rather than for an error.
uint ownerPid(const QString &name)
{
    QDBusConnectionInterface *bus = fixtureBus().interface();
    if (!bus)
        return 0;
    const QDBusReply<uint> pid = bus->servicePid(name);
    return pid.isValid() ? pid.value() : 0;
}

// Asks the bus again every 20 ms until accept takes the owner's process id. accept also sees 0
// while nobody owns the name, so it has to turn that down itself.
bool waitForOwner(const QString &name, const std::function<bool(uint)> &accept, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        if (accept(ownerPid(name)))
            return true;
        QThread::msleep(20);
    }
    return false;
}

} // namespace

PortalFrontEnd::PortalFrontEnd(const QString &desktop) : m_desktop(desktop)
{
    // A list such as "ubuntu:GNOME" gives its first entry, "ubuntu". The same word goes into UseIn
    // and into the front-end's environment, which have to agree for the back-ends to be picked.
    if (m_desktop.isEmpty())
        m_desktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP").section(QLatin1Char(':'), 0, 0);
    if (m_desktop.isEmpty())
        m_desktop = QStringLiteral("pctest");
    QDir(m_dir.path()).mkpath(QStringLiteral("portals"));
}

PortalFrontEnd::~PortalFrontEnd()
{
    stop();
    if (m_permissionStore) {
        m_permissionStore->terminate();
        if (!m_permissionStore->waitForFinished(3000))
            m_permissionStore->kill();
        m_permissionStore->waitForFinished(1000);
    }
}

QString PortalFrontEnd::portalDir() const
{
    return m_dir.filePath(QStringLiteral("portals"));
}

void PortalFrontEnd::addPortal(const QString &name, const QStringList &interfaces)
{
    // For "pctest" this writes pctest.portal, with a DBusName ending in .pctest and the interfaces
    // joined by semicolons. A second call with the same name overwrites the file, and a file that
    // cannot be opened is skipped silently. The files have to be there before start().
    QFile f(QDir(portalDir()).filePath(name + QStringLiteral(".portal")));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    f.write(QStringLiteral("[portal]\nDBusName=org.freedesktop.impl.portal.desktop.%1\nInterfaces=%2;\nUseIn=%3\n")
                .arg(name, interfaces.join(QLatin1Char(';')), m_desktop)
                .toUtf8());
    m_portalFiles << f.fileName();
}

void PortalFrontEnd::addBackEnd(const RecordingBackEnd &backEnd)
{
    addPortal(backEnd.name(), backEnd.interfaces());
}

bool PortalFrontEnd::ensurePermissionStore(QString *why)
{
    if (ownerPid(kStoreName) != 0)
        return true;
    m_permissionStore = std::make_unique<QProcess>();
    m_permissionStore->setProcessChannelMode(QProcess::MergedChannels);
    m_permissionStore->setStandardOutputFile(m_dir.filePath(QStringLiteral("permission-store.log")));
    m_permissionStore->start(kPermissionStore, QStringList());
    if (!m_permissionStore->waitForStarted(5000)
        || !waitForOwner(kStoreName, [](uint pid) { return pid != 0; }, 10000)) {
        if (why)
            *why = QStringLiteral("xdg-permission-store did not come up");
        return false;
    }
    return true;
}

bool PortalFrontEnd::start(QString *why)
{
    stop();
    // Besides reporting, it runs stop(), so a half-started process is ended and a displaced
    // front-end comes back.
    const auto fail = [this, why](const QString &text) {
        if (why)
            *why = text + QStringLiteral("\nfront-end log:\n") + log();
        stop();
        return false;
    };
    if (!fixtureBus().isConnected())
        return fail(QStringLiteral("no session bus (DBUS_SESSION_BUS_ADDRESS names no bus of the test's)"));
    if (!QFile::exists(kFrontEnd))
        return fail(kFrontEnd + QStringLiteral(" is not installed (scripts/install-deps)"));
    if (!ensurePermissionStore(why))
        return false;
    // Has to be asked before the launch: afterwards the name belongs to the new process and the
    // old owner can no longer be seen.
    const uint before = ownerPid(kDesktopName);
    if (before != 0 && !m_frontEnd)
        m_replaced = true;

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DESKTOP_PORTAL_DIR"), portalDir());
    env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), m_desktop);
    m_frontEnd = std::make_unique<QProcess>();
    m_frontEnd->setProcessEnvironment(env);
    m_frontEnd->setProcessChannelMode(QProcess::MergedChannels);
    m_frontEnd->setStandardOutputFile(m_dir.filePath(QStringLiteral("frontend-%1.log").arg(++m_runs)));
    QStringList args{QStringLiteral("--replace")};
    if (qEnvironmentVariable("PC_PORTAL_VERBOSE") == QLatin1String("1"))
        args << QStringLiteral("-v");
    m_frontEnd->start(kFrontEnd, args);
    if (!m_frontEnd->waitForStarted(5000))
        return fail(QStringLiteral("xdg-desktop-portal did not start: ") + m_frontEnd->errorString());
    const uint pid = uint(m_frontEnd->processId());
    // Comparing with the child's own id matters because the old front-end may still hold the name
    // for a moment, and a check for just some owner would pass too early.
    if (!waitForOwner(kDesktopName, [pid](uint owner) { return owner == pid; }, 10000))
        return fail(QStringLiteral("xdg-desktop-portal did not take %1 within 10 s").arg(kDesktopName));
    return true;
}

bool PortalFrontEnd::running() const
{
    return m_frontEnd && m_frontEnd->state() == QProcess::Running;
}

void PortalFrontEnd::freeze()
{
    if (running())
        ::kill(pid_t(m_frontEnd->processId()), SIGSTOP);
}

void PortalFrontEnd::thaw()
{
    if (running())
        ::kill(pid_t(m_frontEnd->processId()), SIGCONT);
}

void PortalFrontEnd::stop()
{
    if (!m_frontEnd)
        return;
    // A process held by SIGSTOP does not act on SIGTERM until it is continued, so a frozen
    // front-end would sit out the full 5 s and then be killed.
    thaw();
    m_frontEnd->terminate();
    if (!m_frontEnd->waitForFinished(5000)) {
        m_frontEnd->kill();
        m_frontEnd->waitForFinished(2000);
    }
    m_frontEnd.reset();
    restoreReplaced();
}

// The desktop's own front-end again, with the test's environment (the one the
// desktop gave it), as its own process: it ends with the bus.
void PortalFrontEnd::restoreReplaced()
{
    if (!m_replaced)
        return;
    m_replaced = false;
    QProcess again;
    again.setProgram(kFrontEnd);
    again.setArguments({QStringLiteral("--replace")});
    again.setStandardOutputFile(m_dir.filePath(QStringLiteral("restored.log")));
    again.setStandardErrorFile(m_dir.filePath(QStringLiteral("restored.log")));
    qint64 pid = 0;
    // Detached, as an ordinary child would be killed when this local QProcess goes.
    if (!again.startDetached(&pid))
        return;
    waitForOwner(kDesktopName, [pid](uint owner) { return owner == uint(pid); }, 10000);
}

QString PortalFrontEnd::log() const
{
    QFile f(m_dir.filePath(QStringLiteral("frontend-%1.log").arg(m_runs)));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace portaltest
