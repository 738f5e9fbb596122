/*
 * Builds and drives the controls laid over a preview window's picture, and relays the user's input
 * to the receiver's command sender. Mouse events arrive in eventFilter: those on the window become
 * touches, those on the edge handle drag it, and a short click on the handle opens the toolbar.
 * Text and keys come in through the 0 x 0 line edit. The drawing overlay borrows the same command
 * sender, so startSender and dropSender attach and detach it too. relayout recomputes the
 * positions the two toolbar animations run between, so it has to follow a change of the window's
 * size.
 */
#include "receiving/preview/previewchrome.h"

#include "connect/desktop_eventhelper.h"
#include "pages/dialogpublic.h"
#include "platform/tick.h"
#include "receiving/preview/desktop_preview_toolbar.h"
#include "receiving/preview/previewdrawwidget.h"
#include "shell/logging/qslog.h"
#include "widgets/mylineedit.h"
#include "widgets/screenmetrics.h"

#include <QEasingCurve>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QWidget>

namespace {
const char *const NormalLook = "QPushButton#btn_resize {border-image: url(:/res/menu_normal.png);}";
const char *const FullscreenLook = "QPushButton#btn_resize {border-image: url(:/res/menu_fullscreen.png);}";

// One port for the whole process. startSender reads it when it makes a sender, so a new value
// leaves a running sender on its old port.
int &sharedCommandPort()
{
    static int port = desktop_eventhelper::DefaultPort;
    return port;
}
} // namespace

int PreviewChrome::commandPort() { return sharedCommandPort(); }

void PreviewChrome::setCommandPort(int port) { sharedCommandPort() = port; }

void PreviewChrome::useFontChain(QLabel *label, int points)
{
    // Starting from the label's own font keeps its weight and style. At a controlScale of 2, 12
    // points become 24.
    QFont font = label->font();
    font.setFamilies({QStringLiteral("Noto Sans"), QStringLiteral("Noto Sans CJK SC"), QStringLiteral("DejaVu Sans")});
    font.setPointSizeF(points * qreal(controlScale()));
    label->setFont(font);
}

float PreviewChrome::controlScale() { return qMax(1.0f, screenFactor()); }

QRect PreviewChrome::fullScreenGeometry()
{
    // Without a primary screen the rectangle starts at (0, 0).
    const QScreen *screen = QGuiApplication::primaryScreen();
    return QRect(screen ? screen->geometry().topLeft() : QPoint(), primaryScreenSize());
}

// The overlay, buttons and toolbar are children of the window, which deletes them; the animations
// and the message dialog have no parent and are deleted in the destructor. The overlay is made
// first, so the controls made after it lie above it.
PreviewChrome::PreviewChrome(QWidget *w, QWidget *inputParent) : window(w)
{
    drawWidget = new PreviewDrawWidget(window);
    drawWidget->hideDrawing();

    btnResize = new QPushButton(window);
    btnResize->setObjectName(QStringLiteral("btn_resize"));
    // At a scale of 2 the button is 64 pixels square. The side is fixed here, while relayout reads
    // the scale again for the position.
    const int side = int(ResizeButtonSide * controlScale());
    btnResize->setFixedSize(side, side);
    btnResize->setStyleSheet(QString::fromLatin1(NormalLook));
    btnResize->raise();
    // A click on the button must not take the keyboard focus away from the text input.
    btnResize->setFocusPolicy(Qt::NoFocus);

    rightMenuButton = new QPushButton(window);
    rightMenuButton->setObjectName(QStringLiteral("rightMenuButton"));
    rightMenuButton->resize(45, 99);
    rightMenuButton->setStyleSheet(
        QStringLiteral("background-color:transparent;border-image: url(:/res/res/icon_arrow_left.png);"));
    rightMenuButton->move(window->width() - rightMenuButton->width(), window->height() / 2 - rightMenuButton->height() / 2);
    // Lets filterRightMenu see the presses and moves that drag the handle.
    rightMenuButton->installEventFilter(this);
    rightMenuButton->setFocusPolicy(Qt::NoFocus);

    toolbar = new desktop_preview_toolbar(window);
    toolbar->resize(ToolbarWidth, ToolbarHeight);
    toolbar->hide();

    showToolbarAnimation = new QPropertyAnimation(toolbar, "pos");
    hideToolbarAnimation = new QPropertyAnimation(toolbar, "pos");
    for (QPropertyAnimation *a : {showToolbarAnimation, hideToolbarAnimation}) {
        // Created without parent (the window owns them through this object).
        a->setParent(nullptr);
        a->setDuration(200);
        a->setEasingCurve(QEasingCurve::Linear);
    }
    // Needs the toolbar's size and both animations, so it comes after them.
    computeToolbarPositions();

    inputEdit = new MyLineEdit(inputParent);
    inputEdit->setObjectName(QStringLiteral("inputEdit"));
    // Takes no room in the window but can still hold the keyboard focus.
    inputEdit->resize(0, 0);

    connect(rightMenuButton, &QPushButton::clicked, this, &PreviewChrome::openToolbar);
    // The handle comes back once the toolbar has slid out, not when the slide begins.
    connect(hideToolbarAnimation, &QPropertyAnimation::finished, rightMenuButton, &QWidget::show);
    // sendText clears the field, which re-enters this slot once with an empty text. Clearing an
    // already empty field emits nothing, so the recursion ends there.
    connect(inputEdit, &QLineEdit::textChanged, this, [this](const QString &text) {
        qDebug().noquote() << window->objectName() + QStringLiteral("::inputStringEvent") << text;
        sendText(text, commandSender.get());
    });
    connect(inputEdit, &MyLineEdit::keyPressSignal, this, &PreviewChrome::sendKey);
}

