// Writes screenshots of the device pages, the address-history pop-up and the
// password dialog, as the main window would show them on a screen of the
// given size. Not a test; for review.
//
//   devicepages_shots --out DIR [--screen 1920x1080] [--lang en]   (--help lists the files)
//
// Run it on an X display at least as large as the screen (Xvfb), e.g.
//   Xvfb :241 -screen 0 2880x1620x24 -nolisten tcp &
//   DISPLAY=:241 build/tests/pages/devicepages_shots --out /tmp/shots --screen 2880x1620
#include "connect/ipconnectdatahelper.h"
#include "pages/deviceswidget.h"
#include "pages/deviecenotfoundwidget.h"
#include "pages/dialogpassword.h"
#include "pages/historywidget.h"
#include "pages/ipconnecthistorywidget.h"
#include "pages/vornixdevicelistview.h"
#include "screenshots/screenshotcli.h"
#include "screenshots/screenshotmain.h"
#include "support/testhome.h"
#include "widgets/kitresources.h"
#include "widgets/screenmetrics.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPainter>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

#include <cstdio>

namespace {
// Puts each device page, pop-up and dialog into a chosen state and writes it as a PNG. main hands
// kitScreenshotMain a callback that gets the screen size, installs a private home and a sample
// history, then goes through the widgets block by block. Pages sit in a Host and are scaled by
// windowScale(), while the password dialog stands alone. Each state is reached through setters, or
// through child widgets found by object name, and then goes to save(), which lets the widget
// settle, grabs it and paints it over a backdrop. The results are gathered in one flag that
// decides the callback's return value.
const QColor kPage(0xF6, 0xF8, 0xFD);

// sn has no default here, unlike in devicefixtures.h, so a record without one must pass an empty
// string, as the lobby display does.
DiscoveredDevice dev(const QString &name, const QString &ip, const QString &sn)
{
    DiscoveredDevice d;
    d.name = name;
    d.ip = ip;
    d.sn = sn;
    return d;
}

// The page scale the main window uses: max(long side x 0.44, 860) / 860.
float windowScale()
{
    // A long side of 1920 gives 844.8, which is raised to 860, so the scale is 1.0 and never less;
    // 2880 gives 1267.2 / 860, about 1.47.
    return float(qMax(screenLongSide() * 0.44, 860.0) / 860.0);
}

void settle(QWidget *w)
{
    // Ten rounds of at least 10 ms each let queued layouts, posted events and short timers run
    // before the picture is taken.
    for (int i = 0; i < 10; ++i) {
        QApplication::processEvents();
        QTest::qWait(10);
    }
    // repaint() paints at once, where update() would only queue a paint event.
    w->repaint();
    QApplication::processEvents();
}

// Draws a shown widget (with its translucent parts) over a backdrop and saves it.
bool save(QWidget *w, const QColor &backdrop, const QString &file, int margin = 0)
{
    settle(w);
    const QPixmap shot = w->grab();
    // The margin is added on both sides: 16 makes the picture 32 px wider and higher than the
    // widget.
    QImage out(shot.width() + 2 * margin, shot.height() + 2 * margin, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so it has to be filled before the grab is drawn over
    // it.
    out.fill(backdrop);
    QPainter p(&out);
    p.drawPixmap(margin, margin, shot);
    p.end();
    const bool ok = out.save(file);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(file));
    return ok;
}

// A host as big as a page, coloured like the main window behind it.
struct Host : QWidget
{
    Host()
    {
        // Lets Qt fill the widget with the palette's Window colour, set below to the same kPage
        // that save() gets as its backdrop.
        setAutoFillBackground(true);
        QPalette pal = palette();
        pal.setColor(QPalette::Window, kPage);
        setPalette(pal);
    }
};
} // namespace

