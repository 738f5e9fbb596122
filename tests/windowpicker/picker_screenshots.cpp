// Shows the window picker over a few windows of its own and writes screenshots
// of both its forms.
//   picker_screenshots --out DIR [--screen WxH] [--wayland] [--lang CODE] [--stay]
// Run it on an X display of that size (Xvfb -screen 0 WxHx24); --screen
// defaults to the display's size. --stay keeps the last form open.
#include "screenshots/screenshotcli.h"
#include "widgets/screenmetrics.h"
#include "windowpicker/mirroritem.h"
#include "windowpicker/startmirror.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QTranslator>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

// A stand-in application window: a title bar and a body of its own kind.
class DemoWindow : public QWidget
{
public:
    enum Kind { Slides, Sheet, Terminal, Photo, Notes };
    // Gives the window its title, place and an icon painted on the spot, so no image file is
    // needed. The contents wait for paintEvent, which chooses them by m_kind and colours the bar
    // with m_accent.
    DemoWindow(Kind kind, const QString &title, QColor accent, const QRect &geometry)
        : m_kind(kind), m_accent(accent)
    {
        // Without a frame the geometry passed in is the whole window, and the bar drawn in
        // paintEvent is its one title bar.
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        setWindowTitle(title);
        setGeometry(geometry);
        QPixmap icon(64, 64);
        // A new pixmap has undefined contents. Clearing it first leaves the corners outside the
        // rounded square see-through.
        icon.fill(Qt::transparent);
        QPainter p(&icon);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(accent);
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(4, 4, 56, 56), 12, 12);
        p.setPen(QPen(Qt::white, 6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(18, 24, 46, 24);
        p.drawLine(18, 36, 46, 36);
        p.drawLine(18, 48, 36, 48);
        // Painting has to end before the pixmap goes into the QIcon, or it would be copied with a
        // painter still active on it.
        p.end();
        setWindowIcon(QIcon(icon));
    }

protected:
    // Paints from back to front: background, title bar, title, then the body for the kind. The bar
    // height and font sizes are fixed pixels, while main() scales the geometry with the screen, so
    // a larger screen gets roomier windows and not larger text.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const int bar = 34;
        p.fillRect(rect(), m_kind == Terminal ? QColor(30, 32, 40) : QColor(250, 250, 252));
        p.fillRect(QRect(0, 0, width(), bar), m_accent);
        p.setPen(Qt::white);
        QFont f(QStringLiteral("Noto Sans"));
        f.setPixelSize(15);
        p.setFont(f);
        p.drawText(QRect(14, 0, width() - 28, bar), Qt::AlignVCenter, windowTitle());
        const QRect body(0, bar, width(), height() - bar);
        switch (m_kind) {
        case Slides: {
            p.fillRect(body.adjusted(40, 30, -40, -30), Qt::white);
            p.setPen(QColor(0x45, 0x53, 0x82));
            f.setPixelSize(28);
            f.setBold(true);
            p.setFont(f);
            p.drawText(body.adjusted(70, 50, -70, 0), Qt::AlignTop, QStringLiteral("Q3 results"));
            // The columns of the chart stand on this line. A window 480 high has its body at y 34
            // to 479, so base is 419, and the tallest column (230) starts at 189.
            const int base = body.bottom() - 60;
            const int heights[] = {90, 140, 120, 190, 230};
            // The bound is the length of heights. Columns are 44 wide and start 70 apart, the last
            // at x = 90 + 4 * 70 = 370, and that one gets the contrasting colour.
            for (int i = 0; i < 5; ++i)
                p.fillRect(QRect(90 + i * 70, base - heights[i], 44, heights[i]), i == 4 ? QColor(0xFA, 0x5F, 0x33) : m_accent);
            break;
        }
        case Sheet:
            p.setPen(QColor(0xD4, 0xD9, 0xE6));
            for (int y = body.top(); y < height(); y += 26)
                p.drawLine(0, y, width(), y);
            for (int x = 0; x < width(); x += 96)
                p.drawLine(x, body.top(), x, height());
            // Marks the cell in the second column and third row of the grid: x = 96 is one column,
            // 52 is two rows of 26. The alpha of 60 lets the grid lines show through.
            p.fillRect(QRect(96, body.top() + 52, 96, 26), QColor(0, 0x9E, 0xA1, 60));
            break;
        case Terminal: {
            p.setPen(QColor(120, 220, 140));
            QFont mono(QStringLiteral("DejaVu Sans Mono"));
            mono.setPixelSize(14);
            p.setFont(mono);
            const char *lines[] = {"$ make -j4", "[ 98%] Linking CXX executable client", "[100%] Built target client",
                                   "$ ./client --receiver room-3", "casting at 30 fps"};
            // The bound has to match the number of strings in lines. Baselines are 22 px apart,
            // starting 28 px below the bar.
            for (int i = 0; i < 5; ++i)
                p.drawText(16, body.top() + 28 + i * 22, QString::fromLatin1(lines[i]));
            break;
        }
        case Photo: {
            QLinearGradient sky(body.topLeft(), body.bottomLeft());
            sky.setColorAt(0, QColor(120, 180, 235));
            sky.setColorAt(1, QColor(250, 210, 160));
            p.fillRect(body, sky);
            p.setBrush(QColor(255, 230, 120));
            p.setPen(Qt::NoPen);
            p.drawEllipse(QPoint(width() - 120, body.top() + 90), 40, 40);
            p.setBrush(QColor(60, 110, 80));
            // The outline starts and ends in the bottom corners. The points between lie at thirds
            // of the width, so the hills reach across a window of whatever width.
            QPolygon hills;
            hills << QPoint(0, height()) << QPoint(0, height() - 120) << QPoint(width() / 3, height() - 220)
                  << QPoint(width() * 2 / 3, height() - 110) << QPoint(width(), height() - 180) << QPoint(width(), height());
            p.drawPolygon(hills);
            break;
        }
        case Notes:
            p.setPen(QColor(0x33, 0x33, 0x33));
            f.setPixelSize(16);
            p.setFont(f);
            p.drawText(body.adjusted(24, 20, -24, -20), Qt::TextWordWrap,
                       QStringLiteral("Agenda\n\n1. Welcome\n2. Roadmap review\n3. Demo of the new client\n4. Questions"));
            break;
        }
    }

private:
    Kind m_kind;
    QColor m_accent;
};