// Has to run while the window's child widgets still exist, because dropSender detaches the overlay
// from a live sender.
PreviewChrome::~PreviewChrome()
{
    dropSender();
    delete showToolbarAnimation;
    delete hideToolbarAnimation;
    delete messageDialog;
}

// A 1920 x 1080 screen gives 960 x 540 at (480, 270). From a width of 1921 on, the window takes
// two thirds of it: 2560 gives 1706 x 959, fractions cut off. Portrait replaces both values and
// starts from the height: 1920 x 1080 gives 551 x 980 at (684, 50).
QRect PreviewChrome::normalGeometry(const QSize &screen, int rotation)
{
    const int W = screen.width();
    const int H = screen.height();
    int width = 960;
    int height = 540;
    if (W >= 1921) {
        width = int(W / 1.5);
        height = int(width * 9.0 / 16.0);
    }
    if (isPortrait(rotation)) {
        height = H - 100;
        width = height * 9 / 16;
    }
    return QRect((W - width) / 2, (H - height) / 2, width, height);
}

// The resize button follows the rotation before the maximized check, so it is updated even when
// the window keeps its geometry.
QSize PreviewChrome::applyNormalGeometry(int rotation)
{
    const QRect r = normalGeometry(primaryScreenSize(), rotation);
    if (isPortrait(rotation)) {
        btnResize->hide();
    } else {
        btnResize->show();
        btnResize->raise();
    }
    // A shown window the desktop holds maximized (a tiling desktop marks its tiles so)
    // keeps the place and size the desktop gave it. Asked for another, such a desktop
    // may refuse without a word (XWayland under wlroots sends no ConfigureNotify back),
    // and the window would then be painted at a size it does not have.
    if (window->isVisible() && window->isMaximized())
        return window->size();
    window->setGeometry(r);
    return r.size();
}

void PreviewChrome::applyRotationFlags(int degrees)
{
    Qt::WindowFlags flags = window->windowFlags();
    if (isPortrait(degrees))
        flags = (flags & ~Qt::WindowMaximizeButtonHint) | Qt::WindowMinimizeButtonHint;
    else
        flags |= Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint;
    // setWindowFlags hides a shown window. It is therefore called just on a real change, and the
    // visibility is read before it so that the window can be shown again.
    if (flags != window->windowFlags()) {
        const bool shown = window->isVisible();
        window->setWindowFlags(flags);
        if (shown)
            window->show();
    }
}

void PreviewChrome::resized(bool fullScreen)
{
    setResizeLook(fullScreen);
    relayout(window->size());
}

void PreviewChrome::setResizeLook(bool fullScreen)
{
    btnResize->setStyleSheet(QString::fromLatin1(fullScreen ? NormalLook : FullscreenLook));
    btnResize->raise();
}

// Centres the toolbar vertically, with the hidden place just outside the right edge. A 960 x 540
// window with the 75 x 320 toolbar gives y = 110, x = 960 hidden and x = 885 shown.
void PreviewChrome::computeToolbarPositions()
{
    const int y = (window->height() - toolbar->height()) / 2;
    toolbarHiddenPos = QPoint(window->width(), y);
    toolbarShownPos = QPoint(window->width() - toolbar->width(), y);
    showToolbarAnimation->setStartValue(toolbarHiddenPos);
    showToolbarAnimation->setEndValue(toolbarShownPos);
    hideToolbarAnimation->setStartValue(toolbarShownPos);
    hideToolbarAnimation->setEndValue(toolbarHiddenPos);
}

