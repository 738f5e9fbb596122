#include "shell/jsonvalue.h"

#include <QString>

#include <climits>
#include <cmath>

int jsonToInt(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::Double: {
        const double d = v.toDouble();
        if (!std::isfinite(d) || d >= double(INT_MAX) || d <= double(INT_MIN))
            return 0;
        return int(std::lround(d));
    }
    case QJsonValue::Bool:
        return v.toBool() ? 1 : 0;
    case QJsonValue::String: {
        bool ok = false;
        const int n = v.toString().trimmed().toInt(&ok, 10);
        return ok ? n : 0;
    }
    default:
        return 0;
    }
}
