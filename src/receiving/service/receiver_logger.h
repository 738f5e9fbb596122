#pragma once
// The core's own levelled logger. A message passes when its level number is at
// most the configured level; with a callback it goes there, else to stderr.

#include <mutex>

enum {
    RECEIVER_LOG_ERR = 3,
    RECEIVER_LOG_WARNING = 4,
    RECEIVER_LOG_INFO = 6,
    RECEIVER_LOG_DEBUG = 7,
};

typedef void (*receiver_log_callback_t)(void *context, int level, const char *text);

struct receiver_logger {
    std::mutex lvl_mutex;
    int level = RECEIVER_LOG_WARNING;
    std::mutex cb_mutex;
    receiver_log_callback_t callback = nullptr;
    void *context = nullptr;
};

receiver_logger *receiver_logger_create();
void receiver_logger_destroy(receiver_logger *logger);
void receiver_logger_set_level(receiver_logger *logger, int level);
void receiver_logger_set_callback(receiver_logger *logger, receiver_log_callback_t callback, void *context);
void receiver_logger_log(receiver_logger *logger, int level, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));

// The callback that discards everything (installed by the service by default).
void receiver_logger_discard(void *context, int level, const char *text);
