#include "receiving/service/refusal_log.h"

#include "shell/logging/peerlograte.h"

#include <cstdarg>
#include <cstdio>

namespace {
// One row a kind for every host together: a refusal's line names its host, and a
// flood from many addresses must not multiply the lines.
const char *const kKindNames[REFUSAL_KIND_COUNT] = {
    "refusals of hosts not allowed", "refusals at a limit", "refusals of bodies",
    "refusals of private-key work", "closings of idle connections", "refusals of datagrams"};
} // namespace

void refusal_log(refusal_kind kind, const char *format, ...)
{
    if (kind < 0 || kind >= REFUSAL_KIND_COUNT)
        return;
    if (!QsLogging::admitPeerLine(QsLogging::WarnLevel, QString(), kKindNames[kind]))
        return;
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    QLOG_WARN() << text;
}
