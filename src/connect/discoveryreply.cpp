#include "connect/discoveryreply.h"

#include <QStringList>

QString DiscoveryReply::addressText(const QString &senderAddress)
{
    const int colon = senderAddress.lastIndexOf(QLatin1Char(':'));
    return colon < 0 ? senderAddress : senderAddress.mid(colon + 1);
}

bool DiscoveryReply::parse(const QByteArray &payload, const QString &senderAddress, DiscoveredDevice *out,
                           QString *reason)
{
    auto fail = [reason](const char *why) {
        if (reason)
            *reason = QString::fromLatin1(why);
        return false;
    };
    const int zero = payload.indexOf('\0');
    const QString text = QString::fromUtf8(zero < 0 ? payload : payload.left(zero));
    if (!text.contains(QLatin1String("Lumbrix")))
        return fail("not a discovery reply");
    const QStringList fields = text.split(QLatin1Char(':'));
    // Fields are counted from 1: the name is the first, the feature pair the fifth
    // (the fourth of exactly five).
    QString pair;
    if (fields.size() >= 6)
        pair = fields.at(4);
    else if (fields.size() == 5)
        pair = fields.at(3);
    else
        return fail("too few fields");
    const QStringList parts = pair.split(QLatin1Char('='));
    if (parts.size() < 2)
        return fail("the mdns format is error !");
    if (out) {
        *out = DiscoveredDevice();
        out->name = fields.at(0);
        out->ip = addressText(senderAddress);
        out->sn = parts.at(1);
    }
    return true;
}
