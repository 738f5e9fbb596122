#include "shell/crash/crashhandler.h"

#include "platform/folders/runtimedir.h"
#include "platform/signals/fatalsignals.h"
#include "shell/common.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace {
const char *const ClientVersion = "7.6.415";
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
    QSettings settings(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)
                           + QStringLiteral("/settings.ini"),
                       QSettings::IniFormat);
    const QString url = settings.value(QStringLiteral("/other/crash_report_url")).toString();
    return url.isEmpty() ? QString::fromLatin1(DefaultCrashReportUrl) : url;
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
    s.reporterProgram = QFileInfo::exists(beside) ? beside : built;
    s.restartProgram = QCoreApplication::applicationFilePath();
    s.guardFile = platform::runtimeDir() + QStringLiteral("/crash-restarts");
    return s;
}

void configureCrashHandler(const CrashHandlerSettings &s)
{
    platform::FatalSignalConfig config;
    config.logDir = s.logDir;
    config.version = QString::fromLatin1(ClientVersion);
    config.reporterProgram = s.reporterProgram;
    config.reporterArguments = QStringList{
        QStringLiteral("--url"), s.reportUrl,
        QStringLiteral("--wait-ms"), QString::number(s.waitMs),
        QStringLiteral("--max-restarts"), QString::number(s.maxRestarts),
        QStringLiteral("--window-s"), QString::number(s.windowSeconds),
        QStringLiteral("--mac"), s.macAddress,
        QStringLiteral("--ip"), s.localIp};
    if (!s.restartProgram.isEmpty())
        config.reporterArguments << QStringLiteral("--restart") << s.restartProgram;
    if (!s.guardFile.isEmpty())
        config.reporterArguments << QStringLiteral("--guard-file") << s.guardFile;
    platform::configureFatalSignalHandling(config);
}
