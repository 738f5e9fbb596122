#pragma once
// The main() of a screenshot program of the client's windows, after its command
// line is declared:
//   int main(int argc, char **argv)
//   {
//       ScreenshotCli cli("frame_screens", "...", "main.png, ...");
//       cli.addOption({"lang", "Translation to show.", "code", "en"});
//       return screenshotMain(cli, argc, argv, [&](const ScreenshotRun &run) { return shoot(run.out); });
//   }
// It parses the command line (before the display is opened), makes the client's
// application with its name, the output folder and the pretended screen size
// (--screen, or the display's own without that option), and runs the body, whose
// result is the exit status.
#include "screenshotcli.h"
#include "widgets/screenmetrics.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

struct ScreenshotRun
{
    const ScreenshotCli &cli;
    QSize screen; // the pretended screen
    QString out;  // the output folder, made
};

template <typename Body>
int screenshotMain(ScreenshotCli &cli, int argc, char **argv, Body body)
{
    if (const int code = cli.parse(argc, argv); code != ScreenshotCli::Go)
        return code;
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("PalventoClient"));
    if (!cli.makeOutDir())
        return 1;
    QSize screen = cli.screenSize();
    if (screen.isEmpty())
        screen = QGuiApplication::primaryScreen()->geometry().size();
    setScreenSizeOverride(screen);
    return body(ScreenshotRun{cli, screen, cli.outDir()});
}
