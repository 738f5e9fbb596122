#pragma once
#include <QString>

namespace platform {

// Whether the desktop portal at `service` lists the virtual source (a monitor the
// desktop adds for the cast) among its ScreenCast source types. One bus round trip
// with a time-out; false without a portal or an answer.
bool offersVirtualSource(const QString &service);
// The session's portal is asked without waiting, with the desktop's other
// capabilities (desktopcapabilities.h).

} // namespace platform
