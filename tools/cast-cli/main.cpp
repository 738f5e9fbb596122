// cast-cli: runs one casting session against a receiver for a while and prints what
// happens: each status code the session reports and one line of frame rate a second.
//
//   cast-cli --receiver 10.213.0.2 [--seconds 10] [--window 0x1a00007] [--safe]
//            [--rtsp-port N] [--video-port N] [--fps N]

#include "sender/desktop_rtsp.h"
#include "shell/logging/qslog.h"
#include "shell/logging/qslogdest.h"
#include "shell/socketporttool.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTimer>

#include <cstdio>

// Builds one desktop_rtsp session from the command line, starts it and lets the Qt event loop
// carry it until a one-second timer decides to stop. The port table and the ini file are filled
// before the session object exists, so the session starts with them in place. Status signals and
// the timer share lastStatus and ended: the first records what the session reports, the second
// asks the next tick to quit. The exit code is 0 when the last status was 0, 1 for any other
// outcome and 2 for a missing receiver or a bad window id.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("PalventoClient"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Casts the desktop or one window to a receiver."));
    parser.addHelpOption();
    const QCommandLineOption receiver(QStringLiteral("receiver"), QStringLiteral("Receiver IPv4 address."),
                                      QStringLiteral("address"));
    const QCommandLineOption seconds(QStringLiteral("seconds"), QStringLiteral("How long to cast (default 10)."),
                                     QStringLiteral("s"), QStringLiteral("10"));
    const QCommandLineOption window(QStringLiteral("window"),
                                    QStringLiteral("Window id to cast (decimal or 0x hex); default the desktop."),
                                    QStringLiteral("id"), QStringLiteral("0"));
    const QCommandLineOption safe(QStringLiteral("safe"), QStringLiteral("Send frames in safe mode."));
    const QCommandLineOption rtspPort(QStringLiteral("rtsp-port"), QStringLiteral("Receiver's casting port."),
                                      QStringLiteral("port"));
    const QCommandLineOption videoPort(QStringLiteral("video-port"), QStringLiteral("Receiver's frame port."),
                                       QStringLiteral("port"));
    const QCommandLineOption fps(QStringLiteral("fps"), QStringLiteral("Capture rate: writes /Video/fps of ./Vornix.ini."),
                                 QStringLiteral("n"));
    const QCommandLineOption verbose(QStringLiteral("verbose"), QStringLiteral("Client log on stderr."));
    parser.addOptions({receiver, seconds, window, safe, rtspPort, videoPort, fps, verbose});
    // Ends the program by itself on --help or an unknown option, so the code below sees a parsed
    // command line.
    parser.process(app);

    if (!parser.isSet(receiver)) {
        std::fprintf(stderr, "cast-cli: --receiver is required\n");
        return 2;
    }
    if (parser.isSet(verbose)) {
        QsLogging::Logger &logger = QsLogging::Logger::instance();
        logger.setLoggingLevel(QsLogging::DebugLevel);
        logger.addDestination(QsLogging::DestinationFactory::createFunctorDestination(
            [](const QString &message, QsLogging::Level) { std::fprintf(stderr, "%s\n", qPrintable(message)); }));
    }

    // The port table, as a receiver with movable ports would fill it.
    QJsonObject ports;
    // The table maps a port number written as text to its replacement: --rtsp-port 6000 adds
    // "51040": 6000. A port that isn't given gets no entry.
    if (parser.isSet(rtspPort))
        ports.insert(QStringLiteral("51040"), parser.value(rtspPort).toInt());
    if (parser.isSet(videoPort))
        ports.insert(QStringLiteral("51030"), parser.value(videoPort).toInt());
    if (!ports.isEmpty()) {
        const QJsonObject table{{QStringLiteral("hasChanged"), true}, {QStringLiteral("ports"), ports}};
        socketPortTool::getInstance()->pausePortJson(QJsonDocument(table).toJson(QJsonDocument::Compact));
    }
    if (parser.isSet(fps)) {
        // The relative name places the file in the working directory. The settings object is
        // destroyed at the end of this block, which writes the value out before the session is
        // created; it stays in the file after the run.
        QSettings ini(QStringLiteral("Vornix.ini"), QSettings::IniFormat);
        ini.setValue(QStringLiteral("/Video/fps"), parser.value(fps).toInt());
    }

    bool ok = false;
    // Base 0 lets the prefix choose the base: 0x1a00007 and 27262983 name the same window, while a
    // leading 0 means octal. The default "0" gives a zero handle, which stands for the desktop.
    const platform::WindowHandle target = parser.value(window).toULongLong(&ok, 0);
    if (!ok) {
        std::fprintf(stderr, "cast-cli: bad window id %s\n", qPrintable(parser.value(window)));
        return 2;
    }

    desktop_rtsp session(parser.value(receiver).toLatin1(), target, false, parser.isSet(safe));
    // Stays -1 until a status arrives, so a session that reports nothing ends with exit code 1.
    int lastStatus = -1;
    bool ended = false;
    QObject::connect(&session, &desktop_rtsp::notifyStatus, &app, [&](int status) {
        std::printf("status %d\n", status);
        std::fflush(stdout);
        lastStatus = status;
        if (status != 0)
            ended = true;
    });

    // Text that isn't a number converts to 0, so that, zero and negative values all give a run of
    // one second.
    const int total = qMax(1, parser.value(seconds).toInt());
    std::printf("casting %s to %s:%d (frames to port %d) for %d s\n",
                target ? qPrintable(QStringLiteral("window 0x%1").arg(target, 0, 16)) : "the desktop",
                qPrintable(parser.value(receiver)), socketPortTool::getInstance()->getRtspPort(),
                socketPortTool::getInstance()->getVideoPort(), total);
    std::fflush(stdout);
    session.startRTSP();

    QElapsedTimer clock;
    clock.start();
    int lastFrames = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &app, [&] {
        // The rate is the difference between two running totals: 30 frames at one tick and 58 at
        // the next print as fps 28.
        const int frames = session.framesSent();
        std::printf("t=%llds fps %d (frames %d)\n", clock.elapsed() / 1000, frames - lastFrames, frames);
        std::fflush(stdout);
        lastFrames = frames;
        // The end conditions are looked at once per tick, so a failed status or the time limit can
        // take up to about a second to stop the run.
        if (ended || !session.isRunning() || clock.elapsed() >= qint64(total) * 1000)
            app.quit();
    });
    tick.start(1000);
    app.exec();

    session.stopRTSP();
    // Delivers status signals still queued when the loop ended, so that they count in lastStatus
    // before the exit code is chosen.
    QCoreApplication::processEvents();
    std::printf("stopped, last status %d, frames %d\n", lastStatus, lastFrames);
    return lastStatus == 0 ? 0 : 1;
}
