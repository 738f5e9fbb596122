/*
 * Filters printf-style messages by level and passes them, once formatted, to the installed
 * callback or, without one, to stderr with a local time stamp. Level and callback have separate
 * mutexes, so changing the level does not wait for a running callback. The setters and the log
 * call ignore a null logger.
 */
#include "receiving/service/receiver_logger.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>

receiver_logger *receiver_logger_create() { return new receiver_logger; }

void receiver_logger_destroy(receiver_logger *logger) { delete logger; }

void receiver_logger_set_level(receiver_logger *logger, int level)
{
    if (!logger)
        return;
    std::lock_guard<std::mutex> lock(logger->lvl_mutex);
    logger->level = level;
}

void receiver_logger_set_callback(receiver_logger *logger, receiver_log_callback_t callback, void *context)
{
    if (!logger)
        return;
    std::lock_guard<std::mutex> lock(logger->cb_mutex);
    logger->callback = callback;
    logger->context = context;
}

// A null callback means stderr, so silence needs a callback that does nothing.
void receiver_logger_discard(void *, int, const char *) {}

void receiver_logger_log(receiver_logger *logger, int level, const char *fmt, ...)
{
    if (!logger)
        return;
    {
        std::lock_guard<std::mutex> lock(logger->lvl_mutex);
        if (level > logger->level)
            return;
    }
    char buffer[4096];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buffer, sizeof buffer, fmt, ap);
    va_end(ap);

    // Held during the callback, which keeps callback and context a pair; the callback must not log
    // to the same logger, as this mutex is not recursive.
    std::lock_guard<std::mutex> lock(logger->cb_mutex);
    if (logger->callback) {
        logger->callback(logger->context, level, buffer);
        return;
    }
    time_t now = time(nullptr);
    struct tm tmv;
    localtime_r(&now, &tmv);
    char stamp[64];
    snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d", tmv.tm_year + 1900, tmv.tm_mon + 1,
             tmv.tm_mday, tmv.tm_hour, tmv.tm_min, tmv.tm_sec);
    fprintf(stderr, "%s %.1023s\n", stamp, buffer);
}
