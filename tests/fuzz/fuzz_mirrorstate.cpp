// libFuzzer target: the receiver's text on the mirroring-state port ("STOP_MIRROR").
#include "connect/mirrorstatemanager.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::quiet();
    fuzz::ensureApp();
    if (size < 1)
        return 0;
    // Two chunks, as two reads of the socket, so that a notice cut in two is fuzzed too.
    const QByteArray all = fuzz::bytes(data + 1, size - 1);
    const int cut = all.isEmpty() ? 0 : data[0] % (all.size() + 1);
    MirrorStateManager m(QStringLiteral("127.0.0.1"), 9); // never started: no connection
    m.dealStateMessage(QString::fromUtf8(all.left(cut)));
    m.dealStateMessage(QString::fromUtf8(all.mid(cut)));
    return 0;
}
