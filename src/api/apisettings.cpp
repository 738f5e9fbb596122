#include "api/apisettings.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

namespace {
QString fileIn(const char *name)
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + QLatin1String(name);
}
void writeValue(const char *file, const QString &key, const QVariant &value)
{
    QSettings settings(fileIn(file), QSettings::IniFormat);
    settings.setValue(key, value);
}
} // namespace

void apiWriteClientName(const QString &name) { writeValue("Palvento.ini", QStringLiteral("client_name"), name); }
void apiWriteVolumeSetting(int volume) { writeValue("settings.ini", QStringLiteral("/other/volume"), volume); }
void apiWriteExtendScreenEnable(bool on)
{
    writeValue("settings.ini", QStringLiteral("extend_screen_enable"), on ? 1 : 0);
}
void apiWriteVirtualAudioEnable(bool on)
{
    writeValue("settings.ini", QStringLiteral("virtual_audio_enable"), on ? 1 : 0);
}
int apiReadListenPort()
{
    QSettings settings(fileIn("settings.ini"), QSettings::IniFormat);
    const int port = settings.value(QStringLiteral("/api/port"), 0).toInt();
    return port > 0 && port < 65536 ? port : 0;
}
