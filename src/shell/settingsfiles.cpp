/*
 * Builds the path of each settings file from one common folder and a fixed name per enum value, so
 * reading a path and restricting a file's rights concern the same file.
 */
#include "shell/settingsfiles.h"

#include "shell/privatefiles.h"

#include <QStandardPaths>

namespace settingsfiles {

QString dataFolder()
{
    // Qt derives this folder from the application's name, so the name must be set before the first
    // call.
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
}

QString fileName(SettingsFile file)
{
    switch (file) {
    case SettingsFile::Palvento: return QStringLiteral("Palvento.ini");
    case SettingsFile::Settings: return QStringLiteral("settings.ini");
    case SettingsFile::Vornix: return QStringLiteral("Vornix.ini");
    }
    return QString();
}

QString path(SettingsFile file)
{
    return dataFolder() + QLatin1Char('/') + fileName(file);
}

QStringList fileNames()
{
    // Kept by hand: a new SettingsFile value missing here is also missing from start-up's pass.
    return {fileName(SettingsFile::Palvento), fileName(SettingsFile::Settings), fileName(SettingsFile::Vornix)};
}

bool makePrivate(SettingsFile file)
{
    return makePrivateFile(path(file));
}

QString publicFile(const QString &publicFolder)
{
    return publicFolder + QStringLiteral("/VornixClient/Palvento.ini");
}

} // namespace settingsfiles
