// Writes screenshots of the update dialogs for review:
//   update_shots --out DIR [--screen 1920x1080] [--lang en]
#include "screenshots/screenshotcli.h"
#include "screenshots/screenshotmain.h"
#include "update/updatemessagedialog.h"
#include "update/updateprogressdialog.h"
#include "widgets/kitresources.h"
#include "widgets/screenmetrics.h"

#include <QApplication>
#include <QPixmap>
#include <QStandardPaths>
#include <QTest>
#include <QTranslator>

// Puts the two update dialogs into four states and saves a PNG of each, using replies and progress
// numbers written in the code. The lambda in main gets the run's screen size, drives the dialogs
// through their own event methods and hands them to shoot. There the widget is shown and the event
// loop runs for 300 ms, so layout and painting can finish before the grab. A failed picture
// doesn't stop the later ones, but makes the lambda return 1.
static bool shoot(QWidget *w, const QString &file)
{
    w->move(40, 40);
    w->show();
    w->raise();
    QTest::qWait(300);
    const QPixmap pm = w->grab();
    const bool ok = !pm.isNull() && pm.save(file);
    std::printf("%s %s (%dx%d)\n", ok ? "wrote" : "FAILED", qPrintable(file), pm.width(), pm.height());
    return ok;
}

int main(int argc, char **argv)
{
    ScreenshotCli cli(QStringLiteral("update_shots"), QStringLiteral("Screenshots of the update dialogs."),
                      QStringLiteral("update_prompt_WxH.png, update_prompt_markup_WxH.png, update_progress_WxH.png, "
                                     "update_check_failed_WxH.png"));
    cli.addScreenOption();
    cli.addOption({"lang", "Translation to load (default en).", "code", "en"});
    return kitScreenshotMain(cli, argc, argv, [&](const ScreenshotRun &run) {
        const QSize screen = run.screen;
        QApplication::setFont(QFont(QStringLiteral("Noto Sans")));
        // Test mode points the writable standard paths at separate test directories. It is
        // switched on before the dialogs are built, so paths they look up are already the test
        // ones.
        QStandardPaths::setTestModeEnabled(true);

        const QString dir = cli.outDir();
        const QString tag = QStringLiteral("_%1x%2").arg(screen.width()).arg(screen.height());
        bool ok = true;

        UpdateMessageDialog prompt;
        // %0A is a percent-encoded line break, which keeps raw line breaks out of the JSON string.
        prompt.Slot_EventNewVersion(QByteArrayLiteral(
            "{\"code\":0,\"needUpdate\":true,\"versionCode\":\"471\",\"packageUrl\":\"https://updates.example/p\","
            "\"md5Code\":\"00\",\"updateInfo\":\"Palvento 7.7%0A%0A- Faster screen casting on busy networks%0A"
            "- Sound now follows the receiver's volume%0A- The annotation pen remembers its colour%0A"
            "- Fixes for reconnecting after sleep\"}"));
        // Unlike &&, &= still evaluates its right side when ok is already false, so the later
        // shots are taken too.
        ok &= shoot(&prompt, dir + "/update_prompt" + tag + ".png");
        prompt.hide();
        // Notes in rich text that name images: the text keeps its markup, the images are left out.
        prompt.Slot_EventNewVersion(QByteArrayLiteral(
            "{\"code\":0,\"needUpdate\":true,\"versionCode\":\"472\",\"packageUrl\":\"https://updates.example/p\","
            "\"md5Code\":\"00\",\"updateInfo\":\"%3Cp%3E%3Cb%3EPalvento 7.8%3C/b%3E%3C/p%3E%3Cul%3E%3Cli%3EQuicker "
            "reconnects%3C/li%3E%3Cli%3E%3Ci%3EQuieter%3C/i%3E fan while casting%3C/li%3E%3C/ul%3E"
            "%3Cimg src=%22/usr/share/pixmaps/debian-logo.png%22%3E%3Cimg src=%22file:///etc/hostname%22%3E"
            "%3Cimg src=%22http://updates.example/banner.png%22%3E\"}"));
        ok &= shoot(&prompt, dir + "/update_prompt_markup" + tag + ".png");
        prompt.hide();

        UpdateProgressDialog progress;
        progress.EventDownloadStart();
        // 38123520 of 91750400 is about 41.6 %, a download well under way.
        progress.EventDownloadProgress(38123520, 91750400);
        ok &= shoot(&progress, dir + "/update_progress" + tag + ".png");
        // The dialog is still visible from the last shot, so show() changes nothing and the wait
        // in shoot gives it time to repaint.
        progress.EventCheckingFileFailed();
        ok &= shoot(&progress, dir + "/update_check_failed" + tag + ".png");
        return ok ? 0 : 1;
    });
}
