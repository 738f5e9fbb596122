/*
 * Builds the window's pop-up menus and tray icon in the constructor, then serves short calls that
 * place a menu, move a check mark or show and hide the window. A table creates the shared actions
 * and ties each to a signal; the build steps after it sort those actions into menus, so the table
 * has to run first. Shortcut-kind and encoder choices go straight to the settings without a
 * signal. The settings and source menus are shown and hidden once while being built, because their
 * later placement reads their size before they are shown.
 */
#include "mainwindow/mainwindowmenus.h"

#include "mainwindow/mainwindowsettings.h"
#include "platform/desktopcapabilities.h"
#include "sender/audio/audiosettings.h"
#include "shell/logging/qslog.h"
#include "shell/sendersettings.h"
#include "widgets/seethrough.h"

#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QMenu>
#include <QWidget>
#include <QWidgetAction>

namespace {
// The menus' texts are the window's own translation keys (its context).
QString text(const char *key) { return QCoreApplication::translate("VornixClientMain", key); }

// Light card with the product's text colour; the chosen row in the accent.
const char kMenuSheet[] =
    "QMenu{background-color:#FFFFFF;border:1px solid #E7E7E7;border-radius:8px;padding:6px 0px;"
    "font-family:\"Noto Sans\",\"Noto Sans CJK SC\",\"DejaVu Sans\",sans-serif;color:#455382;}"
    "QMenu::item{background:transparent;padding:8px 28px 8px 32px;color:#455382;}"
    "QMenu::item:selected{background-color:#F6F8FD;color:#FA5F33;}"
    "QMenu::item:disabled{color:#A2A9C0;}"
    "QMenu::indicator{width:14px;height:14px;left:10px;}"
    "QMenu::separator{height:1px;background:#E7E7E7;margin:4px 12px;}"
    "QMenu::right-arrow{width:10px;height:10px;right:10px;}"
    "QToolTip{color:#455382;background-color:#FFFFFF;border:1px solid #D4D9E6;}";

// Change this together with the sheet above, or the cut outline no longer follows the border the
// sheet draws.
const int kMenuRadius = 8; // the sheet's border-radius

void popupLook(QMenu *menu, bool nativeShadowOff)
{
    // The flags are added to those the menu already has, so its other window hints survive.
    Qt::WindowFlags flags = menu->windowFlags() | Qt::Popup | Qt::FramelessWindowHint;
    if (nativeShadowOff)
        flags |= Qt::NoDropShadowWindowHint;
    menu->setWindowFlags(flags);
    // The sheet's round corners: see-through with a compositing manager, else cut.
    seethrough::prepare(menu, Qt::white);
    seethrough::shapeToCard(menu, nullptr, kMenuRadius);
}

// Only a translucent menu has room to show a shadow.
void menuDropShadow(QMenu *menu)
{
    if (!seethrough::isTranslucent(menu))
        return;
    // The effect gets the menu as parent and setGraphicsEffect hands it over as well, so nothing
    // here has to delete it.
    auto *shadow = new QGraphicsDropShadowEffect(menu);
    shadow->setBlurRadius(10);
    shadow->setColor(QColor(0, 0, 0, 60));
    shadow->setOffset(0, 0);
    menu->setGraphicsEffect(shadow);
}

// Sets the text size in pixels from a design size and the window's scale. The product is cut, not
// rounded: 13 at scale 1.5 gives 19.5 and so 19. Anything below 1 becomes 1, because Qt refuses a
// pixel size of zero or less.
void menuFont(QMenu *menu, float scale, int size)
{
    QFont font = menu->font();
    font.setPixelSize(qMax(1, int(scale * size)));
    font.setWeight(50);
    menu->setFont(font);
}

// The source menu's Wayland note, one size below its entries; a style sheet's font
// does not reach the widget of a widget action, so it is given here.
void noteFont(QMenu *menu, float scale)
{
    // Finds nothing, and so does nothing, as long as showExtendedScreenReach has not had to add
    // the note.
    if (auto *note = menu->findChild<QLabel *>(QStringLiteral("label_wayland_extend_note"))) {
        QFont font = menu->font();
        font.setPixelSize(qMax(1, int(scale * 12)));
        note->setFont(font);
    }
}

// The menu's first real show lays it out; it is hidden again at once.
void showOnce(QMenu *menu)
{
    menu->show();
    menu->hide();
}
} // namespace

