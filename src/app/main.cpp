// Process start-up of Palvento Client.
#include "app/tvmirroradapter.h"
#include "api/apicontroller.h"
#include "api/apistarter.h"
#include "app/startuproutines.h"
#include "mainwindow/mainwindowsettings.h"
#include "mainwindow/vornixclientmain.h"
#include "platform/display/displayprobe.h"
#include "platform/proc/processes.h"
#include "platform/qtenv/clientqtenvironment.h"
#include "platform/signals/quitsignals.h"
#include "platform/window/windowmapguard.h"
#include "sender/audio/audiosettings.h"
#include "shell/common.h"
#include "shell/crash/crashhandler.h"
#include "shell/hardinfomanager.h"
#include "shell/logging/qslog.h"
#include "shell/logging/qtmessages.h"
#include "shell/privatefiles.h"
#include "shell/single_instance/instancelock.h"
#include "shell/single_instance/logredaction.h"
#include "shell/single_instance/singleapplication.h"

#include <QGuiApplication>
#include <QScreen>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <string>

namespace {

// What is answered before anything starts, without an application object (Qt's
// needs a display): --help, --version, and a start without a display, which Qt's X
// plugin would end with an abort and no word. True with *status set when the
// process ends here.
bool answeredBeforeStart(int argc, char **argv, int *status)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    switch (startup::commandLineRequest(arguments)) {
    case startup::CommandLineRequest::Help:
        std::fputs(startup::usageText().toLocal8Bit().constData(), stdout);
        *status = 0;
        return true;
    case startup::CommandLineRequest::Version:
        std::fputs(startup::versionText().toLocal8Bit().constData(), stdout);
        *status = 0;
        return true;
    case startup::CommandLineRequest::Start:
        break;
    }
    const std::string missing = platform::missingDisplay(argc, argv);
    if (missing.empty())
        return false;
    std::fprintf(stderr, "%s: cannot open the display (%s)\n", startup::ApplicationName, missing.c_str());
    *status = startup::NoDisplayExitStatus;
    return true;
}

void openLog(const QString &logDir, QsLogging::Level consoleLevel)
{
    QsLogging::Logger &logger = QsLogging::Logger::instance();
    logger.setLoggingLevel(QsLogging::TraceLevel);
    const QsLogging::DestinationPtr file = QsLogging::DestinationFactory::createFileDestination(
        logDir + QStringLiteral("/Palvento.txt"), true, startup::LogFileMaxBytes, startup::LogFileBackups);
    // The file keeps every line; a terminal shows warnings and worse unless asked.
    const QsLogging::DestinationPtr debugger = QsLogging::DestinationFactory::createDebugDestination(consoleLevel);
    logger.addDestination(debugger);
    logger.addDestination(file);
}

// The crash reporter names this PC by its Wi-Fi hardware address and LAN address.
void configureCrashReports(const QString &logDir)
{
    HardInfoManager identity;
    CrashHandlerSettings settings = defaultCrashHandlerSettings();
    settings.logDir = logDir;
    settings.macAddress = identity.getMacAddress();
    settings.localIp = identity.getLocalIp();
    configureCrashHandler(settings);
}

} // namespace

