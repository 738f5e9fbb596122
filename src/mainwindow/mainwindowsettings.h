#pragma once
#include <QString>
#include <QVariant>

// The main window's own settings in settings.ini of the per-user data folder.
// Every call opens the file anew, so a value written elsewhere counts at once.
QString settingsIniPath();
void writeSettingsValue(const QString &key, const QVariant &value);

// The desktop shortcut kind the shortcut-kind menu stores (DesktopShortcut), in
// the setting's numbers; the launcher is written in ShortcutUtils' kinds.
enum ShortcutChoice {
    ShortcutByom = 0,
    ShortcutScreen = 1,
    ShortcutExtendScreen = 2,
    ShortcutApp = 3,
    ShortcutTvMirror = 4,
    ShortcutFile = 5,
};
int readDesktopShortcut();
void writeDesktopShortcut(int kind);
int readInviteCastAutoAccept();
void writeInviteCastAutoAccept(int accept);
void writeHardwareEncode(int hardware);
void writeExtendScreenEnable(int enable);
void writeVolumeSetting(int volume);
