/*
 * Recognises HTTP by the shape of a single line, without parsing a request. Both tests measure the
 * token at the start of the line and then look at the character that follows it.
 */
#include "api/httpframing.h"

namespace {

bool isTokenChar(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    switch (c) {
    // A brace, bracket or double quote is not in this set, so a line that starts as a JSON object
    // or array has a leading token of length 0 and fails both tests.
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+':
    case '-': case '.': case '^': case '_': case '`': case '|': case '~':
        return true;
    default:
        return false;
    }
}

// Length of the token that starts the line, 0 when it does not start with one.
int leadingToken(const QByteArray &line)
{
    int i = 0;
    while (i < line.size() && isTokenChar(line.at(i)))
        ++i;
    return i;
}

} // namespace

bool looksLikeHttpRequestLine(const QByteArray &line)
{
    const int method = leadingToken(line);
    if (method == 0 || method >= line.size() || line.at(method) != ' ')
        return false;
    const int targetStart = method + 1;
    int i = targetStart;
    while (i < line.size() && line.at(i) != ' ' && line.at(i) != '\t')
        ++i;
    // Refuses an empty target, a line that ends after it and a tab as separator.
    if (i == targetStart || i >= line.size() || line.at(i) != ' ')
        return false;
    // In "GET /a HTTP/1.1" the method has length 3, the target starts at 4 and ends at 6, and the
    // five characters from 7 are compared. The version number is not looked at.
    return line.mid(i + 1, 5) == "HTTP/";
}

bool looksLikeHttpHeaderLine(const QByteArray &line)
{
    const int name = leadingToken(line);
    // "Host: a" has a token of length 4 with the colon at index 4. A space before the colon makes
    // the test fail.
    return name > 0 && name < line.size() && line.at(name) == ':';
}