// Lets the picker's walk, its tiles and their first refresh tick come through.
void settle(StartMirror &picker)
{
    picker.waitForWalks(20000);
    // Events are processed for two tick lengths instead of sleeping, because timers, queued
    // signals and repaints need the event loop to run. Two lengths give a timer started late in
    // the walk time for its first turn.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 2 * MirrorItem::TickMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

bool grabDisplay(const QString &file)
{
    // Window 0 stands for the whole screen, so the picture holds the picker together with the
    // desktop and windows behind it. Grabbing the picker alone would lose what surrounds it.
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
    const bool ok = shot.save(file, "PNG");
    std::fprintf(ok ? stdout : stderr, "%s %s\n", ok ? "written" : "cannot write", qPrintable(file));
    return ok;
}

} // namespace

// Options are parsed first, then session type, screen size, resources and translation are settled,
// because the picker is made from them afterwards. Returns 0 when both pictures were saved and 1
// when the directory or a picture failed.
int main(int argc, char **argv)
{
    ScreenshotCli cli(QStringLiteral("picker_screenshots"),
                      QStringLiteral("The window picker over a few windows of its own, in both its forms (the "
                                     "screen choices with the windows, and the windows alone)."),
                      QStringLiteral("picker_full_WxH.png, picker_window_WxH.png (picker_wayland_full_WxH.png, "
                                     "picker_wayland_window_WxH.png with --wayland)"));
    cli.addScreenOption(QString());
    cli.addOption({"lang", "Install the built translation :/lang/CODE.qm (default en).", "code", "en"});
    cli.addOption({"wayland", "Make the picker as on a Wayland desktop."});
    cli.addOption({"stay", "Keep the last form open after writing the pictures."});
    // A code other than Go ends the program here, before QApplication needs a display.
    if (const int code = cli.parse(argc, argv); code != ScreenshotCli::Go)
        return code;
    QApplication app(argc, argv);
    if (!cli.makeOutDir())
        return 1;
    // The picker reads the session type when it is made.
    if (cli.isSet("wayland"))
        qputenv("XDG_SESSION_TYPE", "wayland");
    // Set before primaryScreenSize() is asked below, since that size decides the scale of the demo
    // windows and the names of the pictures.
    if (!cli.screenSize().isEmpty())
        setScreenSizeOverride(cli.screenSize());
    ensurePickerResources();
    // Lives in main() because an installed translator has to outlast its use. If the language does
    // not load, none is installed and texts stay as their source strings.
    QTranslator translator;
    if (translator.load(QString(":/lang/%1.qm").arg(cli.value("lang"))))
        QCoreApplication::installTranslator(&translator);

    const QSize screen = primaryScreenSize();
    const double s = screen.width() / 1920.0;
    // Positions are written for a screen 1920 wide and scaled by the width alone, with fractions
    // cut off. At 2880 wide s is 1.5, so at(1250, 620, 560, 380) becomes 1875, 930, 840, 570.
    auto at = [s](int x, int y, int w, int h) { return QRect(int(x * s), int(y * s), int(w * s), int(h * s)); };
    // The desktop behind the panel.
    QWidget desktop;
    desktop.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    desktop.setGeometry(QRect(QPoint(0, 0), screen));
    desktop.setStyleSheet(QStringLiteral("background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #2B3A67, stop:1 #455382);"));
    // Shown ahead of the demo windows so that it lies beneath them.
    desktop.show();
    std::vector<std::unique_ptr<DemoWindow>> windows;
    // Listed from bottom to top: they are shown in this order, so the slides come last and end up
    // in front, overlapping the other four. The vector owns the windows, as they have no parent.
    windows.emplace_back(new DemoWindow(DemoWindow::Notes, "Meeting notes - Editor", QColor(0x6D, 0x6D, 0x6D), at(1250, 620, 560, 380)));
    windows.emplace_back(new DemoWindow(DemoWindow::Photo, "Holiday.jpg - Photos", QColor(0x2E, 0x7D, 0x32), at(1180, 90, 620, 420)));
    windows.emplace_back(new DemoWindow(DemoWindow::Terminal, "Terminal", QColor(0x33, 0x33, 0x33), at(80, 640, 640, 360)));
    // This title is over the tile's limit of 24 characters, so the pictures also show a cut one:
    // "Budget 2026.ods - Spread...".
    windows.emplace_back(new DemoWindow(DemoWindow::Sheet, "Budget 2026.ods - Spreadsheet with a long file name", QColor(0x00, 0x9E, 0xA1), at(120, 80, 700, 460)));
    windows.emplace_back(new DemoWindow(DemoWindow::Slides, "Q3 results - Presentation", QColor(0xDC, 0x4B, 0x29), at(560, 260, 720, 480)));
    for (auto &w : windows)
        w->show();
    // The windows must be on the display before the picker walks it. One that does not show is
    // reported, and the run goes on with the rest.
    for (auto &w : windows)
        if (!QTest::qWaitForWindowExposed(w.get()))
            std::fprintf(stderr, "a window of the desktop did not show\n");

    StartMirror picker;
    picker.mainWindow = &desktop; // stands in for the main window, which is never listed
    // Prefix, form and tag make up the file name. With --wayland at 1920x1080 the second picture
    // is picker_wayland_window_1920x1080.png.
    const QString prefix = cli.outDir() + (cli.isSet("wayland") ? QStringLiteral("/picker_wayland_") : QStringLiteral("/picker_"));
    const QString tag = QStringLiteral("_%1x%2.png").arg(screen.width()).arg(screen.height());
    bool ok = true;
    // The full form is closed before the other opens, so both start from a hidden panel. The
    // window-only form is left open for --stay.
    for (const bool full : {true, false}) {
        picker.ShowIt(full);
        if (!QTest::qWaitForWindowExposed(&picker))
            std::fprintf(stderr, "the picker did not show\n");
        settle(picker);
        // The grab stands before && ok, so the second picture is still taken when the first one
        // failed, and one failure is enough to keep ok false.
        ok = grabDisplay(prefix + (full ? QStringLiteral("full") : QStringLiteral("window")) + tag) && ok;
        if (full)
            picker.HideIt();
    }
    if (cli.isSet("stay"))
        return app.exec();
    return ok ? 0 : 1;
}
