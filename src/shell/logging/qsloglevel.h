#pragma once
#include <QString>

namespace QsLogging {

enum Level {
    TraceLevel = 0,
    DebugLevel,
    InfoLevel,
    WarnLevel,
    ErrorLevel,
    FatalLevel,
    OffLevel
};

// Five-character level text ("INFO " and "WARN " end in a blank); empty for OffLevel;
// any other value reads as "INFO ".
QString levelToText(int level);
// Matches the start of text against the level texts; OffLevel with *ok false otherwise.
Level levelFromText(const QString &text, bool *ok);

} // namespace QsLogging
