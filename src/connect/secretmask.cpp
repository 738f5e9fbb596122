/*
 * Gives a secret's length in place of its text, so "1234" shows as 4 chars.
 */
#include "connect/secretmask.h"

QString maskSecret(const QString &secret)
{
    if (secret.isEmpty())
        return QStringLiteral("<empty>");
    return QStringLiteral("<hidden, %1 chars>").arg(secret.size());
}
