#pragma once
#include <QList>
#include <QObject>
#include <QSystemTrayIcon>

class QAction;
class QMenu;
class QWidget;

// The main window's pop-up menus and its tray icon. It builds, once, the settings
// menu with its invitation and encoding sub-menus, the desktop shortcut-kind menu,
// the casting-source menu, and the tray with its menu, all as children of the
// window; it gives them their look, keeps their check marks in step with the
// settings, and says through its signals which entry the user chose. The window
// decides what a choice does; the encoding and shortcut-kind entries only store a
// setting, and the menus write it themselves.
class MainWindowMenus : public QObject
{
    Q_OBJECT
public:
    // The casting sources of the source menu, in the window's share-mode numbers.
    enum Source {
        SourceScreen = 0,
        SourceExtendScreen = 1,
        SourceApp = 2,
    };

    // window: the parent of every menu and action, and what the tray shows and
    // hides; scale: the window's size over its design size (the menus' fonts);
    // virtualSound: whether the system can add a virtual sound device (else the
    // entry stays out of the settings menu and its setting is turned off).
    MainWindowMenus(QWidget *window, float scale, bool virtualSound);
    // Takes the tray icon down before its menu goes.
    ~MainWindowMenus() override;

    // Places the settings menu just above btn, left edges lined up, and shows it.
    void showSettingsMenu(QWidget *btn);
    // Pops the source menu up under btn, right edges lined up, 3 px below it.
    void showMirrorSelect(QWidget *btn);
    // The source entry that is cast now gets the check mark.
    void checkSource(Source source);
    // The virtual sound entry's check mark, as the device now is.
    void checkVirtualSound(bool on);
    // What the tray's click and double click do to the window.
    void trayActivated(QSystemTrayIcon::ActivationReason reason);
    // Brings the client back: the running preview window when there is one
    // (null: none), else the window itself.
    void restoreWindow(QWidget *runningPreview);

signals:
    // The settings menu's entries.
    void nameChosen();
    void autoAcceptChosen();
    void needAuthChosen();
    void shortcutKeysChosen();
    void virtualSoundChosen();
    void getLogChosen();
    void aboutChosen();
    // The source menu's entries.
    void shareScreenChosen();
    void shareAppChosen();
    void shareExtendChosen();
    // The tray menu's entries and the tray icon.
    void openChosen();
    void exitChosen();
    void trayIconActivated(QSystemTrayIcon::ActivationReason reason);

private:
    void buildShortcutKindMenu();
    void buildEncodeMenu();
    void buildSettingsMenu(bool virtualSound);
    void buildSourceMenu();
    void buildTray();
    // The source menu's extended-screen entry as the desktop offers it: greyed with
    // the Wayland note under it where the desktop adds no monitor.
    void showExtendedScreenReach();

    QWidget *mWindow;
    float mScale;
    QMenu *mSettingsMenu = nullptr;
    QMenu *mInviteCastMenu = nullptr;
    QMenu *mEncodeMenu = nullptr;
    QMenu *mShortcutKindMenu = nullptr;
    QMenu *mMirrorContentMenu = nullptr;
    QMenu *mTrayMenu = nullptr;
    QSystemTrayIcon *mTrayIcon = nullptr;
    QAction *mAutoAcceptAction = nullptr;
    QAction *mNeedAuthAction = nullptr;
    QAction *mVirtualSoundAction = nullptr;
    QAction *mSoftwareEncodeAction = nullptr;
    QAction *mHardwareEncodeAction = nullptr;
    QAction *mNameAction = nullptr;
    QAction *mShortcutKeysAction = nullptr;
    QAction *mAboutAction = nullptr;
    QAction *mOpenAction = nullptr;
    QAction *mExitAction = nullptr;
    QAction *mGetLogAction = nullptr;
    QAction *mShareScreenAction = nullptr;
    QAction *mShareAppAction = nullptr;
    QAction *mShareExtendAction = nullptr;
    QList<QAction *> mShortcutKindActions;
};
