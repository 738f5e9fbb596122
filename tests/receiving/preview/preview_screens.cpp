// Not a test: writes screenshots of the TV-mirror window (loading, playing,
// with its toolbar open, in draw mode, and full screen in draw mode) and of
// the picture preview, at the size of the display it runs on.
// Usage: preview_screens --out DIR
// (run it on an Xvfb of 1920x1080 and one of 2880x1620).

#include "av/framewidget.h"
#include "receiving/media/videopreview.h"
#include "receiving/media/videopreviewimpl.h"
#include "receiving/preview/desktop_preview.h"
#include "receiving/preview/desktop_preview_toolbar.h"
#include "receiving/preview/desktop_preview_v2.h"
#include "receiving/preview/previewchrome.h"
#include "receiving/preview/previewdrawwidget.h"
#include "receiving/preview/scribbleareav1.h"
#include "screenshots/screenshotcli.h"

#include <QApplication>
#include <QBuffer>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QtMath>

#include <cstdio>

namespace {

// A receiver's home screen: a gradient wallpaper, a clock and a row of app tiles.
QImage receiverScreen(const QSize &size)
{
    QImage img(size, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, size.width(), size.height());
    g.setColorAt(0, QColor(0x1B, 0x26, 0x4A));
    g.setColorAt(1, QColor(0x00, 0x9E, 0xA1));
    p.fillRect(img.rect(), g);
    // The layout is drawn for a width of 1280 and scaled by width alone: at 1920 wide u is 1.5 and
    // the clock is 144 pixels high. Vertical positions use u too, so they assume a screen of about
    // 16:9.
    const qreal u = size.width() / 1280.0;
    QFont f(QStringLiteral("Noto Sans"));
    f.setPixelSize(int(96 * u));
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRectF(0, 90 * u, size.width(), 130 * u), Qt::AlignCenter, QStringLiteral("10:42"));
    f.setPixelSize(int(28 * u));
    p.setFont(f);
    p.drawText(QRectF(0, 220 * u, size.width(), 40 * u), Qt::AlignCenter, QStringLiteral("Meeting Room 3"));
    const QColor tiles[5] = {QColor(0xFA, 0x5F, 0x33), QColor(0xF6, 0xF8, 0xFD), QColor(0x45, 0x53, 0x82),
                             QColor(0x00, 0x9E, 0xA1), QColor(0xA2, 0xA9, 0xC0)};
    const char *names[5] = {"Share", "Files", "Board", "Camera", "Settings"};
    for (int i = 0; i < 5; ++i) {
        // Tiles 120 wide at a pitch of 165 run from 250 to 250 + 4 * 165 + 120 = 1030, which
        // leaves 250 on both sides of the 1280.
        const QRectF r((250 + i * 165) * u, 420 * u, 120 * u, 120 * u);
        p.setPen(Qt::NoPen);
        p.setBrush(tiles[i]);
        p.drawRoundedRect(r, 24 * u, 24 * u);
        p.setPen(Qt::white);
        f.setPixelSize(int(20 * u));
        p.setFont(f);
        // The label box is 160 wide, more than its tile but less than the pitch of 165, so
        // neighbouring names cannot overlap.
        p.drawText(QRectF(r.x() - 20 * u, r.bottom() + 10 * u, r.width() + 40 * u, 30 * u), Qt::AlignCenter,
                   QString::fromLatin1(names[i]));
    }
    return img;
}

// Waits with the event loop running, so that timers, animations and repaints finish before a grab.
// It is a fixed time, not a check that the window is ready.
void settle(int ms = 600)
{
    QTest::qWait(ms);
}

// Because the pixels come from the screen, a window lying over this one would be in the picture
// too. A failed write is printed and returned, not fatal.
bool save(QWidget *w, const QString &file)
{
    // The window with its frame as the user sees it, from the screen.
    const QRect r = w->frameGeometry();
    const QPixmap shot = w->screen()->grabWindow(0, r.x(), r.y(), r.width(), r.height());
    const bool ok = shot.save(file);
    std::printf("%s %s %dx%d\n", ok ? "wrote" : "FAILED", qPrintable(file), shot.width(), shot.height());
    return ok;
}

// Sends a left-button stroke straight to the canvas, without the window's own routing of clicks.
// The list must not be empty; a single point gives a press and a release at the same place.
void drag(QWidget *canvas, const QVector<QPoint> &points)
{
    auto send = [&](QEvent::Type t, const QPoint &p, Qt::MouseButton b, Qt::MouseButtons bs) {
        QMouseEvent e(t, QPointF(p), QPointF(canvas->mapToGlobal(p)), b, bs, Qt::NoModifier);
        QApplication::sendEvent(canvas, &e);
    };
    send(QEvent::MouseButtonPress, points.first(), Qt::LeftButton, Qt::LeftButton);
    // The first point is the press and the last the release, so 25 points give 23 moves.
    for (int i = 1; i + 1 < points.size(); ++i)
        send(QEvent::MouseMove, points[i], Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, points.last(), Qt::LeftButton, Qt::NoButton);
}

} // namespace

