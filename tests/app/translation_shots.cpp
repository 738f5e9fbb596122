// Not a test: writes screenshots of the main window and three dialogs in the
// given languages, for review of the translations.
//   translation_shots --out DIR [--langs ja,ru] [--screens 1920x1080,2880x1620]
#include "app/startuproutines.h"
#include "connect/messengercmdcode.h"
#include "mainwindow/screenshotparts.h"
#include "mainwindow/testparts.h"
#include "mainwindow/vornixclientmain.h"
#include "mainwindow/windowwidgets.h"
#include "pages/dialogabout.h"
#include "pages/dialogpassword.h"
#include "pages/dialogshortcut.h"
#include "screenshots/screenshotcli.h"
#include "shell/prompttimer.h"
#include "shell/sendersettings.h"
#include "support/testhome.h"
#include "widgets/screenmetrics.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTranslator>

#include <cstdio>
#include <memory>

namespace {

using namespace shots;

// Writes one picture, in the format QImage takes from the file's suffix, reports the path on
// stdout or stderr, and returns the outcome for the callers to add up.
bool save(const QImage &image, const QString &file)
{
    const bool ok = image.save(file);
    std::fprintf(ok ? stdout : stderr, "%s %s\n", ok ? "written" : "cannot write", qPrintable(file));
    return ok;
}

// A dialog over a dark backdrop, so its translucent shadow shows.
bool shootDialog(QWidget *d, const QString &file)
{
    d->show();
    wait(200);
    QImage image(d->size(), QImage::Format_ARGB32);
    image.fill(QColor(0x3A, 0x40, 0x58));
    QPainter p(&image);
    // DrawChildren without DrawWindowBackground leaves out the dialog's own window background,
    // which would otherwise paint over the backdrop filled in above. The painter is ended before
    // the image is saved.
    d->render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
    p.end();
    d->hide();
    return save(image, file);
}

// Takes the six pictures of one language at one screen size. The caller must have installed the
// translator and set the screen size override, since the widgets are built here. Each block
// destroys its widget before the next one is made.
bool shootLanguage(const QString &lang, const QSize &screen, const QString &dir)
{
    // For ja at 1920x1080 the tag is "_ja_1920x1080.png", so the first file is
    // main_nodevice_ja_1920x1080.png. Language and size in the name keep the runs from overwriting
    // each other.
    const QString tag = QStringLiteral("_%1_%2x%3.png").arg(lang).arg(screen.width()).arg(screen.height());
    bool ok = true;
    {
        // The texts are set before the parts are moved into the window, because the pointer is
        // empty after the move.
        auto parts = std::make_unique<TestParts>();
        parts->networkNameText = QStringLiteral("Office 5G");
        parts->localIpText = QStringLiteral("192.168.1.8");
        VornixClientMain w(std::move(parts), nullptr);
        w.move(startup::windowPosition(QRect(QPoint(0, 0), screen), w.width(), w.height()));
        w.show();
        // &= on a bool evaluates its right side every time, so a picture that fails does not stop
        // the later ones. The same window then goes on to the next state, so the order of the
        // steps matters.
        ok &= shoot(w, screen, dir + "/main_nodevice" + tag);
        w.deviceAvailibleList(sampleDevices());
        ok &= shoot(w, screen, dir + "/main_devices" + tag);
        w.updateLayoutStatus(STATUS_CONNECTED);
        w.dealCMD(short(MessengerCmdCode::MultiScreen), short(2)); // the receiver offers full screen
        ok &= shoot(w, screen, dir + "/main_connected" + tag);
        if (DialogPublic *message = shownMessage())
            message->hide();
    }
    {
        DialogPassword d;
        // The title is set by hand from the translated pattern. The dialog must have a QLabel
        // named label_title, as the result of findChild is used directly.
        d.findChild<QLabel *>(QStringLiteral("label_title"))
            ->setText(DialogPassword::tr("input %1 password").arg(QStringLiteral("Board Room")));
        ok &= shootDialog(&d, dir + "/password" + tag);
    }
    {
        DialogAbout d;
        ok &= shootDialog(&d, dir + "/about" + tag);
    }
    {
        DialogShortcut d;
        ok &= shootDialog(&d, dir + "/hotkeys" + tag);
    }
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    ScreenshotCli cli(QStringLiteral("translation_shots"),
                      QStringLiteral("Screenshots of the main window and three dialogs per language."),
                      QStringLiteral("per language and size, main_nodevice, main_devices, main_connected, password, "
                                     "about and hotkeys, each as NAME_LANG_WxH.png"));
    cli.addOption({"langs", "Languages, comma-separated (en es tw zh ja pl pt ru vi id; default ja,ru).", "codes",
                   "ja,ru"});
    cli.addOption({"screens", "Pretended screen sizes, comma-separated (default 1920x1080,2880x1620).", "WxH,...",
                   "1920x1080,2880x1620"});
    // The arguments are parsed and the sizes checked before QApplication is constructed, so a
    // wrong command line ends the run before any window system connection is made.
    if (const int code = cli.parse(argc, argv); code != ScreenshotCli::Go)
        return code;
    QList<QSize> screens;
    for (const QString &s : cli.value("screens").split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        screens << ScreenshotCli::parseSize(s);
        // QSize::isEmpty holds when either side is zero or less, so one bad entry ends the whole
        // run before a picture is taken.
        if (screens.last().isEmpty()) {
            std::fprintf(stderr, "translation_shots: bad screen size '%s' (WxH, e.g. 2880x1620)\n", qPrintable(s));
            return ScreenshotCli::UsageError;
        }
    }
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("PalventoClient"));
    if (!cli.makeOutDir())
        return 1;
    const QString dir = cli.outDir();

    TestHome home;
    home.keepHome().install();
    QStandardPaths::setTestModeEnabled(true);
    PromptTimer::setManual(true);
    writeClientName(QStringLiteral("Desk PC"));
    startup::loadStyleSheet(QStringLiteral("blue"));

    bool ok = true;
    for (const QString &lang : cli.value("langs").split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        // The translator lives for one pass of the loop. It is installed before any widget is
        // built and removed at the end, so languages do not stack up.
        QTranslator translator;
        // A language without a resource makes the exit code 1, but the remaining languages are
        // still shot.
        if (!translator.load(QStringLiteral(":/lang/%1.qm").arg(lang))) {
            std::fprintf(stderr, "no translation %s\n", qPrintable(lang));
            ok = false;
            continue;
        }
        app.installTranslator(&translator);
        for (const QSize &screen : screens) {
            setScreenSizeOverride(screen);
            ok &= shootLanguage(lang, screen, dir);
        }
        app.removeTranslator(&translator);
    }
    return ok ? 0 : 1;
}
