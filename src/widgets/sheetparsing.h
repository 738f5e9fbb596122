#pragma once
#include <QString>

// Small readers shared by the kit widgets that parse their own style sheets.
namespace sheetparsing {

// Removes `prefix`, then `suffix`, from `part` and reads the rest as a decimal
// integer (blanks and line breaks around it ignored); 0 when it is not one.
int readNumber(QString part, const QString &prefix, const QString &suffix);

// A length in the general format with six significant digits, no trailing zeros.
QString general(double value);

} // namespace sheetparsing
