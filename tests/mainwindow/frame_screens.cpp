// Writes screenshots of the windows with see-through frames as the X server
// shows them (not a test): the screen itself is read back, so a desktop without
// a compositing manager shows whatever the frames leave black.
//
//   frame_screens --out DIR [--lang CODE] [--fbdir DIR]
//       main (the device list), menu (the settings menu open), about (the About
//       dialog over the window), nested (a message over the About dialog),
//       connected (the connected page's title bar and header), volume (the
//       volume pop-up over it) and picker (the window picker), each at the size
//       of the display it runs on
//
// Run it on a display of the size wanted, once with a compositing manager and
// once without (for example Xvfb, then xcompmgr on it). Xvfb answers a read of
// the screen with black where a window is shaped away; with --fbdir (the folder
// given to Xvfb -fbdir) the pictures are read from its framebuffer file instead,
// which holds the screen as it is.
#include "app/startuproutines.h"
#include "mainwindow/vornixclientmain.h"
#include "pages/dialogabout.h"
#include "pages/dialogpublic.h"
#include "pages/widget_voice.h"
#include "screenshotparts.h"
#include "screenshots/screenshotcli.h"
#include "testparts.h"
#include "windowwidgets.h"
#include "widgets/screenmetrics.h"
#include "windowpicker/startmirror.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>
#include <QtEndian>
#include <QTranslator>

#include <cstdio>

namespace {

// A plain desktop under every window, so that black left by a frame shows.
class Desktop : public QWidget
{
public:
    Desktop()
    {
        setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnBottomHint);
        setGeometry(QGuiApplication::primaryScreen()->geometry());
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        QLinearGradient desk(0, 0, width(), height());
        desk.setColorAt(0, QColor(0x2B, 0x36, 0x5C));
        desk.setColorAt(1, QColor(0x4E, 0x5E, 0x92));
        p.fillRect(rect(), desk);
    }
};

QString framebufferDir; // --fbdir

// The screen in Xvfb's framebuffer file: an XWD image, its header in big-endian
// order, 32 bits a pixel in the server's (little-endian) order here.
QImage framebufferImage()
{
    QFile f(framebufferDir + QStringLiteral("/Xvfb_screen0"));
    if (!f.open(QFile::ReadOnly))
        return QImage();
    const QByteArray data = f.readAll();
    if (data.size() < 100)
        return QImage();
    const auto field = [&data](int i) { return qFromBigEndian<quint32>(data.constData() + 4 * i); };
    const quint32 headerSize = field(0), width = field(4), height = field(5), byteOrder = field(7),
                  bitsPerPixel = field(11), bytesPerLine = field(12), colours = field(19);
    const qint64 offset = qint64(headerSize) + 12 * qint64(colours);
    if (bitsPerPixel != 32 || byteOrder != 0 || offset + qint64(bytesPerLine) * height > data.size())
        return QImage();
    return QImage(reinterpret_cast<const uchar *>(data.constData() + offset), int(width), int(height),
                  int(bytesPerLine), QImage::Format_RGB32)
        .copy();
}

// The screen as the X server holds it, once every shown window is drawn.
bool grabScreen(const QString &file)
{
    screenkit::wait(600); // mapping, the first paints and a compositor's redraw
    const QImage screen = framebufferDir.isEmpty() ? QGuiApplication::primaryScreen()->grabWindow(0).toImage()
                                                   : framebufferImage();
    const bool ok = !screen.isNull() && screen.save(file);
    std::fprintf(ok ? stdout : stderr, "%s %s\n", ok ? "written" : "cannot write", qPrintable(file));
    return ok;
}

int run(const QString &out)
{
    Desktop desktop;
    desktop.show();
    auto parts = std::make_unique<TestParts>();
    parts->networkNameText = QStringLiteral("Office 5G");
    parts->localIpText = QStringLiteral("192.168.1.8");
    VornixClientMain w(std::move(parts), nullptr);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    w.move(startup::windowPosition(screen, w.width(), w.height()));
    w.show();
    w.deviceAvailibleList(shots::sampleDevices());
    bool ok = grabScreen(out + QStringLiteral("/main.png"));

    // With no window manager a focus change while the pop-up opens can close it
    // again at once; it is opened once more then.
    for (int i = 0; i < 3; ++i) {
        w.showSettingsMenu(windowWidget<QPushButton>(w, "btn_settings_2"));
        screenkit::wait(300);
        if (windowMenu(w, "SettingsMenu")->isVisible())
            break;
    }
    ok = grabScreen(out + QStringLiteral("/menu.png")) && ok;
    windowMenu(w, "SettingsMenu")->hide();

    w.showAboutDialog();
    ok = grabScreen(out + QStringLiteral("/about.png")) && ok;
    {
        DialogPublic message; // as the window shows a message over a dialog
        message.showMessage(QString(), QStringLiteral("The receiver ended the session."));
        message.move(w.centerPosFor(&message));
        message.show();
        ok = grabScreen(out + QStringLiteral("/nested.png")) && ok;
    }
    topLevelOf<DialogAbout>()->hide();

    windowWidget<QLabel>(w, "label_name")->setText(QStringLiteral("Board Room"));
    windowWidget<QLabel>(w, "label_ip")->setText(QStringLiteral("192.168.1.20"));
    windowWidget<QStackedWidget>(w, "stackedWidget")->setCurrentIndex(2);
    ok = grabScreen(out + QStringLiteral("/connected.png")) && ok;
    auto *volume = windowChild<widget_voice>(w);
    for (int i = 0; i < 3 && !volume->isVisible(); ++i) { // as the settings menu above
        w.on_btn_voice_clicked();
        screenkit::wait(300);
    }
    ok = grabScreen(out + QStringLiteral("/volume.png")) && ok;
    volume->hide();
    w.hide();

    StartMirror picker;
    picker.ShowIt(true);
    ok = grabScreen(out + QStringLiteral("/picker.png")) && ok;
    picker.HideIt();
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    ScreenshotCli cli(QStringLiteral("frame_screens"),
                      QStringLiteral("Screenshots of the see-through frames (main window, menu, About, a message over "
                                     "About, the connected page, the volume pop-up, the picker), read back from the display."),
                      QStringLiteral("main.png, menu.png, about.png, nested.png, connected.png, volume.png, picker.png"));
    cli.addOption({"lang", "Translation to show (en, zh, ja, ...; default en).", "code", "en"});
    cli.addOption({"fbdir", "Read the screen from Xvfb's framebuffer file in this folder (Xvfb -fbdir).", "folder"});
    return shots::clientScreenshotMain(cli, argc, argv, [&cli](const ScreenshotRun &shot) {
        framebufferDir = cli.value(QStringLiteral("fbdir"));
        return run(shot.out);
    });
}
