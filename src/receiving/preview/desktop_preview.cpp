#include "receiving/preview/desktop_preview.h"

#include "connect/desktop_eventhelper.h"
#include "receiving/preview/desktop_preview_toolbar.h"
#include "receiving/preview/imageloader.h"
#include "receiving/preview/previewchrome.h"
#include "receiving/preview/previewdrawwidget.h"
#include "receiving/receivingresources.h"
#include "shell/logging/qslog.h"
#include "ui_desktop_preview.h"
#include "widgets/mylineedit.h"

#include <QBuffer>
#include <QCloseEvent>
#include <QImageReader>
#include <QMouseEvent>
#include <QPixmap>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTimer>

namespace {
int &commandPort()
{
    static int port = desktop_eventhelper::DefaultPort;
    return port;
}
} // namespace

void desktop_preview::setCommandPortForTesting(int port) { commandPort() = port; }

desktop_preview::desktop_preview(QWidget *parent) : QWidget(parent), ui(new Ui::desktop_preview)
{
    ReceivingResources::ensureLoaded();
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("desktop_preview"));
    ui->setupUi(this);
    QFont font = ui->label->font();
    font.setFamilies({QStringLiteral("Noto Sans"), QStringLiteral("Noto Sans CJK SC"), QStringLiteral("DejaVu Sans")});
    ui->label->setFont(font);
    setWindowTitle(tr("Kelvaro"));
    ui->label->setText(tr("Loading..."));
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);

    parts = std::make_unique<PreviewChrome>(this, this);
    connect(parts->btnResize, &QPushButton::clicked, this, &desktop_preview::toggleFullscreen);
    connect(parts->rightMenuButton, &QPushButton::clicked, this, &desktop_preview::showToolBar);
    connect(parts->toolbar, &desktop_preview_toolbar::onMenuClicked, this, &desktop_preview::onMenuClicked);
    connect(parts->hideToolbarAnimation, &QPropertyAnimation::finished, this, &desktop_preview::showRightMenu);
    connect(parts->inputEdit, &QLineEdit::textChanged, this, &desktop_preview::inputStringEvent);
    connect(parts->inputEdit, &MyLineEdit::keyPressSignal, this, &desktop_preview::keySendEvent);
    showNormalWindow();
}

desktop_preview::~desktop_preview()
{
    // The window normally stops first; a window destroyed while previewing still ends its workers.
    delete imageLoader;
    if (commandSender) {
        parts->drawWidget->detachEventHelper();
        commandSender->stop();
        delete commandSender;
    }
    parts.reset();
    delete ui;
}

QPixmap desktop_preview::shownPicture() const { return ui->label->pixmap(Qt::ReturnByValue); }

QString desktop_preview::labelText() const { return ui->label->text(); }

void desktop_preview::startPreview(QString ip, QString second, bool hideBack, bool hideToolbar)
{
    Q_UNUSED(hideToolbar);
    if (!imageLoader) {
        imageLoader = new ImageLoader(ip);
        connect(imageLoader, &ImageLoader::imageLoadSuccess, this, &desktop_preview::imageLoadSuccessHandler,
                Qt::QueuedConnection);
        connect(imageLoader, &ImageLoader::imageLoadFailed, this, &desktop_preview::imageLoadFailedHandler,
                Qt::QueuedConnection);
        imageLoader->start();
    }
    if (!commandSender) {
        commandSender = new desktop_eventhelper(ip, commandPort());
        commandSender->start();
        parts->drawWidget->setEventHelper(commandSender);
    }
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
        imageLoader = nullptr;
    }
    if (commandSender) {
        parts->drawWidget->detachEventHelper();
        commandSender->stop();
        delete commandSender;
        commandSender = nullptr;
    }
    parts->toolbar->setDrawChecked(desktop_preview_toolbar::MenuDrawOff);
    hide();
    ui->label->setText(tr("Loading..."));
    QLOG_DEBUG() << "desktop_preview::stopPreview";
}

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
    if (!size.isValid() || size.width() > kMaxSide || size.height() > kMaxSide) {
        if (size.isValid())
            QLOG_WARN() << "screen picture of" << size << "not shown: larger than" << kMaxSide << "pixels a side";
        return;
    }
    const QPixmap pixmap = QPixmap::fromImage(reader.read());
    if (pixmap.isNull())
        return;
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
    Qt::WindowFlags flags = windowFlags();
    if (PreviewChrome::isPortrait(degrees))
        flags = (flags & ~Qt::WindowMaximizeButtonHint) | Qt::WindowMinimizeButtonHint;
    else
        flags |= Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint;
    if (flags != windowFlags()) {
        const bool shown = isVisible();
        setWindowFlags(flags);
        if (shown)
            show();
    }
}

