/*
 * Hosts the video view of a pushed screen and steers it together with the command sender that
 * talks to the receiver. startPreview and resumeStream ask for the stream with sendStartTvMirror;
 * the view then reports to SLOT_VideoLoadingStatus, which updates the loading label and passes the
 * status on to whoever drives the window. pauseStream turns off the view and the sender but leaves
 * the window up, while stopPreview also sends the stop command and hides it. Touch permission,
 * rotation and full-screen state live here and are handed to PreviewChrome.
 */
#include "receiving/preview/desktop_preview_v2.h"

#include "connect/desktop_eventhelper.h"
#include "receiving/media/videopreview.h"
#include "receiving/preview/desktop_preview_toolbar.h"
#include "receiving/preview/previewchrome.h"
#include "receiving/preview/previewdrawwidget.h"
#include "receiving/receivingresources.h"
#include "shell/logging/qslog.h"
#include "ui_desktop_preview_v2.h"
#include "widgets/mylineedit.h"

#include <QApplication>
#include <QCloseEvent>
#include <QIcon>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>

// Empty means no override. The constructor reads both once, after setting its default title, so a
// later change reaches only windows built afterwards.
QString previewTitleOverride;
QString previewIconOverride;

void desktop_preview_v2::setCommandPortForTesting(int port) { PreviewChrome::setCommandPort(port); }

desktop_preview_v2::desktop_preview_v2(QWidget *parent) : QWidget(parent), ui(new Ui::desktop_preview_v2)
{
    ReceivingResources::ensureLoaded();
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("desktop_preview_v2"));
    ui->setupUi(this);
    PreviewChrome::useFontChain(ui->mLoadingLabel, 16);
    setWindowTitle(tr("Vornix"));
    ui->mLoadingLabel->setText(tr("Loading desktop..."));
    ui->mLoadingLabel->raise();
    if (!previewTitleOverride.isEmpty())
        setWindowTitle(previewTitleOverride);
    if (!previewIconOverride.isEmpty())
        setPreviewIcon(previewIconOverride);

    parts = std::make_unique<PreviewChrome>(this, ui->widget);
    parts->inputEdit->setFocusPolicy(Qt::WheelFocus);

    connect(parts->btnResize, &QPushButton::clicked, this, &desktop_preview_v2::toggleFullscreen);
    connect(parts->toolbar, &desktop_preview_toolbar::onMenuClicked, this, &desktop_preview_v2::onMenuClicked);
    // The lambda reads touchEnabled when it is called, so a later setTouchEnabled counts without
    // registering again.
    parts->forwardTouches([this] { return touchEnabled; }, true);

    showNormalWindow();
    connect(ui->widget, &VideoPreview::VideoLoadingStatus, this, &desktop_preview_v2::SLOT_VideoLoadingStatus);
    connect(ui->widget, &VideoPreview::ByomRequestAgain, this, &desktop_preview_v2::SLOT_ByomRequestAgain);
    connect(ui->widget, &VideoPreview::ScreenStreamEnded, this, &desktop_preview_v2::previewStreamEndedSignal);
}

desktop_preview_v2::~desktop_preview_v2()
{
    QLOG_DEBUG() << "desktop_preview_v2::~desktop_preview_v2";
    ui->widget->setPreviewEnabled(false);
    parts->dropSender();
    // Released by hand, since the unique_ptr member would otherwise outlive ui.
    parts.reset();
    delete ui;
}

VideoPreview *desktop_preview_v2::videoView() const { return ui->widget; }

desktop_eventhelper *desktop_preview_v2::eventHelper() const { return parts->eventHelper(); }

bool desktop_preview_v2::isLoadingShown() const { return ui->mLoadingLabel->isVisible(); }

QFont desktop_preview_v2::loadingFont() const { return ui->mLoadingLabel->font(); }

void desktop_preview_v2::setPreviewIcon(const QString &path) { setWindowIcon(QIcon(path)); }

void desktop_preview_v2::startPreview(QString ip, QString second, bool hideBack, bool hideToolbar)
{
    // Each start turns the refusal prompt on again, so a caller that wants it off must call
    // setReconnectEnabled(false) after this method.
    refusalPrompted = true;
    // Puts back the frame that a full screen in the last preview took away. Qt hides a window
    // whose flags change, which is why showNormal has to follow.
    setWindowFlags(windowFlags() & ~Qt::FramelessWindowHint);
    ui->widget->setPreviewEnabled(true);
    // Kept for resumeStream, which is given no address of its own.
    receiverIp = ip;
    parts->startSender(receiverIp)->sendStartTvMirror();
    fullScreen = false;
    parts->setResizeLook(false);
    showNormal();
    activateWindow();
    raise();
    // The window system may still move a window just shown; a full screen chosen meanwhile stays.
    QTimer::singleShot(100, this, [this] {
        if (!fullScreen)
            showNormalWindow();
    });
    parts->showTextInput(second != ip);
    // The panel starts hidden in both cases. hideToolbar also hides rightMenuButton and leaves the
    // back button as it was.
    if (hideToolbar) {
        parts->toolbar->hide();
        parts->rightMenuButton->hide();
    } else {
        parts->toolbar->setBackBtnVisiable(!hideBack);
        parts->rightMenuButton->show();
        parts->toolbar->hide();
    }
    QLOG_DEBUG() << "desktop_preview_v2::startPreview" << " ip:" << ip;
}

