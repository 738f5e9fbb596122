/*
 * Shows a receiver's screen as a series of JPEG pictures in a label and ties that to the window
 * parts held in PreviewChrome. startPreview creates one ImageLoader thread, whose pictures come
 * back through a queued connection to imageLoadSuccessHandler and on to showImage, while the
 * chrome's command sender serves the other direction. stopPreview ends both and hides the window,
 * so the same object can be started again. The size that showImage scales to comes from
 * showNormalWindow, which asks the chrome for the geometry that fits the stored rotation.
 */
#include "receiving/preview/desktop_preview.h"

#include "connect/desktop_eventhelper.h"
#include "receiving/preview/desktop_preview_toolbar.h"
#include "receiving/preview/imageloader.h"
#include "receiving/preview/previewchrome.h"
#include "receiving/preview/previewdrawwidget.h"
#include "receiving/receivingresources.h"
#include "shell/logging/qslog.h"
#include "ui_desktop_preview.h"

#include <QBuffer>
#include <QCloseEvent>
#include <QImageReader>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>

void desktop_preview::setCommandPortForTesting(int port) { PreviewChrome::setCommandPort(port); }

desktop_preview::desktop_preview(QWidget *parent) : QWidget(parent), ui(new Ui::desktop_preview)
{
    ReceivingResources::ensureLoaded();
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("desktop_preview"));
    ui->setupUi(this);
    PreviewChrome::useFontChain(ui->label, 30);
    setWindowTitle(tr("Kelvaro"));
    ui->label->setText(tr("Loading..."));
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);

    // Built before the connects and before showNormalWindow, which all go through parts.
    parts = std::make_unique<PreviewChrome>(this, this);
    connect(parts->btnResize, &QPushButton::clicked, this, &desktop_preview::toggleFullscreen);
    connect(parts->toolbar, &desktop_preview_toolbar::onMenuClicked, this, &desktop_preview::onMenuClicked);
    // Touches go out whatever the touch permission; only the menu actions ask for it.
    parts->forwardTouches([] { return true; }, false);
    showNormalWindow();
}

desktop_preview::~desktop_preview()
{
    // The window normally stops first; a window destroyed while previewing still ends its workers.
    delete imageLoader;
    // The chrome is released by hand: left to its unique_ptr member it would live on until after
    // ui is deleted below.
    parts->dropSender();
    parts.reset();
    delete ui;
}

QPixmap desktop_preview::shownPicture() const { return ui->label->pixmap(Qt::ReturnByValue); }

QString desktop_preview::labelText() const { return ui->label->text(); }

QFont desktop_preview::labelFont() const { return ui->label->font(); }

desktop_eventhelper *desktop_preview::eventHelper() const { return parts->eventHelper(); }

// A loader is created only when none runs, and its address is fixed at creation, so a change of ip
// takes a stopPreview first.
void desktop_preview::startPreview(QString ip, QString second, bool hideBack, bool hideToolbar)
{
    Q_UNUSED(hideToolbar);
    if (!imageLoader) {
        imageLoader = new ImageLoader(ip);
        // The loader emits on its own thread, and the label may be touched only on the GUI thread.
        connect(imageLoader, &ImageLoader::imageLoadSuccess, this, &desktop_preview::imageLoadSuccessHandler,
                Qt::QueuedConnection);
        connect(imageLoader, &ImageLoader::imageLoadFailed, this, &desktop_preview::imageLoadFailedHandler,
                Qt::QueuedConnection);
        imageLoader->start();
    }
    parts->startSender(ip);
    showImage(QByteArray());
    showNormal();
    activateWindow();
    raise();
    QTimer::singleShot(100, this, &desktop_preview::showNormalWindow);
    parts->showTextInput(second != ip);
    parts->toolbar->setBackBtnVisiable(!hideBack);
    QLOG_DEBUG() << "desktop_preview::startPreview";
}

