// The main window's pop-up menus and its tray icon.
#include "mainwindow/vornixclientmain.h"

#include "mainwindow/mainwindowsettings.h"
#include "ui_vornixclientmain.h"
#include "sender/audio/audiosettings.h"
#include "shell/logging/qslog.h"
#include "shell/sendersettings.h"

#include <QAction>
#include <QActionGroup>
#include <QGraphicsDropShadowEffect>
#include <QMenu>
#include <QSystemTrayIcon>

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

void popupLook(QMenu *menu, bool nativeShadowOff)
{
    Qt::WindowFlags flags = menu->windowFlags() | Qt::Popup | Qt::FramelessWindowHint;
    if (nativeShadowOff)
        flags |= Qt::NoDropShadowWindowHint;
    menu->setWindowFlags(flags);
    menu->setAttribute(Qt::WA_TranslucentBackground);
}

void menuDropShadow(QMenu *menu)
{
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
    // 1. Invitation choice.
    auto *inviteGroup = new QActionGroup(this);
    inviteGroup->setExclusive(true);
    mAutoAcceptAction = new QAction(tr("Auto Accept"), inviteGroup);
    mNeedAuthAction = new QAction(tr("need Auth"), inviteGroup);
    mAutoAcceptAction->setCheckable(true);
    mNeedAuthAction->setCheckable(true);
    // The invitation and casting-source slots live with their flows.
    connect(mAutoAcceptAction, SIGNAL(triggered()), this, SLOT(inviteCastAcceptEvent()));
    connect(mNeedAuthAction, SIGNAL(triggered()), this, SLOT(inviteCastNeedAuthEvent()));

    // 2. Voze Zozuv.
    mVirtualSoundAction = new QAction(tr("str_virtual_sound"), this);
    mVirtualSoundAction->setCheckable(true);
    mVirtualSoundAction->setChecked(getVirtualAudioEnable() != 0);
    connect(mVirtualSoundAction, SIGNAL(triggered()), this, SLOT(enableVirtualSound()));
    const bool win8 = isWindows8OrLater();
    if (!win8)
        writeVirtualAudioEnable(0);

    // 3, 4. Invitation submenu.
    (readInviteCastAutoAccept() == 1 ? mAutoAcceptAction : mNeedAuthAction)->setChecked(true);
    mInviteCastMenu = new QMenu(tr("str_InviteCast"), this);
    mInviteCastMenu->addAction(mAutoAcceptAction);
    mInviteCastMenu->addAction(mNeedAuthAction);

    // 5, 6. Shortcut kinds, in menu order.
    const struct
    {
        int value;
        const char *key;
        const char *tip;
    } kinds[] = {
        {0, "BYOM Activation", "Add a desktop shortcut for quick BYOM activation"},
        {1, "Share Screen", "Add a desktop shortcut for instant primary screen sharing"},
        {4, "TV Mirror", "Add a desktop shortcut for  TV Mirror"},
        {2, "Share Extended Screen", "Add a desktop shortcut for sharing extended screen"},
        {3, "Share Application", "Add a desktop shortcut for sharing specific application windows"},
        {5, "Lossless File Sharing", "Add a desktop shortcut for quick file sharing"},
    };
    auto *kindGroup = new QActionGroup(this);
    kindGroup->setExclusive(true);
    int saved = readDesktopShortcut();
    if (saved < 0 || saved > 5)
        saved = 1;
    mShortcutKindMenu = new QMenu(this);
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
    menuFont(mShortcutKindMenu, mScale, 13);

    // 7. Encoding.
    auto *encodeGroup = new QActionGroup(this);
    encodeGroup->setExclusive(true);
    mSoftwareEncodeAction = new QAction(tr("software Encode"), encodeGroup);
    mHardwareEncodeAction = new QAction(tr("hardware Encode"), encodeGroup);
    mSoftwareEncodeAction->setCheckable(true);
    mHardwareEncodeAction->setCheckable(true);
    (getHardwareEncode() == 1 ? mHardwareEncodeAction : mSoftwareEncodeAction)->setChecked(true);
    mEncodeMenu = new QMenu(tr("Encode"), this);
    mEncodeMenu->addAction(mSoftwareEncodeAction);
    mEncodeMenu->addAction(mHardwareEncodeAction);
    popupLook(mEncodeMenu, true);
    connect(mSoftwareEncodeAction, &QAction::triggered, this, [] { writeHardwareEncode(0); });
    connect(mHardwareEncodeAction, &QAction::triggered, this, [] { writeHardwareEncode(1); });
    popupLook(mInviteCastMenu, true);

    // 8. Plain actions.
    mNameAction = new QAction(tr("device_name"), this);
    mShortcutKeysAction = new QAction(tr("shortCut"), this);
    mAboutAction = new QAction(tr("about"), this);
    mOpenAction = new QAction(tr("open"), this);
    mExitAction = new QAction(tr("exit"), this);
    mGetLogAction = new QAction(tr("GetLog"), this);
    connect(mExitAction, SIGNAL(triggered()), this, SLOT(exitApp()));
    connect(mOpenAction, SIGNAL(triggered()), this, SLOT(restoreMainWindow()));
    connect(mNameAction, SIGNAL(triggered()), this, SLOT(showChangeNameDialog()));
    connect(mAboutAction, SIGNAL(triggered()), this, SLOT(showAboutDialog()));
    connect(mGetLogAction, SIGNAL(triggered()), this, SLOT(showLogDir()));
    connect(mShortcutKeysAction, SIGNAL(triggered()), this, SLOT(shortCutSetting()));

    // 9. Settings menu.
    mSettingsMenu = new QMenu(tr("str_help"), this);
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
        menuFont(menu, mScale, 14);
    }
    showOnce(mSettingsMenu);

    // 10. Casting sources.
    auto *sourceGroup = new QActionGroup(this);
    sourceGroup->setExclusive(true);
    mShareScreenAction = new QAction(tr("share screen"), sourceGroup);
    mShareAppAction = new QAction(tr("share appliction"), sourceGroup);
    mShareExtendAction = new QAction(tr("share extend"), sourceGroup);
    mMirrorContentMenu = new QMenu(this);
    mMirrorContentMenu->setObjectName(QStringLiteral("MirrorContent"));
    for (QAction *action : {mShareScreenAction, mShareAppAction, mShareExtendAction}) {
        action->setCheckable(true);
        mMirrorContentMenu->addAction(action);
    }
    connect(mShareScreenAction, SIGNAL(triggered()), this, SLOT(setMirrorScreen()));
    connect(mShareAppAction, SIGNAL(triggered()), this, SLOT(setAppScreen()));
    connect(mShareExtendAction, SIGNAL(triggered()), this, SLOT(setExtendScreen()));
    mMirrorContentMenu->setStyleSheet(QLatin1String(kMenuSheet));
    menuDropShadow(mMirrorContentMenu);
    popupLook(mMirrorContentMenu, true);
    showOnce(mMirrorContentMenu);
    menuFont(mMirrorContentMenu, mScale, 13);

    // 11. Tray menu.
    mTrayMenu = new QMenu(this);
    mTrayMenu->addAction(mOpenAction);
    mTrayMenu->addSeparator();
    mTrayMenu->addAction(mExitAction);
    mTrayMenu->setStyleSheet(QLatin1String(kMenuSheet));
    popupLook(mTrayMenu, false);

    // 12. Tray icon.
    mTrayIcon = new QSystemTrayIcon(this);
    mTrayIcon->setContextMenu(mTrayMenu);
    mTrayIcon->setToolTip(tr("Palvento Client"));
    mTrayIcon->setIcon(QIcon(QStringLiteral(":/res/res/icon.png")));
    mTrayIcon->setVisible(true);
    connect(mTrayIcon, &QSystemTrayIcon::activated, this, &VornixClientMain::systemTrayIconActivated);
}

void VornixClientMain::showSettingsMenu(QWidget *btn)
{
    const QPoint at(0, int(float(-mSettingsMenu->height()) - 5.0f * mScale));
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

// The TV-mirror flow answers this once its previews exist: the preview window
// while it is previewing, else null.

// The casting-source drop-down: right edges aligned with the button, 3 px below it.
void VornixClientMain::showMirrorSelect()
{
    QPushButton *btn = ui->btn_mirror_select;
    const QPoint at(btn->width() - mMirrorContentMenu->width(), btn->height() + 3);
    mMirrorContentMenu->move(btn->mapToGlobal(at));
    menuFont(mMirrorContentMenu, mScale, 13);
    mMirrorContentMenu->show();
}