int main(int argc, char **argv)
{
    ScreenshotCli cli(QStringLiteral("devicepages_shots"),
                      QStringLiteral("Screenshots of the device pages, the address-history pop-up, the empty-history "
                                     "panel and the password dialog, as the main window shows them."),
                      QStringLiteral("devices_WxH.png, devices_history_popup_WxH.png, notfound_WxH.png, "
                                     "notfound_offline_WxH.png, notfound_empty_entry_WxH.png, history_panel_WxH.png, "
                                     "password_{input,empty,loading,retry,error_page}_WxH.png"));
    cli.addScreenOption();
    cli.addOption({"lang", "Translation to load (default en).", "code", "en"});
    return kitScreenshotMain(cli, argc, argv, [&](const ScreenshotRun &run) {
        const QSize screen = run.screen;
        // A named font keeps the pictures from depending on the desktop's default; where it is not
        // installed, Qt substitutes another.
        QApplication::setFont(QFont(QStringLiteral("Noto Sans")));

        // A history of our own, away from the user's settings.
        TestHome home;
        home.keepHome().data(QStringLiteral(".")).config(QString()).install();
        // In test mode QStandardPaths returns test directories for its writable locations, so this
        // comes before the history helper is first used.
        QStandardPaths::setTestModeEnabled(true);
        IPConnectDataHelper::instance()->parse(QStringLiteral(
            "192.168.1.20&Meeting room&1700000000000^10.0.0.5&&1700000100000^192.168.1.31&Hall&1700000200000"));

        const QString dir = cli.outDir();
        const QString tag = QStringLiteral("_%1x%2").arg(screen.width()).arg(screen.height());
        // Worked out inside the callback because the screen size is known only here.
        const float s = windowScale();
        // ok is joined with &=, which runs save() even after a failure, so one unwritable file
        // does not keep the others from being written.
        bool ok = true;

        {
            Host host;
            auto *page = new DevicesWidget(&host);
            // The host copies the page's size two lines down, so the scale has to be set before
            // that.
            page->setScaleFactor(s);
            host.resize(page->size());
            page->setNetworkText(QStringLiteral("Office Wi-Fi"));
            page->updateDeviceList(
                {dev("Meeting room 3", "192.168.1.23", "0x100140"), dev("Board room", "192.168.1.40", "0x100000"),
                 dev("A receiver with a very long name in the east wing", "192.168.1.77", "0x100000")});
            page->updateCrossDeviceList({dev("Lobby display", "192.168.1.51", "")});
            host.show();
            ok &= save(&host, kPage, dir + "/devices" + tag + ".png");

            // The entry focused with the history pop-up under it, where the window places it.
            auto *popup = new IPConnectHistoryWidget(&host);
            auto *edit = page->findChild<QLineEdit *>(QStringLiteral("lineEdit_pincode"));
            edit->setText(QStringLiteral("192.168.1"));
            // The lower left corner of the box around the entry, in host coordinates, plus a gap
            // of 4 px times the scale, cut to whole pixels: 5 at a scale of 1.47.
            const QPoint under =
                edit->parentWidget()->mapTo(&host, QPoint(0, edit->parentWidget()->height() + int(4 * s)));
            popup->move(under.x() - 10, under.y() - 10);
            // A child made after its parent was shown starts hidden, and nothing here calls show()
            // on it, so its visibility is left to the pop-up's own methods.
            popup->updateHistory(QStringLiteral("192.168.1"));
            popup->raise();
            ok &= save(&host, kPage, dir + "/devices_history_popup" + tag + ".png");
        }
        {
            Host host;
            auto *page = new DevieceNotFoundWidget(&host);
            page->setScaleFactor(s);
            host.resize(page->size());
            page->setNetworkText(QStringLiteral("Office Wi-Fi"));
            host.show();
            ok &= save(&host, kPage, dir + "/notfound" + tag + ".png");
            page->setNetworkText(QStringLiteral("NULL"));
            page->setNetworkState(false);
            ok &= save(&host, kPage, dir + "/notfound_offline" + tag + ".png");
            // The same page serves all three shots, so the offline state and text are undone
            // before the last one.
            page->setNetworkState(true);
            page->setNetworkText(QStringLiteral("Office Wi-Fi"));
            page->findChild<QLineEdit *>(QStringLiteral("lineEdit_pincode"))->setText(QString());
            // Called by name through the meta-object, which ignores C++ access rules; a renamed
            // slot would fail only at run time.
            QMetaObject::invokeMethod(page, "on_btn_enter_clicked");
            ok &= save(&host, kPage, dir + "/notfound_empty_entry" + tag + ".png");
        }
        {
            Host host;
            auto *panel = new HistoryWidget(&host);
            panel->setScaleFactor(s);
            host.resize(panel->size());
            host.show();
            ok &= save(&host, kPage, dir + "/history_panel" + tag + ".png");
        }
        {
            const QColor backdrop(0xE4, 0xE8, 0xF2);
            DialogPassword d;
            // Done before the dialog is shown, since setWindowFlags() hides a window that is
            // already visible.
            d.setWindowFlags(d.windowFlags() & ~Qt::WindowStaysOnTopHint);
            auto *stack = d.findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
            auto *title = d.findChild<QWidget *>(QStringLiteral("label_title"));
            QMetaObject::invokeMethod(title, "setText",
                                      Q_ARG(QString, d.tr("input %1 password").arg("Meeting room 3")));
            stack->setCurrentIndex(0);
            d.findChild<QLineEdit *>(QStringLiteral("lineEdit"))->setText(QStringLiteral("AB12"));
            // label_empty is switched by hand for the two shots of page 0: hidden while AB12 is
            // typed, shown once the entry is cleared.
            d.findChild<QWidget *>(QStringLiteral("label_empty"))->hide();
            d.show();
            ok &= save(&d, backdrop, dir + "/password_input" + tag + ".png", 16);
            d.findChild<QLineEdit *>(QStringLiteral("lineEdit"))->clear();
            d.findChild<QWidget *>(QStringLiteral("label_empty"))->show();
            ok &= save(&d, backdrop, dir + "/password_empty" + tag + ".png", 16);
            stack->setCurrentIndex(1);
            ok &= save(&d, backdrop, dir + "/password_loading" + tag + ".png", 16);
            stack->setCurrentIndex(3);
            ok &= save(&d, backdrop, dir + "/password_retry" + tag + ".png", 16);
            // The file names follow the page index, not the order of the shots: 1 is loading, 2
            // the error page and 3 retry.
            stack->setCurrentIndex(2);
            ok &= save(&d, backdrop, dir + "/password_error_page" + tag + ".png", 16);
        }
        return ok ? 0 : 1;
    });
}