// The resize button, overlay and text input are placed from `size`, the toolbar and handle from
// the window's current size, so the two have to agree, as they do when resized calls this.
void PreviewChrome::relayout(const QSize &size)
{
    const float s = controlScale();
    // At a scale of 2 the button's left side lies 84 pixels from the right edge and its top at 20;
    // being 64 wide, it leaves a margin of 20 on the right.
    btnResize->move(size.width() - int(ResizeButtonRight * s), int(ResizeButtonTop * s));
    drawWidget->resize(size);
    computeToolbarPositions();
    // A resize ends with the toolbar closed and the handle shown, whatever was open before.
    toolbar->move(toolbarShownPos);
    toolbar->hide();
    rightMenuButton->move(window->width() - rightMenuButton->width(), window->height() / 2 - rightMenuButton->height() / 2);
    rightMenuButton->show();
    inputEdit->move(0, size.height() / 2);
}

bool PreviewChrome::eventFilter(QObject *watched, QEvent *event)
{
    // Until forwardTouches has set the predicate, the window's events pass through untouched.
    // After that the three mouse events are swallowed even while touches are not allowed; other
    // events still reach the window.
    if (watched == window && touchAllowed) {
        const QEvent::Type t = event->type();
        if (t == QEvent::MouseButtonPress || t == QEvent::MouseMove || t == QEvent::MouseButtonRelease) {
            if (touchAllowed()) {
                sendTouch(static_cast<QMouseEvent *>(event));
                if (t == QEvent::MouseButtonRelease && focusInputOnRelease && inputEdit->isVisible())
                    inputEdit->setFocus(Qt::OtherFocusReason);
            }
            return true; // the window has no other use for them
        }
        return false;
    }
    filterRightMenu(watched, event);
    return false;
}

// Installing the same filter again does not make it run twice, so a second call just replaces the
// predicate and the focus rule.
void PreviewChrome::forwardTouches(std::function<bool()> allowed, bool focusOnRelease)
{
    touchAllowed = std::move(allowed);
    focusInputOnRelease = focusOnRelease;
    window->installEventFilter(this);
}

bool PreviewChrome::filterRightMenu(QObject *watched, QEvent *event)
{
    if (watched != rightMenuButton)
        return false;
    if (event->type() == QEvent::MouseButtonPress) {
        auto *e = static_cast<QMouseEvent *>(event);
        // buttons() must be the left button alone: a press made while another button is held does
        // not start a drag or renew pressTick.
        if (e->buttons() == Qt::LeftButton) {
            pressGlobalY = e->globalPos().y();
            pressButtonY = rightMenuButton->y();
            pressTick = platform::tickMs();
            e->accept();
        }
    } else if (event->type() == QEvent::MouseMove) {
        auto *e = static_cast<QMouseEvent *>(event);
        if (e->buttons() == Qt::LeftButton) {
            qDebug("Left move");
            // Global coordinates are used because the handle moves under the pointer, which would
            // shift local ones. Pressed at 500 with the handle at 220 and moved to 530, it goes to
            // 250; in a 540-pixel window the 99-pixel handle stops at 441.
            const int y = qBound(0, e->globalPos().y() - pressGlobalY + pressButtonY,
                                 window->height() - rightMenuButton->height());
            rightMenuButton->move(rightMenuButton->x(), y);
            e->accept();
        }
    }
    return false; // the button still gets every event and clicks on release
}

void PreviewChrome::raiseControlsOverDrawing()
{
    // The last one raised ends on top, so the toolbar covers the handle and both buttons stay
    // above the overlay.
    drawWidget->raise();
    btnResize->raise();
    rightMenuButton->raise();
    toolbar->raise();
}

// Runs on the handle's click and measures from the press filterRightMenu recorded. The unsigned
// difference survives a wrap of the tick counter: a press at 0xFFFFFFF0 and a click at 0x10 are 32
// ms apart.
void PreviewChrome::openToolbar()
{
    // A press held longer is a drag of the handle, not a click.
    if (quint32(platform::tickMs() - pressTick) >= quint32(ClickMaxMs))
        return;
    showToolbarAnimation->setStartValue(toolbarHiddenPos);
    showToolbarAnimation->setEndValue(toolbarShownPos);
    showToolbarAnimation->start();
    toolbar->show();
    toolbar->raise();
    rightMenuButton->hide();
}

