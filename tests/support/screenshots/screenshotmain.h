#pragma once
// The main() of a screenshot program of the client's windows, after its command
// line is declared:
//   int main(int argc, char **argv)
//   {
//       ScreenshotCli cli("frame_screens", "...", "main.png, ...");
//       cli.addOption({"lang", "Translation to show.", "code", "en"});
//       return screenshotMain(cli, argc, argv, [&](const ScreenshotRun &run) { return shoot(run.out); });
//   }
// It parses the command line (before the display is opened), makes the
// application (with the client's name, unless applicationName is empty: then the
// program's own), the output folder and the pretended screen size (--screen, or the
// display's own without that option), and runs the body, whose result is the exit
// status. kitScreenshotMain adds the widget kit's resources and the --lang
// translation, for the programs that show single widgets and dialogs.
#include "screenshotcli.h"
#include "widgets/kitresources.h"
#include "widgets/screenmetrics.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTranslator>

struct ScreenshotRun
{
    const ScreenshotCli &cli;
    QSize screen; // the pretended screen
    QString out;  // the output folder, made
};

template <typename Body>
int screenshotMain(ScreenshotCli &cli, int argc, char **argv, Body body,
                   const QString &applicationName = QStringLiteral("PalventoClient"))
{
    if (const int code = cli.parse(argc, argv); code != ScreenshotCli::Go)
        return code;
    QApplication app(argc, argv);
    if (!applicationName.isEmpty())
        app.setApplicationName(applicationName);
    if (!cli.makeOutDir())
        return 1;
    QSize screen = cli.screenSize();
    if (screen.isEmpty())
        screen = QGuiApplication::primaryScreen()->geometry().size();
    setScreenSizeOverride(screen);
    return body(ScreenshotRun{cli, screen, cli.outDir()});
}

template <typename Body>
int kitScreenshotMain(ScreenshotCli &cli, int argc, char **argv, Body body)
{
    return screenshotMain(
        cli, argc, argv,
        [&](const ScreenshotRun &run) {
            KitResources::ensureLoaded();
            QTranslator tr;
            if (tr.load(QStringLiteral(":/lang/%1.qm").arg(run.cli.value("lang"))))
                QCoreApplication::installTranslator(&tr);
            return body(run);
        },
        QString());
}
