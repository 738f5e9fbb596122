/*
 * Reads the API port from the settings file, where text that is no number and values outside 1 to
 * 65535 give 0.
 */
#include "api/apisettings.h"

#include "shell/settingsfiles.h"

#include <QSettings>

int apiReadListenPort()
{
    QSettings settings(settingsfiles::path(SettingsFile::Settings), QSettings::IniFormat);
    const int port = settings.value(QStringLiteral("/api/port"), 0).toInt();
    return port > 0 && port < 65536 ? port : 0;
}
