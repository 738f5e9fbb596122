/*
 * Turns a probe answer into a DiscoveredDevice: parse() cuts the text into fields, cleans the name
 * through displayName() and takes the address from the sender, not from the payload. No state is
 * kept between calls.
 */
#include "connect/discoveryreply.h"

#include <QStringList>

QString DiscoveryReply::addressText(const QString &senderAddress)
{
    const int colon = senderAddress.lastIndexOf(QLatin1Char(':'));
    return colon < 0 ? senderAddress : senderAddress.mid(colon + 1);
}

bool DiscoveryReply::senderIPv4(const QHostAddress &sender, QString *dotted)
{
    bool isV4 = false;
    const quint32 v4 = sender.toIPv4Address(&isV4);
    if (!isV4)
        return false;
    if (dotted)
        *dotted = QHostAddress(v4).toString();
    return true;
}

QString DiscoveryReply::displayName(const QString &name)
{
    QString out;
    out.reserve(name.size());
    // Working by UTF-16 unit cannot split a surrogate pair, because the removed ranges lie outside
    // the surrogates.
    for (const QChar c : name) {
        const ushort u = c.unicode();
        const bool control = u < 0x20 || (u >= 0x7f && u <= 0x9f);
        const bool bidi = (u >= 0x202a && u <= 0x202e) || (u >= 0x2066 && u <= 0x2069);
        if (!control && !bidi)
            out.append(c);
    }
    return out;
}

bool DiscoveryReply::parse(const QByteArray &payload, const QString &senderAddress, DiscoveredDevice *out,
                           QString *reason)
{
    auto fail = [reason](const char *why) {
        if (reason)
            *reason = QString::fromLatin1(why);
        return false;
    };
    // The text ends at the first zero byte, so padding never reaches the last field.
    const int zero = payload.indexOf('\0');
    const QString text = QString::fromUtf8(zero < 0 ? payload : payload.left(zero));
    if (!text.contains(QLatin1String("Lumbrix")))
        return fail("not a discovery reply");
    const QStringList fields = text.split(QLatin1Char(':'));
    // Fields are counted from 1: the name is the first, the feature pair the fifth
    // (the fourth of exactly five).
    QString pair;
    // For example "Room:a:b:c:k=12:d" has six fields and uses index 4, while "Room:a:b:k=12:c" has
    // five and uses index 3; both give sn "12".
    if (fields.size() >= 6)
        pair = fields.at(4);
    else if (fields.size() == 5)
        pair = fields.at(3);
    else
        return fail("too few fields");
    const QStringList parts = pair.split(QLatin1Char('='));
    if (parts.size() < 2)
        return fail("the mdns format is error !");
    // Written only after every check has passed, so a rejected reply leaves out untouched.
    if (out) {
        *out = DiscoveredDevice();
        out->name = displayName(fields.at(0));
        out->ip = addressText(senderAddress);
        out->sn = parts.at(1);
    }
    return true;
}
