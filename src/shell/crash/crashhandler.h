#pragma once
#include <QString>

// Where crash reports go when the settings name no service. The ".invalid" host
// never resolves, so an unconfigured client posts nothing.
constexpr const char *DefaultCrashReportUrl = "http://crash-report.vornix.invalid/log.php";
constexpr const char *CrashReporterProgramName = "palvento-crash-reporter";

struct CrashHandlerSettings
{
    QString logDir;
    QString reportUrl;
    QString reporterProgram;
    QString restartProgram; // started again after a crash; empty: no restart
    QString guardFile;      // restart history shared by the user's reporters
    int waitMs = 2000;
    int maxRestarts = 3;
    int windowSeconds = 60;
    QString macAddress = QStringLiteral("UNKNOWN MAC");
    QString localIp;
};

// Catches fatal signals from here on (the first step of start-up).
void installCrashHandler();

// Lets a fatal stack overflow in the calling worker thread be reported too
// (call once at the start of the thread's work).
void prepareCrashHandlingForThread();

// The crash-report service: "/other/crash_report_url" of settings.ini when it is an
// http or https address, else the default.
QString readCrashReportUrl();
// True for an http or https address with a host: the only kind reports are posted to.
bool isCrashReportUrlAccepted(const QString &url);
// The folder of the crash texts inside the log folder.
QString crashLogDir(const QString &logDir);

// Settings for this client: log folder, report URL, the reporter beside the
// program, the program itself as the copy to start again.
CrashHandlerSettings defaultCrashHandlerSettings();

// Hands the settings to the handler (after the log folder exists).
void configureCrashHandler(const CrashHandlerSettings &settings);
