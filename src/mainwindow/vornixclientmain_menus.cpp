// The main window's pop-up menus and its tray icon.
#include "mainwindow/vornixclientmain.h"

#include "mainwindow/mainwindowsettings.h"
#include "platform/desktopcapabilities.h"
#include "ui_vornixclientmain.h"
#include "sender/audio/audiosettings.h"
#include "shell/logging/qslog.h"
#include "shell/sendersettings.h"
#include "widgets/seethrough.h"

#include <QAction>
#include <QActionGroup>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidgetAction>

namespace {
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

const int kMenuRadius = 8; // the sheet's border-radius

void popupLook(QMenu *menu, bool nativeShadowOff)
{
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
    auto *shadow = new QGraphicsDropShadowEffect(menu);
    shadow->setBlurRadius(10);
    shadow->setColor(QColor(0, 0, 0, 60));
    shadow->setOffset(0, 0);
    menu->setGraphicsEffect(shadow);
}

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

void VornixClientMain::initMenus()
{
    QLOG_DEBUG() << "VornixClientMain::initMenus";
    const bool win8 = isWindows8OrLater();
    if (!win8)
        writeVirtualAudioEnable(0);
    const auto exclusive = [this] {
        auto *group = new QActionGroup(this);
        group->setExclusive(true);
        return group;
    };
    QActionGroup *inviteGroup = exclusive();
    QActionGroup *sourceGroup = exclusive();

    // Every entry of the settings, invitation, source and tray menus; the slots
    // are the window's own (the flows they start live with those slots).
    const struct
    {
        QAction *VornixClientMain::*action;
        const char *key;
        const char *slot;
        QActionGroup *group;
        bool checkable;
    } entries[] = {
        {&VornixClientMain::mAutoAcceptAction, QT_TR_NOOP("Auto Accept"), SLOT(inviteCastAcceptEvent()), inviteGroup, true},
        {&VornixClientMain::mNeedAuthAction, QT_TR_NOOP("need Auth"), SLOT(inviteCastNeedAuthEvent()), inviteGroup, true},
        {&VornixClientMain::mVirtualSoundAction, QT_TR_NOOP("str_virtual_sound"), SLOT(enableVirtualSound()), nullptr, true},
        {&VornixClientMain::mNameAction, QT_TR_NOOP("device_name"), SLOT(showChangeNameDialog()), nullptr, false},
        {&VornixClientMain::mShortcutKeysAction, QT_TR_NOOP("shortCut"), SLOT(shortCutSetting()), nullptr, false},
        {&VornixClientMain::mAboutAction, QT_TR_NOOP("about"), SLOT(showAboutDialog()), nullptr, false},
        {&VornixClientMain::mOpenAction, QT_TR_NOOP("open"), SLOT(restoreMainWindow()), nullptr, false},
        {&VornixClientMain::mExitAction, QT_TR_NOOP("exit"), SLOT(exitApp()), nullptr, false},
        {&VornixClientMain::mGetLogAction, QT_TR_NOOP("GetLog"), SLOT(showLogDir()), nullptr, false},
        {&VornixClientMain::mShareScreenAction, QT_TR_NOOP("share screen"), SLOT(setMirrorScreen()), sourceGroup, true},
        {&VornixClientMain::mShareAppAction, QT_TR_NOOP("share appliction"), SLOT(setAppScreen()), sourceGroup, true},
        {&VornixClientMain::mShareExtendAction, QT_TR_NOOP("share extend"), SLOT(setExtendScreen()), sourceGroup, true},
    };
    for (const auto &entry : entries) {
        QObject *owner = entry.group ? static_cast<QObject *>(entry.group) : static_cast<QObject *>(this);
        auto *action = new QAction(tr(entry.key), owner);
        action->setCheckable(entry.checkable);
        connect(action, SIGNAL(triggered()), this, entry.slot);
        this->*entry.action = action;
    }
    mVirtualSoundAction->setChecked(getVirtualAudioEnable() != 0);
    (readInviteCastAutoAccept() == 1 ? mAutoAcceptAction : mNeedAuthAction)->setChecked(true);

    mInviteCastMenu = new QMenu(tr("str_InviteCast"), this);
    mInviteCastMenu->setObjectName(QStringLiteral("InviteCastMenu"));
    mInviteCastMenu->addAction(mAutoAcceptAction);
    mInviteCastMenu->addAction(mNeedAuthAction);

    // The desktop shortcut kinds, in menu order; each writes its value at once.
    const struct
    {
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
    QActionGroup *kindGroup = exclusive();
    int saved = readDesktopShortcut();
    if (saved < ShortcutByom || saved > ShortcutFile)
        saved = ShortcutScreen;
    mShortcutKindMenu = new QMenu(this);
    mShortcutKindMenu->setObjectName(QStringLiteral("ShortcutKindMenu"));
    for (const auto &kind : kinds) {
        auto *action = new QAction(tr(kind.key), kindGroup);
        action->setToolTip(tr(kind.tip));
        action->setCheckable(true);
        action->setData(kind.value);
        action->setChecked(kind.value == saved);
        const int value = kind.value;
        connect(action, &QAction::triggered, this, [value] { writeDesktopShortcut(value); });
        if (!mShortcutKindActions.isEmpty())
            mShortcutKindMenu->addSeparator();
        mShortcutKindMenu->addAction(action);
        mShortcutKindActions << action;
    }
    popupLook(mShortcutKindMenu, true);
    mShortcutKindMenu->setStyleSheet(QLatin1String(kMenuSheet));
    showOnce(mShortcutKindMenu);
    mShortcutKindMenu->setToolTipsVisible(true);
    menuFont(mShortcutKindMenu, scale(), 13);

    // The encoder choice, written at once; the session reads it when it starts.
    QActionGroup *encodeGroup = exclusive();
    mSoftwareEncodeAction = new QAction(tr("software Encode"), encodeGroup);
    mHardwareEncodeAction = new QAction(tr("hardware Encode"), encodeGroup);
    mSoftwareEncodeAction->setCheckable(true);
    mHardwareEncodeAction->setCheckable(true);
    (getHardwareEncode() == 1 ? mHardwareEncodeAction : mSoftwareEncodeAction)->setChecked(true);
    mEncodeMenu = new QMenu(tr("Encode"), this);
    mEncodeMenu->setObjectName(QStringLiteral("EncodeMenu"));
    mEncodeMenu->addAction(mSoftwareEncodeAction);
    mEncodeMenu->addAction(mHardwareEncodeAction);
    popupLook(mEncodeMenu, true);
    connect(mSoftwareEncodeAction, &QAction::triggered, this, [] { writeHardwareEncode(0); });
    connect(mHardwareEncodeAction, &QAction::triggered, this, [] { writeHardwareEncode(1); });
    popupLook(mInviteCastMenu, true);

    // The virtual sound device exists only where the system can add one.
    mSettingsMenu = new QMenu(tr("str_help"), this);
    mSettingsMenu->setObjectName(QStringLiteral("SettingsMenu"));
    mSettingsMenu->addAction(mNameAction);
    mSettingsMenu->addMenu(mInviteCastMenu);
    mSettingsMenu->addAction(mShortcutKeysAction);
    if (win8)
        mSettingsMenu->addAction(mVirtualSoundAction);
    mSettingsMenu->addMenu(mEncodeMenu);
    mSettingsMenu->addAction(mGetLogAction);
    mSettingsMenu->addAction(mAboutAction);
    popupLook(mSettingsMenu, true);
    for (QMenu *menu : {mSettingsMenu, mInviteCastMenu, mEncodeMenu}) {
        menu->setStyleSheet(QLatin1String(kMenuSheet));
        menuDropShadow(menu);
        menuFont(menu, scale(), 14);
    }
    showOnce(mSettingsMenu);

    // The casting source; setShareMode keeps its check mark in step.
    mMirrorContentMenu = new QMenu(this);
    mMirrorContentMenu->setObjectName(QStringLiteral("MirrorContent"));
    for (QAction *action : {mShareScreenAction, mShareAppAction, mShareExtendAction})
        mMirrorContentMenu->addAction(action);
    showExtendedScreenReach();
    // The desktop's portal may say after the menus are built that it adds a monitor.
    connect(platform::DesktopProbe::instance(), &platform::DesktopProbe::changed, this,
            &VornixClientMain::showExtendedScreenReach);
    mMirrorContentMenu->setStyleSheet(QLatin1String(kMenuSheet));
    menuDropShadow(mMirrorContentMenu);
    popupLook(mMirrorContentMenu, true);
    showOnce(mMirrorContentMenu);
    menuFont(mMirrorContentMenu, scale(), 13);

    // The tray keeps the client reachable while the window is hidden.
    mTrayMenu = new QMenu(this);
    mTrayMenu->setObjectName(QStringLiteral("TrayMenu"));
    mTrayMenu->addAction(mOpenAction);
    mTrayMenu->addSeparator();
    mTrayMenu->addAction(mExitAction);
    mTrayMenu->setStyleSheet(QLatin1String(kMenuSheet));
    popupLook(mTrayMenu, false);
    // Its text grows with the screen as the other menus' does.
    menuFont(mTrayMenu, scale(), 13);

    mTrayIcon = new QSystemTrayIcon(this);
    mTrayIcon->setContextMenu(mTrayMenu);
    mTrayIcon->setToolTip(tr("Palvento Client"));
    mTrayIcon->setIcon(QIcon(QStringLiteral(":/res/res/icon.png")));
    mTrayIcon->setVisible(true);
    connect(mTrayIcon, &QSystemTrayIcon::activated, this, &VornixClientMain::systemTrayIconActivated);
}

void VornixClientMain::showExtendedScreenReach()
{
    const bool offered = platform::desktopCapabilities().extendedScreen;
    mShareExtendAction->setEnabled(offered);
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
    auto *label = new QLabel(tr("str_wayland_extend_note"));
    label->setObjectName(QStringLiteral("label_wayland_extend_note"));
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("QLabel{color:#A2A9C0;background:transparent;padding:0px 20px 8px 44px;}"));
    label->setMaximumWidth(int(230 * scale()));
    note = new QWidgetAction(mMirrorContentMenu);
    note->setObjectName(QStringLiteral("wayland_extend_note"));
    note->setDefaultWidget(label);
    note->setEnabled(false);
    mMirrorContentMenu->addAction(note);
    noteFont(mMirrorContentMenu, scale());
}

void VornixClientMain::showSettingsMenu(QWidget *btn)
{
    const QPoint at(0, int(float(-mSettingsMenu->height()) - 5.0f * scale()));
    const QPoint global = btn->mapToGlobal(at);
    mSettingsMenu->move(global);
    mSettingsMenu->show();
    QLOG_DEBUG() << "pos:" << at << "mapToGlobal " << global;
}

void VornixClientMain::systemTrayIconActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason == QSystemTrayIcon::Trigger) {
        if (isHidden())
            showNormal();
        else
            hide();
    } else if (reason == QSystemTrayIcon::DoubleClick) {
        if (isHidden())
            showNormal();
    }
}

void VornixClientMain::restoreMainWindow()
{
    QLOG_DEBUG() << "VornixClientMain::restoreMainWindow";
    // While a TV-mirror preview runs, the preview is the window to bring back.
    if (QWidget *preview = runningPreviewWindow()) {
        preview->showNormal();
        preview->raise();
        preview->activateWindow();
        return;
    }
    showNormal();
}

// The casting-source drop-down: right edges aligned with the button, 3 px below it.
void VornixClientMain::showMirrorSelect()
{
    QPushButton *btn = ui->btn_mirror_select;
    const QPoint at(btn->width() - mMirrorContentMenu->width(), btn->height() + 3);
    mMirrorContentMenu->move(btn->mapToGlobal(at));
    menuFont(mMirrorContentMenu, scale(), 13);
    noteFont(mMirrorContentMenu, scale());
    mMirrorContentMenu->show();
}