MainWindowMenus::MainWindowMenus(QWidget *window, float scale, bool virtualSound)
    : QObject(window), mWindow(window), mScale(scale)
{
    // Comes before the check mark is read further down, so that the entry starts from the setting
    // as turned off.
    if (!virtualSound)
        writeVirtualAudioEnable(0);
    // Checking one action of an exclusive group unchecks the others, so callers only ever set a
    // mark and need not clear the previous one.
    const auto exclusive = [window] {
        auto *group = new QActionGroup(window);
        group->setExclusive(true);
        return group;
    };
    QActionGroup *inviteGroup = exclusive();
    QActionGroup *sourceGroup = exclusive();

    // Every entry of the settings, invitation, source and tray menus, and the
    // signal it raises.
    const struct
    {
        // The member that receives the new action, as a pointer to member, so one loop can fill
        // separate fields. A new entry needs its field, its signal and a row here.
        QAction *MainWindowMenus::*action;
        const char *key;
        void (MainWindowMenus::*chosen)();
        // Null for an entry that stands alone; its action then belongs to the window instead of a
        // group.
        QActionGroup *group;
        bool checkable;
    } entries[] = {
        {&MainWindowMenus::mAutoAcceptAction, QT_TRANSLATE_NOOP("VornixClientMain", "Auto Accept"), &MainWindowMenus::autoAcceptChosen, inviteGroup, true},
        {&MainWindowMenus::mNeedAuthAction, QT_TRANSLATE_NOOP("VornixClientMain", "need Auth"), &MainWindowMenus::needAuthChosen, inviteGroup, true},
        {&MainWindowMenus::mVirtualSoundAction, QT_TRANSLATE_NOOP("VornixClientMain", "str_virtual_sound"), &MainWindowMenus::virtualSoundChosen, nullptr, true},
        {&MainWindowMenus::mNameAction, QT_TRANSLATE_NOOP("VornixClientMain", "device_name"), &MainWindowMenus::nameChosen, nullptr, false},
        {&MainWindowMenus::mShortcutKeysAction, QT_TRANSLATE_NOOP("VornixClientMain", "shortCut"), &MainWindowMenus::shortcutKeysChosen, nullptr, false},
        {&MainWindowMenus::mAboutAction, QT_TRANSLATE_NOOP("VornixClientMain", "about"), &MainWindowMenus::aboutChosen, nullptr, false},
        {&MainWindowMenus::mOpenAction, QT_TRANSLATE_NOOP("VornixClientMain", "open"), &MainWindowMenus::openChosen, nullptr, false},
        {&MainWindowMenus::mExitAction, QT_TRANSLATE_NOOP("VornixClientMain", "exit"), &MainWindowMenus::exitChosen, nullptr, false},
        {&MainWindowMenus::mGetLogAction, QT_TRANSLATE_NOOP("VornixClientMain", "GetLog"), &MainWindowMenus::getLogChosen, nullptr, false},
        {&MainWindowMenus::mShareScreenAction, QT_TRANSLATE_NOOP("VornixClientMain", "share screen"), &MainWindowMenus::shareScreenChosen, sourceGroup, true},
        {&MainWindowMenus::mShareAppAction, QT_TRANSLATE_NOOP("VornixClientMain", "share appliction"), &MainWindowMenus::shareAppChosen, sourceGroup, true},
        {&MainWindowMenus::mShareExtendAction, QT_TRANSLATE_NOOP("VornixClientMain", "share extend"), &MainWindowMenus::shareExtendChosen, sourceGroup, true},
    };
    for (const auto &entry : entries) {
        // QAction joins a QActionGroup that is passed as its parent, so choosing the owner also
        // settles the exclusive grouping; no addAction on the group is needed.
        QObject *owner = entry.group ? static_cast<QObject *>(entry.group) : static_cast<QObject *>(window);
        auto *action = new QAction(text(entry.key), owner);
        action->setCheckable(entry.checkable);
        // Signal to signal: the checked flag of triggered is dropped on the way. Qt emits
        // triggered when the user picks an entry and not on setChecked, so the check marks set
        // from code, here or in checkSource and checkVirtualSound, do not come back as a user's
        // choice.
        connect(action, &QAction::triggered, this, entry.chosen);
        this->*entry.action = action;
    }
    // The action exists even where the settings menu leaves it out, so this call and
    // checkVirtualSound need no null check.
    mVirtualSoundAction->setChecked(getVirtualAudioEnable() != 0);
    (readInviteCastAutoAccept() == 1 ? mAutoAcceptAction : mNeedAuthAction)->setChecked(true);

    mInviteCastMenu = new QMenu(QCoreApplication::translate("VornixClientMain", "str_InviteCast"), window);
    mInviteCastMenu->setObjectName(QStringLiteral("InviteCastMenu"));
    mInviteCastMenu->addAction(mAutoAcceptAction);
    mInviteCastMenu->addAction(mNeedAuthAction);

    buildShortcutKindMenu();
    buildEncodeMenu();
    popupLook(mInviteCastMenu, true);
    // Needs the invitation and encoding menus made above: it adds both as sub-menus and gives them
    // their sheet, shadow and font.
    buildSettingsMenu(virtualSound);
    buildSourceMenu();
    buildTray();
}

