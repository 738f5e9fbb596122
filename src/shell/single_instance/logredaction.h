#pragma once
#include <QString>

// The text with every "pin:" value (a receiver password or code, in any letter
// case) replaced by "***", for log lines of command lines and instance messages.
// A value runs to the next blank or "&&".
QString redactedForLog(const QString &text);
