#pragma once
// Points the per-user settings at a temporary folder and offers a settings writer.

#include "shell/sendersettings.h" // writeClientName

#include "support/testhome.h"

#include <QSettings>
#include <QStandardPaths>

inline QString testDataDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
}

inline bool useTemporaryHome(const TestHome &home)
{
    return home.install() && testDataDir().startsWith(home.path());
}