void desktop_preview::setRotation(int degrees) { setRotationHints(degrees); }

void desktop_preview::resetServerRotation(int degrees)
{
    QLOG_DEBUG() << "desktop_preview::resetServerRotation" << " rotation " << degrees;
    setRotationHints(degrees);
    showNormalWindow();
    QTimer::singleShot(1000, this, &desktop_preview::showNormalWindow);
}

void desktop_preview::checkTouchPermission()
{
    if (touchEnabled || !parts->drawWidget->isVisible())
        return;
    parts->showMessage(tr("Server has disabled this feature!"));
    parts->toolbar->setDrawChecked(desktop_preview_toolbar::MenuDrawOff);
    onMenuClicked(desktop_preview_toolbar::MenuDrawOff);
}

void desktop_preview::closeButtonEvent(bool checked)
{
    Q_UNUSED(checked);
    close();
}

void desktop_preview::toggleFullscreen()
{
    if (!fullScreen) {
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

void desktop_preview::showToolBar() { parts->openToolbar(); }

void desktop_preview::hideToolBar() { parts->closeToolbar(); }

void desktop_preview::showRightMenu() { parts->rightMenuButton->show(); }

void desktop_preview::hideRightMenu() { parts->rightMenuButton->hide(); }

void desktop_preview::onMenuClicked(int hint)
{
    QLOG_DEBUG() << "Menu clicked " << hint;
    if (parts->menuAction(hint, touchEnabled, commandSender))
        return;
    QLOG_DEBUG() << "touch is not able";
    parts->showMessage(tr("Server has disabled this feature!"));
    if (hint == desktop_preview_toolbar::MenuDrawOn)
        parts->toolbar->setDrawChecked(desktop_preview_toolbar::MenuDrawOff);
}

void desktop_preview::inputStringEvent(QString string)
{
    qDebug() << "desktop_preview::inputStringEvent" << string;
    parts->sendText(string, commandSender);
}

void desktop_preview::keySendEvent(int key)
{
    if (commandSender)
        commandSender->keySendEvent(key);
}

bool desktop_preview::eventFilter(QObject *watched, QEvent *event)
{
    parts->filterRightMenu(watched, event);
    return false;
}

void desktop_preview::mousePressEvent(QMouseEvent *event)
{
    if (commandSender)
        commandSender->sendTouchPress(this, event);
}

void desktop_preview::mouseMoveEvent(QMouseEvent *event)
{
    if (commandSender)
        commandSender->sendTouchMove(this, event);
}

void desktop_preview::mouseReleaseEvent(QMouseEvent *event)
{
    if (commandSender)
        commandSender->sendTouchRelease(this, event);
}

void desktop_preview::resizeEvent(QResizeEvent *event)
{
    parts->setResizeLook(fullScreen);
    parts->relayout(size());
    QLOG_DEBUG() << "Resize event..." << event->size();
    QWidget::resizeEvent(event);
}

void desktop_preview::closeEvent(QCloseEvent *event)
{
    emit previewCloseSignal();
    stopPreview();
    event->ignore();
}
