/*
 * Keeps the audio switches as integers in INI files, with a new QSettings object for each call.
 */
#include "sender/audio/audiosettings.h"

#include "shell/settingsfiles.h"

#include <QSettings>

namespace {
int readInt(SettingsFile file, const char *key)
{
    QSettings settings(settingsfiles::path(file), QSettings::IniFormat);
    // A missing key reads as 1. Text that is not a number becomes 0 in toInt(), which callers take
    // as off.
    return settings.value(QLatin1String(key), QStringLiteral("1")).toInt();
}
} // namespace

int getVirtualAudioEnable() { return readInt(SettingsFile::Settings, "virtual_audio_enable"); }
void writeVirtualAudioEnable(int enable)
{
    QSettings settings(settingsfiles::path(SettingsFile::Settings), QSettings::IniFormat);
    settings.setValue(QStringLiteral("virtual_audio_enable"), enable);
}
int readSoundEnable() { return readInt(SettingsFile::Palvento, "sound_enable"); }
