#pragma once
// Bytes from a peer, made fit for one log line.

#include <QByteArray>
#include <QString>

namespace QsLogging {

// The first maxBytes bytes as text: printable characters as they are, a backslash
// doubled, line ends, tabs and every other control or undecodable byte as an escape
// (\r, \n, \t, \xNN), so a peer can neither break the line nor fill the log. A cut
// text ends in "... (N bytes)".
QString boundedForLog(const QByteArray &bytes, int maxBytes);
// The same of a text (its UTF-8 bytes).
QString boundedForLog(const QString &text, int maxBytes);

// How much of a text a peer supplied one log line carries.
constexpr int LoggedPeerTextBytes = 256;

} // namespace QsLogging

using QsLogging::boundedForLog;
using QsLogging::LoggedPeerTextBytes;
