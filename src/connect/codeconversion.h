#pragma once
#include <QString>
#include <QtGlobal>

// Receiver connection codes: 6 digits carry the last two octets of the
// address, 8 letters the whole address.

bool isAllDigits(const QString &text);
// Only A-Z and a-z count as letters.
bool isAllLetters(const QString &text);
QString code6ToOctets(const QString &code);
// code: 8 letters A-Z (callers upper-case first). Empty while no constant is set.
QString code8ToIp(const QString &code);
QString code8ToIp(const QString &code, quint64 k);
QString codeToIp(const QString &code, const QString &localIp);

// The constant shared with the receivers' code generator. The build gives a
// default; tests and tools set their own at run time. 0 stands for no constant
// (the placeholder build): no 8-letter code has an address then.
quint64 code8Constant();
bool hasCode8Constant();
void setCode8Constant(quint64 k);
// Parses a decimal or 0x-prefixed text; false when it is neither.
bool parseCode8Constant(const QString &text, quint64 *k);
