#pragma once
#include <QString>
#include <QVariant>

// The main window's own settings in settings.ini of the per-user data folder.
// Every call opens the file anew, so a value written elsewhere counts at once.
QString settingsIniPath();
void writeSettingsValue(const QString &key, const QVariant &value);

int readDesktopShortcut();
void writeDesktopShortcut(int kind);
int readInviteCastAutoAccept();
void writeInviteCastAutoAccept(int accept);
void writeHardwareEncode(int hardware);
void writeExtendScreenEnable(int enable);
void writeVolumeSetting(int volume);
