/*
 * Gathers what the fatal-signal code needs and hands it over ahead of time: folders, the client
 * version, and a ready command line for a separate reporter program. Installing the handlers and
 * configuring them are separate steps, so signals can be caught before the settings are read.
 * Defaults come from defaultCrashHandlerSettings, and a caller may change them before
 * configureCrashHandler turns them into arguments.
 */
#include "shell/crash/crashhandler.h"

#include "platform/folders/runtimedir.h"
#include "platform/signals/fatalsignals.h"
#include "shell/common.h"
#include "shell/logging/qslog.h"
#include "shell/privatefiles.h"
#include "shell/settingsfiles.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>
#include <QUrl>

namespace {
const char *const ClientVersion = "7.6.415";
}

QString crashLogDir(const QString &logDir)
{
    return logDir + QStringLiteral("/Vornix_Log");
}

void installCrashHandler()
{
    platform::installFatalSignalHandlers();
}

void prepareCrashHandlingForThread()
{
    platform::prepareThreadForFatalSignals();
}

QString readCrashReportUrl()
{
    QSettings settings(settingsfiles::path(SettingsFile::Settings), QSettings::IniFormat);
    const QString url = settings.value(QStringLiteral("/other/crash_report_url")).toString();
    if (url.isEmpty())
        return QString::fromLatin1(DefaultCrashReportUrl);
    // A refused address falls back to the default just as an empty one does, so the reporter is
    // always given an address of an accepted kind.
    if (!isCrashReportUrlAccepted(url)) {
        QLOG_WARN() << "crash_report_url ignored: only http and https addresses are used";
        return QString::fromLatin1(DefaultCrashReportUrl);
    }
    return url;
}

bool isCrashReportUrlAccepted(const QString &url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    const QString scheme = parsed.scheme();
    return parsed.isValid() && !parsed.host().isEmpty()
           && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

CrashHandlerSettings defaultCrashHandlerSettings()
{
    CrashHandlerSettings s;
    s.logDir = getLogDirPath();
    s.reportUrl = readCrashReportUrl();
    const QString beside = QCoreApplication::applicationDirPath() + QLatin1Char('/')
                           + QLatin1String(CrashReporterProgramName);
    const QString built = QStringLiteral(PC_BINARY_DIR "/tools/crash-reporter/")
                          + QLatin1String(CrashReporterProgramName);
    // An installed reporter beside the program wins; otherwise the build tree's path is used,
    // without a check that it exists.
    s.reporterProgram = QFileInfo::exists(beside) ? beside : built;
    s.restartProgram = QCoreApplication::applicationFilePath();
    s.guardFile = platform::runtimeDir() + QStringLiteral("/crash-restarts");
    return s;
}

void configureCrashHandler(const CrashHandlerSettings &s)
{
    // The handler only writes into these; made here, they are the user's alone.
    makePrivateDir(s.logDir);
    makePrivateDir(crashLogDir(s.logDir));
    platform::FatalSignalConfig config;
    config.logDir = s.logDir;
    config.version = QString::fromLatin1(ClientVersion);
    config.reporterProgram = s.reporterProgram;
    // Each option is followed by its value as a separate list entry, so paths with spaces need no
    // quoting. With the defaults this gives a wait of 2000 ms and at most 3 restarts in a window
    // of 60 s.
    config.reporterArguments = QStringList{
        QStringLiteral("--url"), s.reportUrl,
        QStringLiteral("--wait-ms"), QString::number(s.waitMs),
        QStringLiteral("--max-restarts"), QString::number(s.maxRestarts),
        QStringLiteral("--window-s"), QString::number(s.windowSeconds),
        QStringLiteral("--mac"), s.macAddress,
        QStringLiteral("--ip"), s.localIp};
    // Left out together with its value when empty, so that no option is passed without one; the
    // same holds for the guard file.
    if (!s.restartProgram.isEmpty())
        config.reporterArguments << QStringLiteral("--restart") << s.restartProgram;
    if (!s.guardFile.isEmpty())
        config.reporterArguments << QStringLiteral("--guard-file") << s.guardFile;
    platform::configureFatalSignalHandling(config);
}
