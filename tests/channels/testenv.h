#pragma once
// Points the per-user settings at a temporary folder and offers a settings writer.

#include "shell/sendersettings.h" // writeClientName

#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

inline QString testDataDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
}

inline bool useTemporaryHome(const QTemporaryDir &home)
{
    if (!home.isValid())
        return false;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toLocal8Bit());
    return testDataDir().startsWith(home.path());
}

