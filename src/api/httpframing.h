#pragma once
#include <QByteArray>

// A browser on this PC runs as the same user as the API's programs, so a web
// page's request must never pass for commands. These tell an HTTP request's
// first line and its header lines from the API's JSON lines, which start
// with "{" or white space.

// "METHOD SP target SP HTTP/...", the method an HTTP token at the line's start.
bool looksLikeHttpRequestLine(const QByteArray &line);
// "Name: value", the name an HTTP token at the line's start.
bool looksLikeHttpHeaderLine(const QByteArray &line);
