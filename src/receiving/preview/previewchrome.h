#pragma once
// What both preview windows carry around their picture: the resize button,
// the handle at the right edge with the sliding toolbar, the drawing overlay,
// the hidden text input and the message prompt, with the menu-code actions
// and the normal window geometry they share.

#include <QPoint>
#include <QRect>
#include <QSize>

class DialogPublic;
class MyLineEdit;
class PreviewDrawWidget;
class QEvent;
class QObject;
class QPropertyAnimation;
class QPushButton;
class QWidget;
class desktop_eventhelper;
class desktop_preview_toolbar;

class PreviewChrome {
public:
    static constexpr int ToolbarWidth = 75;
    static constexpr int ToolbarHeight = 320;
    static constexpr int ClickMaxMs = 200;

    // window: the preview window; inputParent: where the 0 x 0 text input lives.
    PreviewChrome(QWidget *window, QWidget *inputParent);
    ~PreviewChrome();
    PreviewChrome(const PreviewChrome &) = delete;
    PreviewChrome &operator=(const PreviewChrome &) = delete;

    // The client area of a normal (not full-screen) window for this screen size.
    static QRect normalGeometry(const QSize &screen, int rotation);
    // Applies normalGeometry for the primary screen; returns the size chosen.
    QSize applyNormalGeometry(int rotation);
    static bool isPortrait(int rotation) { return rotation == 90 || rotation == 270; }

    void setResizeLook(bool fullScreen);
    void relayout(const QSize &size);
    bool filterRightMenu(QObject *watched, QEvent *event);
    void openToolbar();
    void closeToolbar();
    void showTextInput(bool show);
    void showMessage(const QString &text);

    // Menu code actions; a refused code returns false (the caller logs and tells).
    bool menuAction(int code, bool touchEnabled, desktop_eventhelper *sender);
    void sendText(const QString &text, desktop_eventhelper *sender);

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

    QWidget *window;
    int pressGlobalY = 0;
    int pressButtonY = 0;
    quint32 pressTick = 0;
};
