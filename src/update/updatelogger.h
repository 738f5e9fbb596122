#pragma once

// printf-style Debug lines of the update sources: formatted into a 4096-byte
// buffer (longer text is cut), written only when the logger lets Debug through.
void updateLog(const char *format, ...) __attribute__((format(printf, 1, 2)));
