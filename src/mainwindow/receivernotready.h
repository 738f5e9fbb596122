#pragma once
#include <QString>

// A receiver with the JSON control channel reports its cast and TV mirror modes some
// time after the connection; until then Share Screen and TV Mirror cannot start.
// Logs the press (feature: "cast", "TV mirror") and returns the text for the user.
QString receiverNotReady(const char *feature);
