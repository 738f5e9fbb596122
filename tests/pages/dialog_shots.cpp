// Not a test: writes a PNG of every dialog at a pretended screen size, for review.
//   dialog_shots --out DIR [--screen WxH] [--lang CODE]
#include "pages/dialogabout.h"
#include "pages/dialogchangename.h"
#include "pages/dialogcheckport.h"
#include "pages/dialoggetshorcut.h"
#include "pages/dialoginstalldriver.h"
#include "pages/dialogloading.h"
#include "pages/dialogpassword.h"
#include "pages/dialogpublic.h"
#include "pages/dialogreconnect.h"
#include "pages/dialogsavefile.h"
#include "pages/dialogshortcut.h"
#include "pages/widget_voice.h"
#include "screenshots/screenshotcli.h"
#include "screenshots/screenshotmain.h"
#include "support/testhome.h"
#include "widgets/kitresources.h"
#include "widgets/screenmetrics.h"

#include <QApplication>
#include <QPainter>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

namespace {
// The window grabbed over a dark backdrop, so the translucent shadow band shows.
bool save(QWidget *w, const QString &path)
{
    // Saves one PNG for each dialog state at a given screen size. main passes a callback to
    // kitScreenshotMain; the callback installs a private home and then builds each dialog in a
    // block of its own, sets its state through its methods or its page stack, and hands it to
    // save(). save() shows the window, waits, renders it over a dark fill and hides it again, so
    // one dialog can be saved in several states in a row. The results are collected in one flag,
    // which becomes the callback's return value.
    w->show();
    // Runs the event loop for 150 ms, so that the window is laid out and its first events are
    // handled before it is rendered.
    QTest::qWait(150);
    QImage img(w->size(), QImage::Format_ARGB32);
    img.fill(QColor(0x3A, 0x40, 0x58));
    QPainter p(&img);
    // Without the DrawWindowBackground flag the window's own background is not painted, so the
    // dark fill stays visible wherever the children leave it uncovered.
    w->render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
    p.end();
    // Hidden again so that the next state of the same dialog goes through a full show.
    w->hide();
    const bool ok = img.save(path);
    if (!ok)
        qWarning("cannot write %s", qPrintable(path));
    return ok;
}
} // namespace

int main(int argc, char **argv)
{
    ScreenshotCli cli(QStringLiteral("dialog_shots"), QStringLiteral("A picture of every dialog, for review."),
                      QStringLiteral("changename, about, public_invite, public_request, public_message, reconnect, "
                                     "loading, savefile, savefile_long_names, checkport, installdriver, shortcut, "
                                     "getshortcut, shortcut_wayland and voice, each as NAME_WxH.png"));
    cli.addScreenOption();
    cli.addOption({"lang", "Translation to load (default en).", "code", "en"});
    return kitScreenshotMain(cli, argc, argv, [&](const ScreenshotRun &run) {
        const QSize screen = run.screen;
        TestHome home;
        home.keepHome().config(QStringLiteral(".")).data(QString()).install();
        // Makes QStandardPaths use test directories, and has to come before a dialog asks it for a
        // path.
        QStandardPaths::setTestModeEnabled(true);

        const QString dir = cli.outDir();
        const QString tag = QStringLiteral("_%1x%2.png").arg(screen.width()).arg(screen.height());
        bool ok = true;
        {
            DialogChangeName d;
            ok &= save(&d, dir + "/changename" + tag);
        }
        {
            // The entry, the refusal and the retry pages, picked the way a refusal does.
            DialogPassword d;
            auto *pages = d.findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
            const char *const names[] = {"password_input", "password_loading", "password_error", "password_retry"};
            // The page index picks the file name as well, so names must keep the order of the
            // pages in the stack: page 2 goes to password_error.
            for (int i = 0; pages && i < 4; ++i) {
                pages->setCurrentIndex(i);
                ok &= save(&d, dir + "/" + names[i] + tag);
            }
        }
        {
            DialogAbout d;
            ok &= save(&d, dir + "/about" + tag);
        }
        {
            // One dialog takes all three states in turn, so each picture also depends on the show
            // call replacing what the previous one left.
            DialogPublic d;
            d.showInvite(QString(), QStringLiteral("Meeting room 3 invites you to share your screen"));
            ok &= save(&d, dir + "/public_invite" + tag);
            d.showRequest(QString(), QStringLiteral("Waiting for Meeting room 3 to accept..."));
            ok &= save(&d, dir + "/public_request" + tag);
            d.showMessage(QString(), QStringLiteral("The receiver ended the session."));
            ok &= save(&d, dir + "/public_message" + tag);
        }
        {
            DialogReconnect d;
            d.setReconnecting(true);
            // Three steps, so that the picture shows a reconnection already under way and not the
            // dialog's first state.
            d.nextAttempt();
            d.nextAttempt();
            d.nextAttempt();
            ok &= save(&d, dir + "/reconnect" + tag);
        }
        {
            DialogLoading d;
            d.showLoading(true);
            ok &= save(&d, dir + "/loading" + tag);
        }
        {
            DialogSaveFile d;
            // The third argument can be left out; the long-name case below passes one of more than
            // 100 characters.
            d.showMessage(QStringLiteral("Meeting room 3"), QStringLiteral("Quarterly report.pdf"));
            ok &= save(&d, dir + "/savefile" + tag);
            // A receiver's long names with markup: text, elided to one line each.
            d.showMessage(QStringLiteral("<div style=\"background:red\"><b>Board</b> ")
                              + QStringLiteral("Room ").repeated(18),
                          QStringLiteral("<img src=\"file:///etc/x.png\">Quarterly report ")
                              + QStringLiteral("and budget ").repeated(8) + QStringLiteral(".pdf"),
                          QStringLiteral("files.") + QStringLiteral("example.").repeated(12) + QStringLiteral("com"));
            ok &= save(&d, dir + "/savefile_long_names" + tag);
        }
        {
            DialogCheckPort d;
            ok &= save(&d, dir + "/checkport" + tag);
        }
        {
            DialogInstallDriver d;
            ok &= save(&d, dir + "/installdriver" + tag);
        }
        {
            DialogShortcut d;
            ok &= save(&d, dir + "/shortcut" + tag);
            // The capture dialog is reached through d, so it is saved while d is still alive.
            d.captureDialog()->presetKey(QStringLiteral("Ctrl+Shift+K"));
            ok &= save(d.captureDialog(), dir + "/getshortcut" + tag);
        }
        {
            // As on a Wayland desktop, where the dialog says that its hot keys cannot work.
            const QByteArray was = qgetenv("XDG_SESSION_TYPE");
            // The variable is set only around the constructor, so the dialog has to read the
            // session type there; a later read would find the old value.
            qputenv("XDG_SESSION_TYPE", "wayland");
            DialogShortcut d;
            // Put back before save() runs the event loop, so that no later code in this process
            // takes the session for Wayland.
            qputenv("XDG_SESSION_TYPE", was);
            ok &= save(&d, dir + "/shortcut_wayland" + tag);
        }
        {
            widget_voice v;
            // The scale is the long side over 1920, with no lower limit: 2880 gives 1.5 and 1440
            // gives 0.75.
            v.setScaleFactor(float(screenLongSide()) / 1920.0f);
            v.setVolume(60);
            ok &= save(&v, dir + "/voice" + tag);
        }
        return ok ? 0 : 1;
    });
}
