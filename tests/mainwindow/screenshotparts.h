#pragma once
// Helpers of the programs that write screenshots of the main window.
#include "app/startuproutines.h"
#include "connect/discovereddevice.h"
#include "mainwindow/vornixclientmain.h"
#include "screenkit.h"
#include "support/screenshots/screenshotmain.h"
#include "shell/sendersettings.h"
#include "support/testhome.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QTranslator>

#include <cstdio>
#include <functional>

namespace shots {

using screenkit::shoot;
using screenkit::wait;
using screenkit::waitFor;

// Settings of the program's own below `home`, so that a developer's real ones are
// neither read nor changed (HOME stays: the pictures show no temporary path); the
// client's style sheet and the translation `lang`.
inline void prepareClient(TestHome &home, QTranslator &translator, const QString &lang)
{
    home.keepHome().install();
    writeClientName(QStringLiteral("Desk PC"));
    startup::loadStyleSheet(QStringLiteral("blue"));
    translator.load(QStringLiteral(":/lang/%1.qm").arg(lang));
    QCoreApplication::installTranslator(&translator);
}

// The main() of the main window's screenshot programs: screenshotMain, with the
// settings, style sheet and --lang translation of prepareClient and a runtime
// folder of the program's own.
template <typename Body>
int clientScreenshotMain(ScreenshotCli &cli, int argc, char **argv, Body body)
{
    return screenshotMain(cli, argc, argv, [&](const ScreenshotRun &run) {
        TestHome home;
        home.runtime(QStringLiteral("."));
        QTranslator translator;
        prepareClient(home, translator, run.cli.value("lang"));
        return body(run);
    });
}

inline DiscoveredDeviceList *sampleDevices()
{
    auto *list = new DiscoveredDeviceList;
    const char *const names[][2] = {{"Board Room", "192.168.1.20"},
                                    {"Training Hall 2", "192.168.1.31"},
                                    {"Reception Screen", "192.168.1.47"}};
    for (const auto &n : names) {
        DiscoveredDevice d;
        d.name = QString::fromUtf8(n[0]);
        d.ip = QString::fromLatin1(n[1]);
        d.sn = QStringLiteral("100100");
        list->append(d);
    }
    return list;
}

} // namespace shots