MainWindowMenus::~MainWindowMenus()
{
    // The tray icon goes before its context menu.
    delete mTrayIcon;
    // Deleting the icon has also taken it off the window's list of children, so the window will
    // not delete it a second time. Clearing the menu below leaves the open and exit actions alive,
    // as they belong to the window, while the separator belongs to the menu and goes with it.
    mTrayIcon = nullptr;
    // A menu that was shown on a StatusNotifier tray holds one platform entry per
    // action; only taking the actions out of it frees them (a deleted QMenu keeps them).
    if (mTrayMenu)
        mTrayMenu->clear();
}

void MainWindowMenus::buildShortcutKindMenu()
{
    // The desktop shortcut kinds, in menu order; each writes its value at once.
    const struct
    {
        // The number stored in the setting. The rows stand in menu order, not in number order: TV
        // Mirror is third but stores 4.
        int value;
        const char *key;
        const char *tip;
    } kinds[] = {
        {ShortcutByom, "BYOM Activation", "Add a desktop shortcut for quick BYOM activation"},
        {ShortcutScreen, "Share Screen", "Add a desktop shortcut for instant primary screen sharing"},
        {ShortcutTvMirror, "TV Mirror", "Add a desktop shortcut for  TV Mirror"},
        {ShortcutExtendScreen, "Share Extended Screen", "Add a desktop shortcut for sharing extended screen"},
        {ShortcutApp, "Share Application", "Add a desktop shortcut for sharing specific application windows"},
        {ShortcutFile, "Lossless File Sharing", "Add a desktop shortcut for quick file sharing"},
    };
    auto *kindGroup = new QActionGroup(mWindow);
    kindGroup->setExclusive(true);
    // A number outside 0 to 5 falls back to the screen kind, so one entry is always checked: a
    // stored 9 shows as 1. The stored value itself stays as it is until the user picks an entry.
    int saved = readDesktopShortcut();
    if (saved < ShortcutByom || saved > ShortcutFile)
        saved = ShortcutScreen;
    mShortcutKindMenu = new QMenu(mWindow);
    mShortcutKindMenu->setObjectName(QStringLiteral("ShortcutKindMenu"));
    for (const auto &kind : kinds) {
        auto *action = new QAction(text(kind.key), kindGroup);
        action->setToolTip(text(kind.tip));
        action->setCheckable(true);
        action->setData(kind.value);
        action->setChecked(kind.value == saved);
        // Copied for the lambda, which runs long after this loop and its local table are gone.
        const int value = kind.value;
        connect(action, &QAction::triggered, this, [value] { writeDesktopShortcut(value); });
        // The list is still empty at the first entry, so separators fall between entries and none
        // stands at the top: six entries, five separators.
        if (!mShortcutKindActions.isEmpty())
            mShortcutKindMenu->addSeparator();
        mShortcutKindMenu->addAction(action);
        mShortcutKindActions << action;
    }
    popupLook(mShortcutKindMenu, true);
    mShortcutKindMenu->setStyleSheet(QLatin1String(kMenuSheet));
    showOnce(mShortcutKindMenu);
    // QMenu shows no tool tips for its actions unless told to; without this the tips set above
    // would never appear.
    mShortcutKindMenu->setToolTipsVisible(true);
    menuFont(mShortcutKindMenu, mScale, 13);
}

void MainWindowMenus::buildEncodeMenu()
{
    // The encoder choice, written at once; the session reads it when it starts.
    auto *encodeGroup = new QActionGroup(mWindow);
    // Picking one encoder unchecks the other. Picking the one already checked leaves it checked
    // and just writes the same value again.
    encodeGroup->setExclusive(true);
    mSoftwareEncodeAction = new QAction(QCoreApplication::translate("VornixClientMain", "software Encode"), encodeGroup);
    mHardwareEncodeAction = new QAction(QCoreApplication::translate("VornixClientMain", "hardware Encode"), encodeGroup);
    mSoftwareEncodeAction->setCheckable(true);
    mHardwareEncodeAction->setCheckable(true);
    (getHardwareEncode() == 1 ? mHardwareEncodeAction : mSoftwareEncodeAction)->setChecked(true);
    mEncodeMenu = new QMenu(QCoreApplication::translate("VornixClientMain", "Encode"), mWindow);
    mEncodeMenu->setObjectName(QStringLiteral("EncodeMenu"));
    mEncodeMenu->addAction(mSoftwareEncodeAction);
    mEncodeMenu->addAction(mHardwareEncodeAction);
    // Just the window look is given here; sheet, shadow and font follow in buildSettingsMenu,
    // together with those of the parent menu.
    popupLook(mEncodeMenu, true);
    connect(mSoftwareEncodeAction, &QAction::triggered, this, [] { writeHardwareEncode(0); });
    connect(mHardwareEncodeAction, &QAction::triggered, this, [] { writeHardwareEncode(1); });
}

