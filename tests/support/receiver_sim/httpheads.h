#pragma once
// The request heads of an HTTP connection, for the tests' small HTTP servers:
// what a connection sent is added to its buffer, and each complete head (the
// lines before "\r\n\r\n") is cut out and handed on in order; what is left is
// the start of the next one.

#include <QByteArray>

namespace receiversim {

// Calls onHead(head) for each complete head in buffer and removes it. False when
// the rest, still without an end, is longer than maxHead bytes (a peer that never
// ends its head; the caller drops the connection); maxHead < 0: no bound.
template <typename OnHead>
bool takeRequestHeads(QByteArray &buffer, OnHead onHead, int maxHead = -1)
{
    int end;
    while ((end = buffer.indexOf("\r\n\r\n")) >= 0) {
        const QByteArray head = buffer.left(end);
        buffer.remove(0, end + 4);
        onHead(head);
    }
    return maxHead < 0 || buffer.size() <= maxHead;
}

} // namespace receiversim
