#include "receiving/preview/desktop_preview_v2.h"

#include "connect/desktop_eventhelper.h"
#include "receiving/media/videopreview.h"
#include "receiving/media/videopreviewserver.h"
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
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>

QString previewTitleOverride;
QString previewIconOverride;

namespace {
int &commandPort()
{
    static int port = desktop_eventhelper::DefaultPort;
    return port;
}
} // namespace

void desktop_preview_v2::setCommandPortForTesting(int port) { commandPort() = port; }

desktop_preview_v2::desktop_preview_v2(QWidget *parent) : QWidget(parent), ui(new Ui::desktop_preview_v2)
{
    ReceivingResources::ensureLoaded();
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("desktop_preview_v2"));
    ui->setupUi(this);
    // The form's Windows font has no Linux install; this chain covers every language.
    QFont font = ui->mLoadingLabel->font();
    font.setFamilies({QStringLiteral("Noto Sans"), QStringLiteral("Noto Sans CJK SC"), QStringLiteral("DejaVu Sans")});
    ui->mLoadingLabel->setFont(font);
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
    connect(parts->rightMenuButton, &QPushButton::clicked, this, &desktop_preview_v2::showToolBar);
    connect(parts->toolbar, &desktop_preview_toolbar::onMenuClicked, this, &desktop_preview_v2::onMenuClicked);
    connect(parts->hideToolbarAnimation, &QPropertyAnimation::finished, this, &desktop_preview_v2::showRightMenu);
    connect(parts->inputEdit, &QLineEdit::textChanged, this, &desktop_preview_v2::inputStringEvent);
    connect(parts->inputEdit, &MyLineEdit::keyPressSignal, this, &desktop_preview_v2::keySendEvent);

    showNormalWindow();
    connect(ui->widget, &VideoPreview::VideoLoadingStatus, this, &desktop_preview_v2::SLOT_VideoLoadingStatus);
    connect(ui->widget, &VideoPreview::ByomRequestAgain, this, &desktop_preview_v2::SLOT_ByomRequestAgain);
}

desktop_preview_v2::~desktop_preview_v2()
{
    QLOG_DEBUG() << "desktop_preview_v2::~desktop_preview_v2";
    ui->widget->setPreviewEnabled(false);
    dropCommandSender();
    if (!allowedPeer.isEmpty())
        VideoPreviewServer::instance()->revokePeer(allowedPeer);
    parts.reset();
    delete ui;
}

VideoPreview *desktop_preview_v2::videoView() const { return ui->widget; }

bool desktop_preview_v2::isLoadingShown() const { return ui->mLoadingLabel->isVisible(); }

void desktop_preview_v2::setPreviewIcon(const QString &path) { setWindowIcon(QIcon(path)); }

void desktop_preview_v2::startCommandSender()
{
    if (commandSender)
        return;
    commandSender = new desktop_eventhelper(receiverIp, commandPort());
    commandSender->start();
    parts->drawWidget->setEventHelper(commandSender);
}

void desktop_preview_v2::dropCommandSender()
{
    if (!commandSender)
        return;
    parts->drawWidget->detachEventHelper();
    // The sender writes what is queued before its thread ends.
    commandSender->stop();
    delete commandSender;
    commandSender = nullptr;
}

void desktop_preview_v2::startPreview(QString ip, QString second, bool hideBack, bool hideToolbar)
{
    ++previewGeneration;
    reconnectCount = 0;
    reconnectEnabled = true;
    setWindowFlags(windowFlags() & ~Qt::FramelessWindowHint);
    // This receiver is asked to push: its stream is taken until the stop.
    if (allowedPeer != ip) {
        if (!allowedPeer.isEmpty())
            VideoPreviewServer::instance()->revokePeer(allowedPeer);
        allowedPeer = ip;
        VideoPreviewServer::instance()->allowPeer(ip);
        ui->widget->setFeedPeer(ip);
    }
    ui->widget->setPreviewEnabled(true);
    receiverIp = ip;
    startCommandSender();
    commandSender->sendStartTvMirror();
    fullScreen = false;
    parts->setResizeLook(false);
    showNormal();
    activateWindow();
    raise();
    QTimer::singleShot(100, this, &desktop_preview_v2::showNormalWindow);
    parts->showTextInput(second != ip);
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
    ++previewGeneration;
    ui->widget->setPreviewEnabled(false);
    if (commandSender)
        commandSender->sendStopTvMirror();
    dropCommandSender();
    if (!allowedPeer.isEmpty()) {
        ui->widget->setFeedPeer(QString());
        VideoPreviewServer::instance()->revokePeer(allowedPeer);
        allowedPeer.clear();
    }
    parts->toolbar->setDrawChecked(desktop_preview_toolbar::MenuDrawOff);
    hide();
    QLOG_DEBUG() << "desktop_preview_v2::stopPreview" << " over";
}

void desktop_preview_v2::setRotation(int degrees)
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

void desktop_preview_v2::checkTouchPermission()
{
    if (touchEnabled || !parts->drawWidget->isVisible())
        return;
    parts->showMessage(tr("Server has disabled this feature!"));
    parts->toolbar->setDrawChecked(desktop_preview_toolbar::MenuDrawOff);
    onMenuClicked(desktop_preview_toolbar::MenuDrawOff);
}

bool desktop_preview_v2::setCameraReady(QString ip, bool ready) { return ui->widget->setCameraReady(ip, ready); }

bool desktop_preview_v2::isCameraReady() { return ui->widget->isCameraReady(); }

