// Not a test: writes screenshots of the annotation overlay, its bars, the pen
// ball and the whiteboard widgets, for looking at them.
//   annotation_screens --out DIR
// Run on an X display of the size wanted (1920x1080, 2880x1620, ...).
#include "annotation/annotationresources.h"
#include "annotation/remotedrawwindow.h"
#include "annotation/drawboardtoolbar.h"
#include "annotation/drawsuspendball.h"
#include "annotation/remotescribblearea.h"
#include "annotation/whiteboard/drawcontrolsimpledialog.h"
#include "annotation/whiteboard/drawwindow.h"
#include "annotation/whiteboard/openwindow.h"
#include "annotation/whiteboard/remotedesktopwidget.h"
#include "annotationtestkit.h"
#include "platform/folders/publicfolder.h"
#include "screenshots/screenshotcli.h"

#include <QApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>
#include <QtMath>

#include <cstdio>

namespace {

// A stand-in desktop so that the overlay has something to lie over.
class Desktop : public QWidget
{
protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        QLinearGradient g(0, 0, width(), height());
        g.setColorAt(0, QColor(0x2F, 0x4A, 0x7A));
        g.setColorAt(1, QColor(0x14, 0x22, 0x3C));
        p.fillRect(rect(), g);
        p.setRenderHint(QPainter::Antialiasing);
        // Everything is laid out for a width of 1920 and scaled by the width alone, so a 2880 wide
        // display gets the factor 1.5.
        const double s = width() / 1920.0;
        p.setBrush(QColor(0xF6, 0xF8, 0xFD));
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(160 * s, 120 * s, 1100 * s, 700 * s), 8 * s, 8 * s);
        p.setPen(QColor(0x45, 0x53, 0x82));
        QFont f("Noto Sans");
        f.setPixelSize(int(40 * s));
        p.setFont(f);
        p.drawText(QRectF(220 * s, 170 * s, 1000 * s, 80 * s), "Quarterly review");
        f.setPixelSize(int(24 * s));
        // The painter holds its own copy of the font, so the smaller size counts only once it is
        // set again.
        p.setFont(f);
        for (int i = 0; i < 5; ++i)
            p.drawText(QRectF(220 * s, (290 + i * 80) * s, 1000 * s, 50 * s),
                       QString("•  Point %1 of the presentation").arg(i + 1));
    }
};

// Runs the event loop while it waits, so that pending shows, repaints and queued calls are handled
// before the next step.
void settle(int ms = 400)
{
    QTest::qWait(ms);
}

// Grabs the whole screen, not one widget, so that the picture shows the windows as they lie over
// each other. A failed write returns false and leaves it to main to go on with the other pictures.
bool shot(const QString &file)
{
    settle();
    const QPixmap p = QGuiApplication::primaryScreen()->grabWindow(0);
    if (!p.save(file)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        return false;
    }
    std::printf("%s\n", qPrintable(file));
    return true;
}

void ink(QWidget *canvas, double s)
{
    using namespace annotationtest;
    // A circle around the title and an underline, the way a presenter marks.
    QPoint prev;
    // 73 points in steps of 5 degrees: the last falls on the first again and closes the ellipse.
    // At factor 1 its centre is (560, 210) with radii 380 and 70, around the title that Desktop
    // paints.
    for (int i = 0; i <= 72; ++i) {
        const double a = i * 2 * M_PI / 72;
        const QPoint p(int((560 + 380 * std::cos(a)) * s), int((210 + 70 * std::sin(a)) * s));
        if (i == 0)
            press(canvas, p);
        else
            moveTo(canvas, p);
        prev = p;
    }
    // Releasing at the last point ends the stroke without adding a further piece.
    release(canvas, prev);
}

} // namespace

int main(int argc, char **argv)
{
    ScreenshotCli cli(QStringLiteral("annotation_screens"),
                      QStringLiteral("Screenshots of the annotation overlay, its bars, the pen ball and the whiteboard "
                                     "widgets, at the size of the display it runs on."),
                      QStringLiteral("overlay_pen_WxH.png, overlay_eraser_WxH.png, ball_WxH.png, whiteboard_WxH.png"));
    // Arguments are read before the application exists; any result but Go ends the program with
    // that result as its exit status.
    if (const int code = cli.parse(argc, argv); code != ScreenshotCli::Go)
        return code;
    QApplication app(argc, argv);
    if (!cli.makeOutDir())
        return 1;
    AnnotationResources::ensureLoaded();
    QTranslator english;
    if (english.load(QStringLiteral(":/lang/en.qm")))
        app.installTranslator(&english);
    const QString out = cli.outDir();
    QTemporaryDir publicDir;
    // Set before the overlay is created, so that it finds an empty public folder and not the
    // settings of this machine.
    platform::setPublicFolderOverride(publicDir.path());
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    const QString tag = QString("%1x%2").arg(screen.width()).arg(screen.height());
    const double s = screen.width() / 1920.0;

    Desktop desktop;
    desktop.setGeometry(QRect(QPoint(0, 0), screen));
    desktop.show();
    settle();

    RemoteDrawWindow *window = RemoteDrawWindow::instance();
    // The ball's request to open the overlay is connected here, as the two singletons are used
    // without the rest of the program.
    QObject::connect(DrawSuspendBall::instance(), &DrawSuspendBall::signalLocalShowDraw, window,
                     &RemoteDrawWindow::LocalShowDrawBoard);
    window->LocalShowDrawBoard(true);
    settle();
    window->setPencilWidth(8);
    ink(window->drawCanvas(), s);
    window->setPencilColor(QColor(25, 68, 205));
    {
        using namespace annotationtest;
        stroke(window->drawCanvas(), QPoint(int(230 * s), int(390 * s)), QPoint(int(760 * s), int(395 * s)), 30);
    }
    // Using &= still calls shot after a failure, so the remaining pictures are tried and one
    // failure is enough for exit status 1.
    bool ok = true;
    QTest::mouseClick(window->boardBar()->findChild<QPushButton *>("btn_open"), Qt::LeftButton);
    ok &= shot(out + "/overlay_pen_" + tag + ".png");
    // The eraser button also closes the pen panel opened for the first picture.
    QTest::mouseClick(window->boardBar()->findChild<QPushButton *>("btn_clear"), Qt::LeftButton);
    ok &= shot(out + "/overlay_eraser_" + tag + ".png");
    QTest::mouseClick(window->boardBar()->findChild<QPushButton *>("btn_close"), Qt::LeftButton);
    ok &= shot(out + "/ball_" + tag + ".png");
    // The ball came up when the overlay was closed and would otherwise stand in the whiteboard
    // picture.
    DrawSuspendBall::instance()->hide();

    DrawWindow board;
    board.open_click();
    settle();
    QTest::mouseClick(board.panel()->findChild<QPushButton *>("btn_pen"), Qt::LeftButton);
    settle(500);
    RemoteDesktopWidget side;
    side.showWindow(true);
    settle();
    QTest::mouseClick(side.tab(), Qt::LeftButton);
    OpenWindow open;
    open.move(int(1700 * s), int(120 * s));
    open.show();
    ok &= shot(out + "/whiteboard_" + tag + ".png");
    return ok ? 0 : 1;
}
