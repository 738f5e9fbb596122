#pragma once
#include <QString>

namespace platform {

// Whether the desktop portal at `service` lists the virtual source (a monitor the
// desktop adds for the cast) among its ScreenCast source types. One bus round trip
// with a time-out; false without a portal or an answer.
bool offersVirtualSource(const QString &service);
// The same for the session's desktop portal, asked once per process (the desktop's
// portal does not change while the client runs).
bool portalOffersVirtualSource();

} // namespace platform
