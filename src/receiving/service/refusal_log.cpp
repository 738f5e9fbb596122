#include "receiving/service/refusal_log.h"

#include "platform/tick.h"
#include "shell/logging/qslog.h"

#include <mutex>
#include <cstdarg>
#include <cstdio>

namespace {
constexpr int kLinesPerSecond = 5;
std::mutex gMutex;
quint32 gWindowStart[REFUSAL_KIND_COUNT];
int gLines[REFUSAL_KIND_COUNT];
} // namespace

void refusal_log(refusal_kind kind, const char *format, ...)
{
    if (kind < 0 || kind >= REFUSAL_KIND_COUNT)
        return;
    {
        const quint32 now = platform::tickMs();
        std::lock_guard<std::mutex> lock(gMutex);
        if (gLines[kind] == 0 || quint32(now - gWindowStart[kind]) >= 1000) {
            gWindowStart[kind] = now;
            gLines[kind] = 0;
        }
        if (gLines[kind] >= kLinesPerSecond)
            return;
        ++gLines[kind];
    }
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    QLOG_WARN() << text;
}
