/*
 * Converts between style-sheet text and numbers; prefix and suffix are removed wherever they occur
 * in the part, not only at its ends.
 */
#include "widgets/sheetparsing.h"

namespace sheetparsing {

int readNumber(QString part, const QString &prefix, const QString &suffix)
{
    part.remove(prefix);
    part.remove(suffix);
    bool ok = false;
    const int v = part.trimmed().toInt(&ok);
    return ok ? v : 0;
}

QString general(double value)
{
    return QString::number(value, 'g', 6);
}

} // namespace sheetparsing
