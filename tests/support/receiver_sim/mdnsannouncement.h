#pragma once
// Builds the multicast-DNS response a receiver sends to announce its
// AirPlay-style audio service: instance "<id>@<name>._raop._tcp.local" with a
// TXT record that carries the family marker.

#include <QByteArray>
#include <QString>

namespace receiversim {

QByteArray buildMdnsAnnouncement(const QString &instanceId, const QString &receiverName,
                                 const QByteArray &familyMarker);

} // namespace receiversim