void desktop_preview_v2::stopPreview()
{
    ui->widget->setPreviewEnabled(false);
    // There may be no sender, for instance after pauseStream dropped it; then no stop command goes
    // out.
    if (desktop_eventhelper *sender = parts->eventHelper())
        sender->sendStopTvMirror();
    // The sender writes what is queued before its thread ends.
    parts->dropSender();
    parts->toolbar->setDrawChecked(desktop_preview_toolbar::MenuDrawOff);
    hide();
    QLOG_DEBUG() << "desktop_preview_v2::stopPreview" << " over";
}

// Applies no geometry itself; the stored value counts from the next showNormalWindow.
void desktop_preview_v2::setRotation(int degrees)
{
    rotation = degrees;
    parts->applyRotationFlags(degrees);
}

void desktop_preview_v2::checkTouchPermission()
{
    if (parts->refuseDrawing(touchEnabled, tr("Server has disabled this feature!")))
        onMenuClicked(desktop_preview_toolbar::MenuDrawOff);
}

bool desktop_preview_v2::setCameraReady(QString ip, bool ready) { return ui->widget->setCameraReady(ip, ready); }

bool desktop_preview_v2::isCameraReady() { return ui->widget->isCameraReady(); }

void desktop_preview_v2::setStreamPeer(const QString &ip) { ui->widget->setFeedPeer(ip); }

// Unlike stopPreview, this sends no stop command and leaves the window and the draw button alone,
// so resumeStream can carry on in place.
void desktop_preview_v2::pauseStream()
{
    ui->widget->setPreviewEnabled(false);
    parts->dropSender();
}

// Needs the address from an earlier startPreview. The view is enabled before the receiver is asked
// to push, so it is ready when the stream begins.
void desktop_preview_v2::resumeStream()
{
    desktop_eventhelper *sender = parts->startSender(receiverIp);
    ui->widget->setPreviewEnabled(true);
    sender->sendStartTvMirror();
}

// A status outside 0 to 4 changes nothing here but is still passed on. Status 4 leaves the label
// alone and emits two signals: previewStopByServerSignal first, then
// previewLoadingStatusSignal(4).
void desktop_preview_v2::SLOT_VideoLoadingStatus(int status)
{
    QLOG_DEBUG() << "Preview loading status: " << status;
    switch (status) {
    case 0:
    case 2:
    case 3:
        ui->mLoadingLabel->hide();
        break;
    case 1:
        ui->mLoadingLabel->show();
        ui->mLoadingLabel->raise();
        break;
    case 4:
        emit previewStopByServerSignal();
        break;
    default:
        break;
    }
    // Whoever drives the window decides what follows (a reconnect, the stop).
    emit previewLoadingStatusSignal(status);
}

void desktop_preview_v2::SLOT_ByomRequestAgain() { emit previewByomRequestAgainSignal(); }

void desktop_preview_v2::toggleFullscreen()
{
    if (!fullScreen) {
        // Set first, because the resize below leads to resizeEvent, which passes this flag to the
        // chrome.
        fullScreen = true;
        setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
        const int titleBarHeight = style()->pixelMetric(QStyle::PM_TitleBarHeight);
        // Exactly the screen: a window one pixel larger hangs over its edge (onto the
        // next screen, where there is one).
        const QRect screen = PreviewChrome::fullScreenGeometry();
        move(screen.topLeft());
        resize(screen.size());
        QLOG_DEBUG() << "iTitleBarHeight" << titleBarHeight
                     << " QApplication::desktop()->screenGeometry().width() " << screen.width()
                     << " QApplication::desktop()->screenGeometry().height() " << screen.height();
        // The change of flags hid the window, so it has to be shown again. It is shown as a normal
        // window because its full-screen size was set by hand above.
        showNormal();
    } else {
        // Leaving takes three steps: the frame comes back, which hides the window; at 100 ms it
        // gets its normal geometry and is shown minimized; at 200 ms showNormal brings it up.
        setWindowFlags(windowFlags() & ~Qt::FramelessWindowHint);
        fullScreen = false;
        // A full screen entered again before these run keeps its geometry.
        QTimer::singleShot(100, this, [this] {
            if (fullScreen)
                return;
            showNormalWindow();
            showMinimized();
        });
        QTimer::singleShot(200, this, [this] {
            if (!fullScreen)
                showNormal();
        });
    }
    parts->setResizeLook(fullScreen);
}

// The returned size is not kept, since no picture is scaled to it here as in desktop_preview.
void desktop_preview_v2::showNormalWindow() { parts->applyNormalGeometry(rotation); }

void desktop_preview_v2::onMenuClicked(int hint)
{
    // A window that stopped reconnecting does not prompt any more.
    parts->menuClicked(hint, touchEnabled, refusalPrompted ? tr("Server has disabled this feature!") : QString());
}

void desktop_preview_v2::resizeEvent(QResizeEvent *event)
{
    QLOG_DEBUG() << "desktop_preview_v2::resizeEvent";
    parts->resized(fullScreen);
    // Keeps the label as large as the window, so the loading text covers the view at each size.
    ui->mLoadingLabel->resize(size());
    QLOG_DEBUG() << "Resize event..." << event->size();
    QWidget::resizeEvent(event);
}

// Listeners hear of the close before the stream is stopped. The event is then ignored, so the
// window object stays, hidden, for the next startPreview.
void desktop_preview_v2::closeEvent(QCloseEvent *event)
{
    emit previewCloseSignal();
    stopPreview();
    event->ignore();
}
