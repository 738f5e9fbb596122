#pragma once
#include "update/downloadmanager.h"

#include <QHostAddress>
#include <QList>
#include <QString>

// Whether a file the connected receiver offers may be fetched from host (the
// host part of the offered address). The receiver's own address is always
// taken: a receiver on a direct cable offers its link-local address, and the
// family's receiver software on this PC offers this PC's address. Any other
// offer that names this PC (loopback, localhost, one of ownAddresses) or an
// address that only makes sense on this PC's links (link-local, unspecified)
// is refused: an offer must not turn the client into a fetcher of its own
// local services. Another name passes here; the download checks the addresses
// it stands for (fileOfferDownloadPolicy).
bool fileOfferAllowed(const QString &host, const QHostAddress &receiver, const QList<QHostAddress> &ownAddresses);

// The first of the addresses a host name of an offer (or of a redirect from
// it) resolved to that the same rules refuse, or a null address when all of
// them are allowed.
QHostAddress fileOfferRefusedAddress(const QList<QHostAddress> &resolved, const QHostAddress &receiver,
                                     const QList<QHostAddress> &ownAddresses);

// What the download of an offer from receiver may connect to: every host it
// looks up, the offered one and each redirect's, checked by
// fileOfferRefusedAddress against this PC's addresses of the moment.
DownloadAddressPolicy fileOfferDownloadPolicy(const QHostAddress &receiver);
