#pragma once
#include <QString>

// Receiver codes double as passwords: logs only ever see their length.
QString maskSecret(const QString &secret);
