/*
 * Decides which addresses an offered file may be fetched from. One address test serves both
 * stages: fileOfferAllowed applies it to a literal address in the offer, and the download policy
 * applies it to what a host name resolves to.
 */
#include "session/fileofferpolicy.h"

#include <QNetworkInterface>

namespace {

QHostAddress plain(const QHostAddress &address)
{
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    return mapped && address.protocol() == QAbstractSocket::IPv6Protocol ? QHostAddress(v4) : address;
}

bool addressAllowed(const QHostAddress &given, const QHostAddress &receiver, const QList<QHostAddress> &ownAddresses)
{
    const QHostAddress address = plain(given);
    // This exception must precede the refusals, since the receiver's address may itself be
    // link-local or one of this PC's own. A null receiver gets no exception.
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

} // namespace

bool fileOfferAllowed(const QString &host, const QHostAddress &receiver, const QList<QHostAddress> &ownAddresses)
{
    QString name = host.trimmed();
    // An IPv6 literal may come in brackets, which setAddress does not parse: [fe80::1] becomes
    // fe80::1.
    if (name.startsWith(QLatin1Char('[')) && name.endsWith(QLatin1Char(']')))
        name = name.mid(1, name.size() - 2);
    QHostAddress parsed;
    if (!parsed.setAddress(name)) {
        // A name: what it stands for is checked when the download looks it up.
        QString lower = name.toLower();
        // A trailing dot only marks a name as fully qualified, so "localhost." must be caught like
        // "localhost".
        while (lower.endsWith(QLatin1Char('.')))
            lower.chop(1);
        return !lower.isEmpty() && lower != QLatin1String("localhost") && !lower.endsWith(QLatin1String(".localhost"));
    }
    return addressAllowed(parsed, receiver, ownAddresses);
}

QHostAddress fileOfferRefusedAddress(const QList<QHostAddress> &resolved, const QHostAddress &receiver,
                                     const QList<QHostAddress> &ownAddresses)
{
    for (const QHostAddress &address : resolved) {
        // No address is no address to reach: told as the unspecified one.
        if (address.isNull())
            return QHostAddress(QHostAddress::AnyIPv4);
        if (!addressAllowed(address, receiver, ownAddresses))
            return address;
    }
    return QHostAddress();
}

DownloadAddressPolicy fileOfferDownloadPolicy(const QHostAddress &receiver)
{
    DownloadAddressPolicy policy;
    // This PC's addresses as they are when the download connects.
    policy.refusedAmong = [receiver](const QList<QHostAddress> &resolved) {
        return fileOfferRefusedAddress(resolved, receiver, QNetworkInterface::allAddresses());
    };
    return policy;
}