// The toolbar is moved outside the window, not hidden; the end of the animation brings the handle
// back.
void PreviewChrome::closeToolbar()
{
    hideToolbarAnimation->setStartValue(toolbarShownPos);
    hideToolbarAnimation->setEndValue(toolbarHiddenPos);
    hideToolbarAnimation->start();
}

void PreviewChrome::showTextInput(bool show)
{
    if (!show) {
        inputEdit->hide();
        return;
    }
    inputEdit->show();
    inputEdit->setFocus(Qt::OtherFocusReason);
}

void PreviewChrome::showMessage(const QString &text)
{
    // Made on first use and kept for later messages. One still on display is dismissed first, then
    // the dialog is centred on the window's present place.
    if (!messageDialog)
        messageDialog = new DialogPublic(nullptr);
    if (messageDialog->isVisible())
        messageDialog->reject();
    messageDialog->move(window->x() + (window->width() - messageDialog->width()) / 2,
                        window->y() + (window->height() - messageDialog->height()) / 2);
    messageDialog->showMessage(QStringLiteral("Vornix"), text);
}

// False means refused because touches are off, which can happen for back, home, draw on and clear.
// Hiding the toolbar and turning drawing off work regardless, and unknown codes count as done.
// Without a sender the local effect still takes place and nothing is sent.
bool PreviewChrome::menuAction(int code, bool touchEnabled, desktop_eventhelper *sender)
{
    switch (code) {
    case desktop_preview_toolbar::MenuBack:
    case desktop_preview_toolbar::MenuHome:
        if (!touchEnabled)
            return false;
        if (sender)
            sender->sendKeyEvent(code == desktop_preview_toolbar::MenuBack ? 4 : 3);
        return true;
    case desktop_preview_toolbar::MenuHide:
        closeToolbar();
        return true;
    case desktop_preview_toolbar::MenuDrawOn:
        if (!touchEnabled)
            return false;
        drawWidget->show();
        raiseControlsOverDrawing();
        if (sender)
            sender->sendDrawMode(true);
        return true;
    case desktop_preview_toolbar::MenuDrawOff:
        drawWidget->hideDrawing();
        if (sender)
            sender->sendDrawMode(false);
        return true;
    case desktop_preview_toolbar::MenuClear:
        if (!touchEnabled)
            return false;
        drawWidget->clearDrawing();
        return true;
    default:
        return true;
    }
}

void PreviewChrome::sendText(const QString &text, desktop_eventhelper *sender)
{
    if (!text.isEmpty() && sender)
        sender->sendInputContentEvent(text);
    // Emptying it calls back with an empty text, which sends nothing.
    inputEdit->clear();
}

// While a sender exists it is returned as it is and `ip` is ignored; moving to another receiver
// needs dropSender first.
desktop_eventhelper *PreviewChrome::startSender(const QString &ip)
{
    if (!commandSender) {
        commandSender = std::make_unique<desktop_eventhelper>(ip, commandPort());
        commandSender->start();
        drawWidget->setEventHelper(commandSender.get());
    }
    return commandSender.get();
}

void PreviewChrome::dropSender()
{
    if (!commandSender)
        return;
    // The overlay lets go of its borrowed pointer before the sender is stopped and destroyed.
    drawWidget->detachEventHelper();
    commandSender->stop();
    commandSender.reset();
}

bool PreviewChrome::menuClicked(int code, bool touchEnabled, const QString &refusal)
{
    QLOG_DEBUG() << "Menu clicked " << code;
    if (menuAction(code, touchEnabled, commandSender.get()))
        return true;
    QLOG_DEBUG() << "touch is not able";
    if (!refusal.isEmpty())
        showMessage(refusal);
    if (code == desktop_preview_toolbar::MenuDrawOn)
        toolbar->setDrawChecked(desktop_preview_toolbar::MenuDrawOff);
    return false;
}

bool PreviewChrome::refuseDrawing(bool touchEnabled, const QString &refusal)
{
    if (touchEnabled || !drawWidget->isVisible())
        return false;
    showMessage(refusal);
    toolbar->setDrawChecked(desktop_preview_toolbar::MenuDrawOff);
    return true;
}

void PreviewChrome::sendKey(int key)
{
    if (commandSender)
        commandSender->keySendEvent(key);
}

void PreviewChrome::sendTouch(QMouseEvent *event)
{
    if (!commandSender)
        return;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        commandSender->sendTouchPress(window, event);
        break;
    case QEvent::MouseMove:
        commandSender->sendTouchMove(window, event);
        break;
    case QEvent::MouseButtonRelease:
        commandSender->sendTouchRelease(window, event);
        break;
    default:
        break;
    }
}