void desktop_preview_v2::SLOT_VideoLoadingStatus(int status)
{
    QLOG_DEBUG() << "Preview loading status: " << status;
    switch (status) {
    case 0:
        ui->mLoadingLabel->hide();
        if (reconnectEnabled)
            reconnect();
        break;
    case 1:
        ui->mLoadingLabel->show();
        ui->mLoadingLabel->raise();
        break;
    case 2:
    case 3:
        ui->mLoadingLabel->hide();
        break;
    case 4:
        emit previewStopByServerSignal();
        stopPreview();
        break;
    default:
        break;
    }
}

void desktop_preview_v2::reconnect()
{
    ++reconnectCount;
    QLOG_DEBUG() << "desktop_preview_v2::reconnect" << reconnectCount;
    if (!isVisible())
        return;
    if (reconnectCount > MaxReconnects) {
        QLOG_DEBUG() << "desktop_preview_v2::reconnect" << "reconnect count is 3,stopPreview!";
        stopPreview();
        return;
    }
    ui->widget->setPreviewEnabled(false);
    dropCommandSender();
    // The pause runs on a timer, so the window keeps painting and taking events.
    const quint64 generation = ++previewGeneration;
    QTimer::singleShot(ReconnectDelayMs, this, [this, generation] { resumeAfterReconnectWait(generation); });
}

void desktop_preview_v2::resumeAfterReconnectWait(quint64 generation)
{
    // A stop or a new start during the pause owns the window now.
    if (generation != previewGeneration || !isVisible())
        return;
    startCommandSender();
    ui->widget->setPreviewEnabled(true);
    commandSender->sendStartTvMirror();
}

void desktop_preview_v2::SLOT_ByomRequestAgain() { emit previewByomRequestAgainSignal(); }

void desktop_preview_v2::closeButtonEvent(bool checked)
{
    Q_UNUSED(checked);
    close();
}

void desktop_preview_v2::toggleFullscreen()
{
    if (!fullScreen) {
        fullScreen = true;
        setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
        const int titleBarHeight = style()->pixelMetric(QStyle::PM_TitleBarHeight);
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        move(0, 0);
        // One pixel taller than the screen, so the window system does not treat it as full screen.
        resize(screen.width(), screen.height() + 1);
        QLOG_DEBUG() << "iTitleBarHeight" << titleBarHeight
                     << " QApplication::desktop()->screenGeometry().width() " << screen.width()
                     << " QApplication::desktop()->screenGeometry().height() " << screen.height();
        showNormal();
    } else {
        setWindowFlags(windowFlags() & ~Qt::FramelessWindowHint);
        fullScreen = false;
        QTimer::singleShot(100, this, [this] {
            showNormalWindow();
            showMinimized();
        });
        QTimer::singleShot(200, this, [this] { showNormal(); });
    }
    parts->setResizeLook(fullScreen);
}

void desktop_preview_v2::showNormalWindow() { parts->applyNormalGeometry(rotation); }

void desktop_preview_v2::showToolBar() { parts->openToolbar(); }

void desktop_preview_v2::hideToolBar() { parts->closeToolbar(); }

void desktop_preview_v2::showRightMenu() { parts->rightMenuButton->show(); }

void desktop_preview_v2::hideRightMenu() { parts->rightMenuButton->hide(); }

void desktop_preview_v2::showRefusal()
{
    QLOG_DEBUG() << "touch is not able";
    if (reconnectEnabled)
        parts->showMessage(tr("Server has disabled this feature!"));
}

void desktop_preview_v2::onMenuClicked(int hint)
{
    QLOG_DEBUG() << "Menu clicked " << hint;
    if (parts->menuAction(hint, touchEnabled, commandSender))
        return;
    showRefusal();
    if (hint == desktop_preview_toolbar::MenuDrawOn)
        parts->toolbar->setDrawChecked(desktop_preview_toolbar::MenuDrawOff);
}

void desktop_preview_v2::inputStringEvent(QString string)
{
    qDebug() << "desktop_preview_v2::inputStringEvent" << string;
    parts->sendText(string, commandSender);
}

void desktop_preview_v2::keySendEvent(int key)
{
    if (commandSender)
        commandSender->keySendEvent(key);
}

bool desktop_preview_v2::eventFilter(QObject *watched, QEvent *event)
{
    parts->filterRightMenu(watched, event);
    return false;
}

void desktop_preview_v2::mousePressEvent(QMouseEvent *event)
{
    if (touchEnabled && commandSender)
        commandSender->sendTouchPress(this, event);
}

void desktop_preview_v2::mouseMoveEvent(QMouseEvent *event)
{
    if (touchEnabled && commandSender)
        commandSender->sendTouchMove(this, event);
}

void desktop_preview_v2::mouseReleaseEvent(QMouseEvent *event)
{
    if (!touchEnabled)
        return;
    if (commandSender)
        commandSender->sendTouchRelease(this, event);
    if (parts->inputEdit->isVisible())
        parts->inputEdit->setFocus(Qt::OtherFocusReason);
}

void desktop_preview_v2::resizeEvent(QResizeEvent *event)
{
    QLOG_DEBUG() << "desktop_preview_v2::resizeEvent";
    parts->setResizeLook(fullScreen);
    parts->relayout(size());
    ui->mLoadingLabel->resize(size());
    QLOG_DEBUG() << "Resize event..." << event->size();
    QWidget::resizeEvent(event);
}

void desktop_preview_v2::closeEvent(QCloseEvent *event)
{
    emit previewCloseSignal();
    stopPreview();
    event->ignore();
}
