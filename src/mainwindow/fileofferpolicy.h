#pragma once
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
// local services.
bool fileOfferAllowed(const QString &host, const QHostAddress &receiver, const QList<QHostAddress> &ownAddresses);
