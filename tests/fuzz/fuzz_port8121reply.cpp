// libFuzzer target: how a port-8121 reply is judged complete, read as text and logged.
#include "connect/port8121client.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::quiet();
    if (size < 1)
        return 0;
    // The first byte cuts the input: the words a text reply may wait for, then the reply.
    const QByteArray all = fuzz::bytes(data + 1, size - 1);
    const int cut = all.isEmpty() ? 0 : data[0] % (all.size() + 1);
    const QByteArray word = all.left(qMin(cut, 32));
    const QByteArray reply = all.mid(cut);
    (void)Port8121Client::jsonComplete(reply);
    (void)Port8121Client::lineOrWord(word)(reply);
    (void)Port8121Client::replyText(reply);
    // What goes to the log stays one short line, whatever the reply holds.
    const QString logged = Port8121Client::logText(reply);
    if (logged.contains(QLatin1Char('\n')) || logged.contains(QLatin1Char('\r'))
        || logged.size() > 4 * Port8121Client::LoggedReplyBytes + 32)
        __builtin_trap();
    // Every prefix, as the reply arrives segment by segment.
    for (int n = 0; n <= reply.size(); n += 1 + reply.size() / 8)
        (void)Port8121Client::jsonComplete(reply.left(n));
    return 0;
}
