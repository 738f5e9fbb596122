/*
 * Turns a receiver's hexadecimal feature text into bits: "0x100" gives 256, so only bit 8 is set.
 */
#include "connect/serverfeaturebits.h"

ServerFeatureBits ServerFeatureBits::fromText(const QString &text)
{
    QString t = text.trimmed();
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        t = t.mid(2);
    bool ok = false;
    const int v = t.toInt(&ok, 16);
    return ServerFeatureBits(ok ? qint32(v) : 0);
}
