// libFuzzer target: mDNS responses on UDP 5353: the instance name and the receiver name.
#include "connect/qmdns.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::quiet();
    const QByteArray datagram = fuzz::bytes(data, size);
    const QString text = qMDNS::nameText(datagram);
    const QString name = qMDNS::receiverName(text);
    if (name.size() > text.size())
        __builtin_trap();
    return 0;
}
