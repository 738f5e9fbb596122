#pragma once
// Small helpers shared by the libFuzzer targets.
#include "shell/logging/qslog.h"

#include <QByteArray>
#include <QCoreApplication>

#include <cstddef>
#include <cstdint>

namespace fuzz {

// Logging off (the parsers log every refusal), once.
inline void quiet()
{
    static const bool done = [] {
        QsLogging::Logger::instance().setLoggingLevel(QsLogging::OffLevel);
        qputenv("QT_LOGGING_RULES", "*.debug=false;*.info=false;*.warning=false");
        return true;
    }();
    (void)done;
}

// A process-wide application object, for targets whose code needs an event loop.
inline void ensureApp()
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv); // lives until the fuzzer exits the process
}

inline QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), int(size));
}

} // namespace fuzz
