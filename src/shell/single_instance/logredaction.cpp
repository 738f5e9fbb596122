/*
 * Masks pin values inside running text, keeping the prefix's letter case: "Pin:12&3&&x" becomes
 * "Pin:***&&x".
 */
#include "shell/single_instance/logredaction.h"

#include <QRegularExpression>

QString redactedForLog(const QString &text)
{
    static const QRegularExpression pin(QStringLiteral("(pin:)(?:(?!&&)\\S)*"),
                                        QRegularExpression::CaseInsensitiveOption);
    QString out = text;
    out.replace(pin, QStringLiteral("\\1***"));
    return out;
}
