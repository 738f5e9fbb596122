#pragma once
#include "connect/discovereddevice.h"

#include <QByteArray>
#include <QHostAddress>
#include <QString>

// Reads a receiver's text answer to the discovery probe.
class DiscoveryReply
{
public:
    // The sender address as text, cut after its last ':' so that an
    // IPv4-mapped sender (::ffff:a.b.c.d) gives the dotted address.
    static QString addressText(const QString &senderAddress);

    // The dotted IPv4 address of a datagram's sender: an IPv4 sender or an
    // IPv4-mapped one (the socket is dual-stack). False for a true IPv6
    // sender, which no receiver is: receivers are reached by IPv4 only.
    static bool senderIPv4(const QHostAddress &sender, QString *dotted);

    // The name as the list shows it: control characters (C0, DEL, C1) and
    // the bidirectional embeddings, overrides and isolates removed, so that
    // a reply cannot break a row or a log line or reorder what it shows.
    static QString displayName(const QString &name);

    // Fills out and returns true for a usable reply; otherwise returns false
    // and says why in reason (for the debug log).
    static bool parse(const QByteArray &payload, const QString &senderAddress, DiscoveredDevice *out,
                      QString *reason = nullptr);
};
