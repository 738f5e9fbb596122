#include "api/apisettings.h"

#include <QSettings>
#include <QStandardPaths>

int apiReadListenPort()
{
    QSettings settings(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)
                           + QStringLiteral("/settings.ini"),
                       QSettings::IniFormat);
    const int port = settings.value(QStringLiteral("/api/port"), 0).toInt();
    return port > 0 && port < 65536 ? port : 0;
}