int main(int argc, char **argv)
{
    ScreenshotCli cli(QStringLiteral("preview_screens"),
                      QStringLiteral("Screenshots of the TV-mirror window (loading, playing, its toolbar open, in "
                                     "draw mode, full screen in draw mode) and of the picture preview, at the size "
                                     "of the display it runs on."),
                      QStringLiteral("tvmirror_loading_WxH.png, tvmirror_WxH.png, tvmirror_toolbar_WxH.png, "
                                     "tvmirror_draw_WxH.png, tvmirror_fullscreen_draw_WxH.png, "
                                     "picture_loading_WxH.png, picture_toolbar_WxH.png"));
    // Parsed before QApplication exists, so a run that ends here needs no display.
    if (const int code = cli.parse(argc, argv); code != ScreenshotCli::Go)
        return code;
    QApplication app(argc, argv);
    if (!cli.makeOutDir())
        return 1;
    const QString out = cli.outDir();
    const QSize screen = QGuiApplication::primaryScreen()->size();
    const QString tag = QStringLiteral("%1x%2").arg(screen.width()).arg(screen.height());
    // Each result is combined as save(...) && ok, with the call first, so one failed screenshot
    // does not skip those after it.
    bool ok = true;

    desktop_preview_v2::setCommandPortForTesting(1); // nothing listens; no receiver is needed
    desktop_preview::setCommandPortForTesting(1);

    desktop_preview_v2 tv;
    tv.startPreview(QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.1"), false, false);
    settle();
    ok = save(&tv, out + QStringLiteral("/tvmirror_loading_%1.png").arg(tag)) && ok;
    tv.videoView()->setPreviewEnabled(false); // no stream: the picture below stands in for it
    // Status 2 is what the view reports once the first picture shows; here it is passed in by hand
    // to end the loading state.
    tv.SLOT_VideoLoadingStatus(2);
    av::FrameWidget *out0 = tv.videoView()->impl()->output();
    out0->receive(receiverScreen(out0->size()));
    settle();
    ok = save(&tv, out + QStringLiteral("/tvmirror_%1.png").arg(tag)) && ok;

    PreviewChrome *c = tv.chrome();
    // Put directly at its open position instead of being slid in; the handle is hidden below, as
    // it is when a user opens the toolbar.
    c->toolbar->move(c->toolbarShownPos);
    c->toolbar->show();
    c->toolbar->raise();
    c->rightMenuButton->hide();
    settle();
    ok = save(&tv, out + QStringLiteral("/tvmirror_toolbar_%1.png").arg(tag)) && ok;

    // Checking the button this way emits no code, so draw mode has to be started by the separate
    // call with 8.
    c->toolbar->setDrawChecked(8);
    tv.onMenuClicked(8);
    QWidget *canvas = c->drawWidget->canvas();
    const int w = canvas->width(), h = canvas->height();
    QVector<QPoint> stroke;
    // A sine line across the middle of the canvas: at 960 x 540, x goes from 192 to 576 in steps
    // of 16, and y stays within 38 of 360.
    for (int i = 0; i <= 24; ++i)
        stroke << QPoint(w / 5 + i * w / 60, h * 2 / 3 + int(qSin(i / 3.0) * h / 14));
    drag(canvas, stroke);
    // Kept short because the ink wipes itself about 2 s after a stroke.
    settle(300);
    ok = save(&tv, out + QStringLiteral("/tvmirror_draw_%1.png").arg(tag)) && ok;

    // Full screen, still drawing, with the toolbar slid in again.
    tv.toggleFullscreen();
    settle(800);
    // The change of size slides the toolbar out, so it is placed again.
    c->toolbar->move(c->toolbarShownPos);
    c->toolbar->show();
    c->rightMenuButton->hide();
    // Drawn anew, since the earlier ink may be wiped by now. The points are still those of the
    // normal window, so on a larger canvas the line covers a smaller share.
    drag(canvas, stroke);
    settle(300);
    const QRect full = tv.geometry();
    std::printf("full screen: %dx%d at %d,%d on a %dx%d screen\n", full.width(), full.height(), full.x(), full.y(),
                screen.width(), screen.height());
    ok = save(&tv, out + QStringLiteral("/tvmirror_fullscreen_draw_%1.png").arg(tag)) && ok;
    // Hides this window before the next one is grabbed from the same screen.
    tv.stopPreview();

    desktop_preview pic;
    pic.startPreview(QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.1"), false, false);
    settle();
    ok = save(&pic, out + QStringLiteral("/picture_loading_%1.png").arg(tag)) && ok;
    QByteArray jpeg;
    QBuffer b(&jpeg);
    b.open(QIODevice::WriteOnly);
    // Encoded as JPEG because the picture window decodes no other format.
    receiverScreen(QSize(1280, 720)).save(&b, "JPEG", 90);
    pic.showImage(jpeg);
    PreviewChrome *pc = pic.chrome();
    pc->toolbar->move(pc->toolbarShownPos);
    pc->toolbar->show();
    pc->toolbar->raise();
    pc->rightMenuButton->hide();
    settle();
    ok = save(&pic, out + QStringLiteral("/picture_toolbar_%1.png").arg(tag)) && ok;
    pic.stopPreview();
    return ok ? 0 : 1;
}