void desktop_preview::stopPreview()
{
    if (imageLoader) {
        imageLoader->stop();
        delete imageLoader;
        // Null marks the window as not previewing and makes imageLoadSuccessHandler drop pictures
        // still in the event queue.
        imageLoader = nullptr;
    }
    parts->dropSender();
    parts->toolbar->setDrawChecked(desktop_preview_toolbar::MenuDrawOff);
    hide();
    // Setting a text also removes the last picture from the label, so the next start does not open
    // on an old screen.
    ui->label->setText(tr("Loading..."));
    QLOG_DEBUG() << "desktop_preview::stopPreview";
}

// Replaces the shown picture only after every check has passed. Empty bytes have no valid size and
// leave the label as it is.
void desktop_preview::showImage(const QByteArray &bytes)
{
    // The receiver sends JPEG only; any other format the bytes claim is not
    // decoded, and the size is checked before a pixel is allocated.
    constexpr int kMaxSide = 8192;
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer, "jpeg");
    reader.setDecideFormatFromContent(false);
    const QSize size = reader.size();
    // A side of 8192 still passes and 8193 is refused. Bytes without a readable size return
    // without a log line.
    if (!size.isValid() || size.width() > kMaxSide || size.height() > kMaxSide) {
        if (size.isValid())
            QLOG_WARN() << "screen picture of" << size << "not shown: larger than" << kMaxSide << "pixels a side";
        return;
    }
    const QPixmap pixmap = QPixmap::fromImage(reader.read());
    // A valid header does not promise a decodable body; the previous picture stays when decoding
    // fails.
    if (pixmap.isNull())
        return;
    // Only the width decides. With a normal size of 960x540, a 1920x1080 picture is scaled to
    // exactly 960x540, while one 900 wide keeps its own size whatever its height.
    if (pixmap.width() > normalWindowSize.width())
        ui->label->setPixmap(
            pixmap.scaled(normalWindowSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    else
        ui->label->setPixmap(pixmap);
}

void desktop_preview::imageLoadSuccessHandler(QByteArray image)
{
    if (imageLoader)
        showImage(image);
}

void desktop_preview::imageLoadFailedHandler() {}

void desktop_preview::setRotationHints(int degrees)
{
    rotation = degrees;
    parts->applyRotationFlags(degrees);
}

void desktop_preview::setRotation(int degrees) { setRotationHints(degrees); }

// Both geometry calls read the stored rotation when they run, so the second one, a second later,
// also picks up a rotation that arrived in between.
void desktop_preview::resetServerRotation(int degrees)
{
    QLOG_DEBUG() << "desktop_preview::resetServerRotation" << " rotation " << degrees;
    setRotationHints(degrees);
    showNormalWindow();
    QTimer::singleShot(1000, this, &desktop_preview::showNormalWindow);
}

// A refusal takes the same path as a click that unchecks the draw button.
void desktop_preview::checkTouchPermission()
{
    if (parts->refuseDrawing(touchEnabled, tr("Server has disabled this feature!")))
        onMenuClicked(desktop_preview_toolbar::MenuDrawOff);
}

void desktop_preview::toggleFullscreen()
{
    if (!fullScreen) {
        // Set before the window changes, because the resizeEvent that follows passes this flag to
        // the chrome.
        fullScreen = true;
        showFullScreen();
    } else {
        fullScreen = false;
        showNormal();
        QTimer::singleShot(100, this, &desktop_preview::showNormalWindow);
    }
    parts->setResizeLook(fullScreen);
}

void desktop_preview::showNormalWindow() { normalWindowSize = parts->applyNormalGeometry(rotation); }

void desktop_preview::onMenuClicked(int hint)
{
    parts->menuClicked(hint, touchEnabled, tr("Server has disabled this feature!"));
}

void desktop_preview::resizeEvent(QResizeEvent *event)
{
    parts->resized(fullScreen);
    QLOG_DEBUG() << "Resize event..." << event->size();
    QWidget::resizeEvent(event);
}

// The signal goes out first, while the loader still exists. Ignoring the event keeps Qt from
// closing the window itself; stopPreview has already hidden it, ready for another start.
void desktop_preview::closeEvent(QCloseEvent *event)
{
    emit previewCloseSignal();
    stopPreview();
    event->ignore();
}
