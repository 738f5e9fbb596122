#pragma once
// Warnings about refused hosts and requests, into the client's log whatever
// the core's log level. A flood of refusals writes at most a few lines a second
// per kind, and then one line with the count, so a hostile host cannot fill the log.

enum refusal_kind {
    REFUSAL_PEER = 0,   // a host not allowed asked for something only allowed hosts may
    REFUSAL_LIMIT,      // a per-host or process-wide limit was reached
    REFUSAL_BODY,       // a body over its cap
    REFUSAL_RATE,       // private-key work over its rate
    REFUSAL_IDLE,       // a connection that held a slot without doing anything
    REFUSAL_SOURCE,     // a datagram from an address that is not the session's peer
    REFUSAL_KIND_COUNT
};

void refusal_log(refusal_kind kind, const char *format, ...) __attribute__((format(printf, 2, 3)));
