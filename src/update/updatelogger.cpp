/*
 * Formats printf-style text into a stack buffer for the Debug log, doing no formatting when that
 * level is filtered out.
 */
#include "update/updatelogger.h"

#include "shell/logging/qslog.h"

#include <cstdarg>
#include <cstdio>

void updateLog(const char *format, ...)
{
    if (QsLogging::Logger::instance().loggingLevel() > QsLogging::DebugLevel)
        return;
    char buffer[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    QLOG_DEBUG() << buffer;
}
