#pragma once
#include <QString>

namespace platform {

// The version of the desktop portal's GlobalShortcuts interface at service, as the
// portal object reports it; 0 where it is not offered: no session bus, nobody at the
// name, the interface absent, or no answer within timeoutMs.
uint askGlobalShortcutsVersion(const QString &service, int timeoutMs);

// The same for the session's portal, asked once a process (the first caller waits
// for the answer, at most a few seconds).
uint globalShortcutsVersion();

} // namespace platform