int main(int argc, char **argv)
{
    // Qt's own settings for this process (platform/qtenv/client-qt-environment.txt):
    // the tests, benchmarks and scripts read the same list.
    // On a Wayland desktop the windows go through XWayland where an X server answers.
    const char *platformNote = platform::applyClientQtEnvironment();
    int status = 0;
    if (answeredBeforeStart(argc, argv, &status))
        return status;
    installCrashHandler();
    QsLogging::installQtMessageHandler();
    SingleApplication a(argc, argv, true, SingleApplication::UserOnly, startup::MessageTimeoutMs);
    platform::installWindowMapGuard();
    QApplication::setApplicationName(QString::fromLatin1(startup::ApplicationName));
    QApplication::setQuitOnLastWindowClosed(false);
    startup::loadStyleSheet(QStringLiteral("blue"));
    startup::loadTranslator();

    const QString logDir = getLogDirPath();
    makePrivateDir(logDir);
    // An older version left its settings, history and logs readable by others.
    const int restricted = makeClientFilesPrivate();
    openLog(logDir, QsLogging::consoleLevel(QCoreApplication::arguments(), qgetenv("PALVENTO_LOG_LEVEL")));
    QsLogging::logEarlyQtMessages();
    configureCrashReports(logDir);

    QLOG_INFO() << QString(72, QLatin1Char('*'));
    QLOG_INFO() << "Palvento Client Start" << "ver::" << startup::ClientVersion;
    if (platformNote)
        QLOG_INFO() << platformNote;
    QLOG_INFO() << qPrintable(QStringLiteral("Qt platform: ") + QGuiApplication::platformName());
    if (restricted > 0)
        QLOG_INFO() << "made" << restricted << "files of an older version private";
    QLOG_DEBUG() << "a.isPrimary " << a.isPrimary();
    QLOG_DEBUG() << "a.isSecondary " << a.isSecondary();

    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        arguments << QString::fromUtf8(argv[i]);
        // Codes and passwords given with "pin:" stay out of the log.
        QLOG_INFO() << " i::" << i << " arg::" << redactedForLog(arguments.last());
    }

    if (createInstanceLock(startup::InstanceLockKey) == -1) {
        QLOG_DEBUG() << "Drevallo already start..." << QThread::currentThreadId();
        a.sendMessage(startup::startArgumentMessage(arguments), startup::MessageTimeoutMs);
        return -1;
    }

    QLOG_INFO() << "Palvento Client Start by EXE";
    auto *window = new VornixClientMain(nullptr);
    window->setWindowIcon(QIcon(QStringLiteral(":/res/app_icon.png")));
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const QPoint position = startup::windowPosition(available, window->width(), window->height());
    window->dealStartCmd(argc, argv);
    window->move(position);
    window->show();
    bringWindowToFront(platform::WindowHandle(window->winId()), false);
    // The local control API runs only when settings.ini names its port ([api] port=).
    ApiController::instance()->setPreviewFactory([] { return new TvMirrorAdapter; });
    startLocalControlApi({&writeVolumeSetting, &writeExtendScreenEnable, &writeVirtualAudioEnable});

    QObject::connect(&a, &SingleApplication::receivedMessage, window,
                     [window](uint instanceId, QByteArray message) {
                         QLOG_DEBUG() << "the id is::" << instanceId << " the message:"
                                      << redactedForLog(QString::fromUtf8(message));
                         switch (startup::classifyInstanceMessage(message)) {
                         case startup::InstanceMessage::StartArguments:
                             window->raise();
                             window->activateWindow();
                             window->showNormal();
                             window->dealCmdRunning(startup::startArgumentText(message));
                             break;
                         case startup::InstanceMessage::Restore:
                             window->raise();
                             window->activateWindow();
                             window->showNormal();
                             QLOG_DEBUG() << "Quenlor already start..." << QThread::currentThreadId();
                             break;
                         case startup::InstanceMessage::Ignored:
                             break;
                         }
                     });

    if (!platform::raiseProcessPriority())
        QLOG_DEBUG() << "the process priority stays normal";
    // Start-up frees much of what it allocated (decoded art, style sheet parsing):
    // once the window and the delayed start-up steps are done, that goes back.
    QTimer::singleShot(startup::FreeHeapAfterMs, Qt::CoarseTimer, [] { platform::releaseFreeHeap(); });

    // Asked to end from outside (a logout, a service manager, a terminal), the program
    // ends as the window's close ends it: the cast stops and the receiver's input with it.
    platform::quitOnTerminationSignals([window](int signal) {
        QLOG_INFO() << "signal" << signal << "asks the program to end";
        window->exitApp();
    });

    const int result = a.exec();
    delete window;
    return result;
}
