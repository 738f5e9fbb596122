#pragma once
// The Qt environment the client sets for itself before its application object
// exists, read at build time from client-qt-environment.txt beside this file.
// Header only and free of Qt, so that every program (the client, tests, benchmarks,
// tools) can apply it without linking anything.

#include "platform/qtenv/clientqtenvironment_list.h" // generated at configure time

#include <cstdlib>

namespace platform {

struct QtEnvironmentEntry {
    const char *name;
    const char *value;
    bool onlyWhereUnset; // NAME?=VALUE: the user's own value wins
};

// Every entry of the list, in its order.
inline const QtEnvironmentEntry *clientQtEnvironment(int *count)
{
    static const QtEnvironmentEntry entries[] = {PC_CLIENT_QT_ENVIRONMENT_ENTRIES};
    *count = int(sizeof entries / sizeof entries[0]);
    return entries;
}

// Sets the list on this process: call it before the application object exists (and
// before any other thread runs).
inline void applyClientQtEnvironment()
{
    int count = 0;
    const QtEnvironmentEntry *entries = clientQtEnvironment(&count);
    for (int i = 0; i < count; ++i) {
        const char *now = std::getenv(entries[i].name);
        if (!entries[i].onlyWhereUnset || !now || !*now)
            ::setenv(entries[i].name, entries[i].value, 1);
    }
}

} // namespace platform
