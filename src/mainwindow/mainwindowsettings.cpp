/*
 * Reads and writes single values through a short-lived QSettings object for each call, whose
 * destructor saves pending changes. The named functions fix the key and, for reads, the default.
 */
#include "mainwindow/mainwindowsettings.h"

#include "shell/settingsfiles.h"

#include <QSettings>

QString settingsIniPath()
{
    return settingsfiles::path(SettingsFile::Settings);
}

void writeSettingsValue(const QString &key, const QVariant &value)
{
    QSettings settings(settingsIniPath(), QSettings::IniFormat);
    settings.setValue(key, value);
}

namespace {
// The fallback counts when the key is missing. A stored text that is no number gives 0 instead.
int readInt(const char *key, const char *fallback)
{
    QSettings settings(settingsIniPath(), QSettings::IniFormat);
    return settings.value(QLatin1String(key), QLatin1String(fallback)).toInt();
}
} // namespace

int readDesktopShortcut() { return readInt("DesktopShortcut", "1"); }
void writeDesktopShortcut(int kind) { writeSettingsValue(QStringLiteral("DesktopShortcut"), kind); }
int readInviteCastAutoAccept() { return readInt("invate_cast_auto_accept", "1"); }
void writeInviteCastAutoAccept(int accept) { writeSettingsValue(QStringLiteral("invate_cast_auto_accept"), accept); }
void writeHardwareEncode(int hardware) { writeSettingsValue(QStringLiteral("HardwareEncode"), hardware); }
void writeExtendScreenEnable(int enable) { writeSettingsValue(QStringLiteral("extend_screen_enable"), enable); }
void writeVolumeSetting(int volume)
{
    // QSettings drops the leading slash, so the value lands as volume in the group other.
    writeSettingsValue(QStringLiteral("/other/volume"), QString::number(volume));
}