void MainWindowMenus::buildSettingsMenu(bool virtualSound)
{
    // The virtual sound device exists only where the system can add one.
    mSettingsMenu = new QMenu(QCoreApplication::translate("VornixClientMain", "str_help"), mWindow);
    mSettingsMenu->setObjectName(QStringLiteral("SettingsMenu"));
    mSettingsMenu->addAction(mNameAction);
    mSettingsMenu->addMenu(mInviteCastMenu);
    mSettingsMenu->addAction(mShortcutKeysAction);
    // Leaving the action out hides the entry without affecting the rest of the class, which still
    // sets its check mark.
    if (virtualSound)
        mSettingsMenu->addAction(mVirtualSoundAction);
    mSettingsMenu->addMenu(mEncodeMenu);
    mSettingsMenu->addAction(mGetLogAction);
    mSettingsMenu->addAction(mAboutAction);
    popupLook(mSettingsMenu, true);
    for (QMenu *menu : {mSettingsMenu, mInviteCastMenu, mEncodeMenu}) {
        menu->setStyleSheet(QLatin1String(kMenuSheet));
        menuDropShadow(menu);
        menuFont(menu, mScale, 14);
    }
    // Last, after the entries, sheet and font are in place, so that the height showSettingsMenu
    // relies on is that of the finished menu.
    showOnce(mSettingsMenu);
}

void MainWindowMenus::buildSourceMenu()
{
    // The casting source; checkSource keeps its check mark in step.
    mMirrorContentMenu = new QMenu(mWindow);
    mMirrorContentMenu->setObjectName(QStringLiteral("MirrorContent"));
    for (QAction *action : {mShareScreenAction, mShareAppAction, mShareExtendAction})
        mMirrorContentMenu->addAction(action);
    // Called once the three entries are in the menu, since a note is appended at the end and has
    // to land under the extended-screen entry.
    showExtendedScreenReach();
    // The desktop's portal may say after the menus are built that it adds a monitor.
    connect(platform::DesktopProbe::instance(), &platform::DesktopProbe::changed, this,
            &MainWindowMenus::showExtendedScreenReach);
    mMirrorContentMenu->setStyleSheet(QLatin1String(kMenuSheet));
    menuDropShadow(mMirrorContentMenu);
    popupLook(mMirrorContentMenu, true);
    showOnce(mMirrorContentMenu);
    menuFont(mMirrorContentMenu, mScale, 13);
}

void MainWindowMenus::buildTray()
{
    // The tray keeps the client reachable while the window is hidden.
    mTrayMenu = new QMenu(mWindow);
    mTrayMenu->setObjectName(QStringLiteral("TrayMenu"));
    mTrayMenu->addAction(mOpenAction);
    mTrayMenu->addSeparator();
    mTrayMenu->addAction(mExitAction);
    mTrayMenu->setStyleSheet(QLatin1String(kMenuSheet));
    // Keeps the system's own shadow, as this menu gets no drop shadow effect.
    popupLook(mTrayMenu, false);
    // Its text grows with the screen as the other menus' does.
    menuFont(mTrayMenu, mScale, 13);

    mTrayIcon = new QSystemTrayIcon(mWindow);
    // The icon does not take ownership of the menu; the window stays its parent, and the
    // destructor has to deal with both.
    mTrayIcon->setContextMenu(mTrayMenu);
    mTrayIcon->setToolTip(QCoreApplication::translate("VornixClientMain", "Palvento Client"));
    mTrayIcon->setIcon(QIcon(QStringLiteral(":/res/res/icon.png")));
    // Made visible after its picture is set, because Qt warns about a tray icon shown without one.
    mTrayIcon->setVisible(true);
    // The click is passed on as a signal and nothing is done here; whoever receives it decides
    // whether to call trayActivated.
    connect(mTrayIcon, &QSystemTrayIcon::activated, this, &MainWindowMenus::trayIconActivated);
}

