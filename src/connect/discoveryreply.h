#pragma once
#include "connect/discovereddevice.h"

#include <QByteArray>
#include <QString>

// Reads a receiver's text answer to the discovery probe.
class DiscoveryReply
{
public:
    // The sender address as text, cut after its last ':' so that an
    // IPv4-mapped sender (::ffff:a.b.c.d) gives the dotted address.
    static QString addressText(const QString &senderAddress);

    // Fills out and returns true for a usable reply; otherwise returns false
    // and says why in reason (for the debug log).
    static bool parse(const QByteArray &payload, const QString &senderAddress, DiscoveredDevice *out,
                      QString *reason = nullptr);
};
