/*
 * Gathers stateless helpers for logging, settings, address and port checks, file privacy and
 * window raising. Settings and logs share one data folder, whose location comes from
 * settingsfiles, so the privacy pass and the log path work on the same place. Values are read from
 * storage at each call, so a changed setting shows at the next read.
 */
#include "shell/common.h"

#include "platform/proc/processes.h"
#include "platform/window/windowstacking.h"
#include "shell/logging/qslog.h"
#include "shell/privatefiles.h"
#include "shell/settingsfiles.h"

#include <QRegularExpression>
#include <QSettings>

#include <cstdarg>
#include <cstdio>

namespace {
QString dataLocation()
{
    return settingsfiles::dataFolder();
}
} // namespace

void debugPrintf(const char *format, ...)
{
    char buffer[4096];
    va_list args;
    va_start(args, format);
    // The size of 4095 includes the terminator: a message of 5000 characters keeps 4094 and loses
    // 906.
    std::vsnprintf(buffer, 4095, format, args);
    va_end(args);
    buffer[sizeof(buffer) - 1] = '\0';
    if (QsLogging::Logger::instance().loggingLevel() <= QsLogging::DebugLevel)
        QLOG_DEBUG() << "debug:" << static_cast<const char *>(buffer);
}

int readVolumeSetting()
{
    QSettings settings(settingsfiles::path(SettingsFile::Settings), QSettings::IniFormat);
    // The default of 100 serves a missing key only; stored text that is not a number reads as 0,
    // and the range is not limited here.
    return settings.value(QStringLiteral("/other/volume"), QStringLiteral("100")).toInt();
}

bool isIpAddress(const QString &text)
{
    static const QRegularExpression re(QStringLiteral(
        "\\A((2[0-4]\\d|25[0-5]|[01]?\\d\\d?)\\.){3}(2[0-4]\\d|25[0-5]|[01]?\\d\\d?)\\z"));
    return re.match(text).hasMatch();
}

bool isPortAvailable(int port, int ownProcessId)
{
    const QList<platform::TcpListener> listeners = platform::tcpListeners();
    for (const platform::TcpListener &l : listeners) {
        if (l.port != port)
            continue;
        // A port this process already listens on counts as available, so a repeated check does not
        // fail on its own listener.
        if (l.pid == ownProcessId) {
            QLOG_DEBUG() << "port" << port << "is used by itself!";
            return true;
        }
        QLOG_DEBUG() << "itself pid" << ownProcessId << " cmd " << l.pid;
        // The owner may be unknown; the log then shows a question mark, and the port still counts
        // as taken.
        const QString owner = l.pid > 0 ? platform::processName(l.pid) : QString();
        QLOG_DEBUG() << "port" << port << "is used by" << (owner.isEmpty() ? QStringLiteral("?") : owner);
        return false;
    }
    QLOG_DEBUG() << "port" << port << "is ready to listen";
    return true;
}

QString getLogDirPath()
{
    const QString base = dataLocation();
    // Only the parent folder is made here; the log folder itself may not exist yet when the path
    // is returned.
    makePrivateDir(base);
    return base + QStringLiteral("/PalventoClientLog");
}

int makeClientFilesPrivate()
{
    const QString data = dataLocation();
    // Without a private data folder the pass ends at once, and 0 then does not mean that nothing
    // needed restricting.
    if (!makePrivateDir(data))
        return 0;
    const QStringList settingsFiles = settingsfiles::fileNames();
    const QStringList archives{QStringLiteral("PalventoWinClientLog*.zip"), QStringLiteral("server-log*.zip"),
                               QStringLiteral("Vornix*.dmp"), QStringLiteral("Vornix.txt*")};
    // Not among them: the public settings file (GlobalVarStorage). It holds this
    // PC's own settings, no receiver's name, address or hardware address, and it
    // stands for the machine-wide public file, so it stays as readable as that one.
    int restricted = makeExistingFilesPrivate(data, settingsFiles + archives, false);
    restricted += makeExistingFilesPrivate(getLogDirPath(), QStringList(), true);
    // Made now, the settings files keep owner-only rights through every later write.
    for (SettingsFile file : {SettingsFile::Palvento, SettingsFile::Settings, SettingsFile::Vornix})
        settingsfiles::makePrivate(file);
    return restricted;
}

int bringWindowToFront(platform::WindowHandle window, bool stayOnTop)
{
    if (!window)
        return 0;
    return platform::raiseWindow(window, stayOnTop) ? 1 : 0;
}

void saveInstallPath(const QString &folder)
{
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Vornix"));
    settings.setValue(QStringLiteral("path"), folder);
}

QString readInstallPath()
{
    // Scope, format, name and key must match saveInstallPath, or the record is not found; a
    // missing record gives an empty string.
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Vornix"));
    return settings.value(QStringLiteral("path")).toString();
}
