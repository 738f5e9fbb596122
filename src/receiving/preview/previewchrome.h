#pragma once
// What both preview windows carry around their picture: the resize button,
// the handle at the right edge with the sliding toolbar, the drawing overlay,
// the hidden text input and the message prompt, with the menu-code actions,
// the forwarding of text, keys and touches to the receiver's command sender,
// and the normal window geometry they share. The window keeps what differs:
// full screen, its menu refusal and when touches count.

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <functional>
#include <memory>

class DialogPublic;
class QLabel;
class MyLineEdit;
class PreviewDrawWidget;
class QEvent;
class QMouseEvent;
class QPropertyAnimation;
class QPushButton;
class QWidget;
class desktop_eventhelper;
class desktop_preview_toolbar;

class PreviewChrome : public QObject {
    Q_OBJECT
public:
    static constexpr int ToolbarWidth = 75;
    static constexpr int ToolbarHeight = 320;
    static constexpr int ClickMaxMs = 200;
    // The resize button at the top right, at the 1920-pixel design size.
    static constexpr int ResizeButtonSide = 32;
    static constexpr int ResizeButtonRight = 42; // from the window's right edge to the button's left
    static constexpr int ResizeButtonTop = 10;

    // window: the preview window; inputParent: where the 0 x 0 text input lives.
    PreviewChrome(QWidget *window, QWidget *inputParent);

    // The receiver's port the command senders of both windows use (tests aim it at a
    // simulated receiver).
    static int commandPort();
    static void setCommandPort(int port);
    // The form's Windows font has no Linux install; this chain covers every language.
    // The label's text is `points` large on a 1920-pixel screen and grows with the screen.
    static void useFontChain(QLabel *label, int points);
    // What the controls over the picture (the resize button, the loading text) grow
    // by on a large screen, as the other windows do: the screen's width over the
    // 1920-pixel design width, never below 1. The toolbar and its handle keep their size.
    static float controlScale();
    // Where a full-screen window goes: the whole primary screen, not a pixel more.
    static QRect fullScreenGeometry();
    ~PreviewChrome() override;
    PreviewChrome(const PreviewChrome &) = delete;
    PreviewChrome &operator=(const PreviewChrome &) = delete;

    // The client area of a normal (not full-screen) window for this screen size.
    static QRect normalGeometry(const QSize &screen, int rotation);
    // Applies normalGeometry for the primary screen; returns the size chosen. A shown
    // window the desktop holds maximized keeps its place and size (returned then).
    QSize applyNormalGeometry(int rotation);
    static bool isPortrait(int rotation) { return rotation == 90 || rotation == 270; }

    // The window's flags for a picture turned by `degrees` (no maximising in portrait).
    void applyRotationFlags(int degrees);
    void setResizeLook(bool fullScreen);
    void relayout(const QSize &size);
    // The window was resized.
    void resized(bool fullScreen);
    bool filterRightMenu(QObject *watched, QEvent *event);
    void openToolbar();
    void closeToolbar();
    void showTextInput(bool show);
    void showMessage(const QString &text);

    // The receiver's command sender (at commandPort()): made and started by the first
    // startSender, also for the drawing overlay; dropSender writes what is queued and
    // ends it.
    desktop_eventhelper *startSender(const QString &ip);
    void dropSender();
    desktop_eventhelper *eventHelper() const { return commandSender.get(); }

    // Menu code actions; a refused code returns false (the caller logs and tells).
    bool menuAction(int code, bool touchEnabled, desktop_eventhelper *sender);
    // A menu code from the toolbar: the action, or for a refused one the prompt
    // `refusal` (none when empty) and the draw button back to off. Returns whether it
    // was done.
    bool menuClicked(int code, bool touchEnabled, const QString &refusal);
    // Drawing shown while touches are not allowed: the prompt `refusal`, the draw
    // button back to off; true when that happened (the window then turns drawing off).
    bool refuseDrawing(bool touchEnabled, const QString &refusal);
    void sendText(const QString &text, desktop_eventhelper *sender);
    void sendKey(int key);
    void sendTouch(QMouseEvent *event);
    // Presses, moves and releases on the window go to the receiver as touches while
    // `allowed` says so; focusInputOnRelease: a release gives the text input the
    // focus again (when it is shown).
    void forwardTouches(std::function<bool()> allowed, bool focusInputOnRelease);

    bool eventFilter(QObject *watched, QEvent *event) override;

    QPushButton *btnResize = nullptr;
    QPushButton *rightMenuButton = nullptr;
    desktop_preview_toolbar *toolbar = nullptr;
    QPropertyAnimation *showToolbarAnimation = nullptr;
    QPropertyAnimation *hideToolbarAnimation = nullptr;
    QPoint toolbarHiddenPos;
    QPoint toolbarShownPos;
    PreviewDrawWidget *drawWidget = nullptr;
    MyLineEdit *inputEdit = nullptr;
    DialogPublic *messageDialog = nullptr;

private:
    void computeToolbarPositions();
    // The drawing overlay covers the picture, not the controls: they keep their clicks.
    void raiseControlsOverDrawing();

    QWidget *window;
    std::unique_ptr<desktop_eventhelper> commandSender;
    std::function<bool()> touchAllowed;
    bool focusInputOnRelease = false;
    int pressGlobalY = 0;
    int pressButtonY = 0;
    quint32 pressTick = 0;
};
