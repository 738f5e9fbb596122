#pragma once
#include <QJsonValue>

// A receiver's integer as it may arrive in JSON: a number (rounded; out of the int
// range gives 0), a boolean (1 or 0) or a decimal text; anything else is 0.
int jsonToInt(const QJsonValue &v);
