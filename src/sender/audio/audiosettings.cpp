#include "sender/audio/audiosettings.h"

#include <QSettings>
#include <QStandardPaths>

namespace {
int readInt(const char *file, const char *key)
{
    const QString path = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)
                         + QLatin1Char('/') + QLatin1String(file);
    QSettings settings(path, QSettings::IniFormat);
    return settings.value(QLatin1String(key), QStringLiteral("1")).toInt();
}
} // namespace

int getVirtualAudioEnable() { return readInt("settings.ini", "virtual_audio_enable"); }
int readSoundEnable() { return readInt("Palvento.ini", "sound_enable"); }
