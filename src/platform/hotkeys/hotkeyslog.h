#pragma once
#include <QLoggingCategory>

// src/platform sits below the application logger; its diagnostics go through Qt's.
Q_DECLARE_LOGGING_CATEGORY(lcPlatformHotKeys)
