#pragma once
#include <QString>

#include <functional>

class QObject;

namespace platform {

// What the desktop portal at a name offers of global shortcuts. A version alone is
// not an offer: the front-end reports the interface wherever any installed back-end
// names it, and that back-end may fail; the offer is one whose back-end opens a
// session (the probe closes it again at once).
struct GlobalShortcutsOffer
{
    uint version = 0;       // the interface's version as the portal object reports it
    bool sessionOpens = false;
    bool timedOut = false;  // some question had no answer within the time given
    QString why;            // where it is no offer: the reason, for the log
    bool usable() const { return version > 0 && sessionOpens; }
};

// Asks without blocking: the version, then a session opened and closed, each
// answer within timeoutMs; done runs on context's thread (never when context is
// gone). No session bus, nobody at the name or the interface absent: no offer.
void probeGlobalShortcuts(const QString &service, int timeoutMs, QObject *context,
                          std::function<void(const GlobalShortcutsOffer &)> done);

// The same, waited for (on a thread of its own, so the caller's events stay where
// they are): the version where the offer is usable, else 0.
uint askGlobalShortcutsVersion(const QString &service, int timeoutMs);

// The same for the session's portal, asked once a process (the first caller waits
// for the answer, at most a few seconds).
uint globalShortcutsVersion();

} // namespace platform