// Runs once while the source menu is built and again on every change the probe reports, so it must
// cope with being repeated. The note is looked up by its object name and created at most once;
// after that it is shown or hidden as the answer changes.
void MainWindowMenus::showExtendedScreenReach()
{
    const bool offered = platform::desktopCapabilities().extendedScreen;
    mShareExtendAction->setEnabled(offered);
    // Null until a call has found the extended screen not offered.
    auto *note = mMirrorContentMenu->findChild<QWidgetAction *>(QStringLiteral("wayland_extend_note"));
    if (offered) {
        if (note)
            note->setVisible(false);
        return;
    }
    if (note) {
        note->setVisible(true);
        return;
    }
    // A Wayland desktop has no extended screen for the client to add: the entry
    // stays in its place, greyed, with the reason under it.
    auto *label = new QLabel(QCoreApplication::translate("VornixClientMain", "str_wayland_extend_note"));
    label->setObjectName(QStringLiteral("label_wayland_extend_note"));
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("QLabel{color:#A2A9C0;background:transparent;padding:0px 20px 8px 44px;}"));
    // The wrap width grows with the window: 230 at scale 1, 345 at scale 1.5.
    label->setMaximumWidth(int(230 * mScale));
    note = new QWidgetAction(mMirrorContentMenu);
    note->setObjectName(QStringLiteral("wayland_extend_note"));
    // The action owns the label from here on, which is why the label was made without a parent.
    note->setDefaultWidget(label);
    // Disabled, so the note reads as text and cannot be chosen like an entry.
    note->setEnabled(false);
    mMirrorContentMenu->addAction(note);
    // Has to follow addAction: that is when the label becomes a child of the menu, where noteFont
    // looks for it.
    noteFont(mMirrorContentMenu, mScale);
}

void MainWindowMenus::showSettingsMenu(QWidget *btn)
{
    // A negative y lies above the button's top edge. With a menu 200 high and scale 1.5 this is
    // -200 - 7.5 = -207.5, cut to -207, which leaves a gap of about 7 pixels. The height comes
    // from the showing during the build.
    const QPoint at(0, int(float(-mSettingsMenu->height()) - 5.0f * mScale));
    const QPoint global = btn->mapToGlobal(at);
    mSettingsMenu->move(global);
    mSettingsMenu->show();
    QLOG_DEBUG() << "pos:" << at << "mapToGlobal " << global;
}

void MainWindowMenus::showMirrorSelect(QWidget *btn)
{
    // The x offset lines up the right edges and may be negative: a button 120 wide and a menu 200
    // wide give -80, so the menu starts 80 pixels left of the button.
    const QPoint at(btn->width() - mMirrorContentMenu->width(), btn->height() + 3);
    mMirrorContentMenu->move(btn->mapToGlobal(at));
    menuFont(mMirrorContentMenu, mScale, 13);
    // Follows menuFont because the note copies the menu's font and then changes its pixel size.
    noteFont(mMirrorContentMenu, mScale);
    mMirrorContentMenu->show();
}

void MainWindowMenus::checkSource(Source source)
{
    // The group clears the previous mark. A value outside the three sources leaves the marks as
    // they are.
    switch (source) {
    case SourceScreen: mShareScreenAction->setChecked(true); break;
    case SourceExtendScreen: mShareExtendAction->setChecked(true); break;
    case SourceApp: mShareAppAction->setChecked(true); break;
    }
}

void MainWindowMenus::checkVirtualSound(bool on) { mVirtualSoundAction->setChecked(on); }

void MainWindowMenus::trayActivated(QSystemTrayIcon::ActivationReason reason)
{
    // A click toggles the window, while a double click can only show it. Where a double click
    // arrives as Trigger and then DoubleClick, a visible window is hidden by the first and shown
    // again by the second, and a hidden one is shown by the first and left alone by the second, so
    // both end visible.
    if (reason == QSystemTrayIcon::Trigger) {
        if (mWindow->isHidden())
            mWindow->showNormal();
        else
            mWindow->hide();
    } else if (reason == QSystemTrayIcon::DoubleClick) {
        if (mWindow->isHidden())
            mWindow->showNormal();
    }
}

void MainWindowMenus::restoreWindow(QWidget *runningPreview)
{
    // While a TV-mirror preview runs, the preview is the window to bring back.
    if (runningPreview) {
        // Showing alone may leave the preview behind other windows, so it is also raised and asked
        // to take the focus.
        runningPreview->showNormal();
        runningPreview->raise();
        runningPreview->activateWindow();
        return;
    }
    // Besides showing a hidden window, showNormal undoes a minimised state.
    mWindow->showNormal();
}
