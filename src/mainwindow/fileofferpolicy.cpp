/*
 * Decides from the text of a host alone, with no name lookup, whether a file may be fetched from
 * it. Names and addresses take separate paths, and the receiver's own address is accepted before
 * the refusals of local ones.
 */
#include "mainwindow/fileofferpolicy.h"

namespace {

QHostAddress plain(const QHostAddress &address)
{
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    return mapped && address.protocol() == QAbstractSocket::IPv6Protocol ? QHostAddress(v4) : address;
}

} // namespace

bool fileOfferAllowed(const QString &host, const QHostAddress &receiver, const QList<QHostAddress> &ownAddresses)
{
    QString name = host.trimmed();
    if (name.startsWith(QLatin1Char('[')) && name.endsWith(QLatin1Char(']')))
        name = name.mid(1, name.size() - 2);
    QHostAddress parsed;
    if (!parsed.setAddress(name)) {
        // A name. Only this PC's own names are known to point here.
        QString lower = name.toLower();
        // A closing dot names the same host, so "LOCALHOST." is reduced to "localhost" and
        // refused.
        while (lower.endsWith(QLatin1Char('.')))
            lower.chop(1);
        return !lower.isEmpty() && lower != QLatin1String("localhost") && !lower.endsWith(QLatin1String(".localhost"));
    }
    const QHostAddress address = plain(parsed);
    if (!receiver.isNull() && address.isEqual(plain(receiver)))
        return true;
    if (address.isLoopback() || address.isLinkLocal() || address.isEqual(QHostAddress(QHostAddress::AnyIPv4))
        || address.isEqual(QHostAddress(QHostAddress::AnyIPv6)))
        return false;
    for (const QHostAddress &own : ownAddresses)
        if (address.isEqual(plain(own)))
            return false;
    return true;
}
