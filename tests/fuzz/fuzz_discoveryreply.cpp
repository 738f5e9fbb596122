// libFuzzer target: a receiver's answer to the discovery probe (UDP 48689).
#include "connect/discoveryreply.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::quiet();
    DiscoveredDevice device;
    QString reason;
    (void)DiscoveryReply::parse(fuzz::bytes(data, size), QStringLiteral("::ffff:10.213.0.2"), &device, &reason);
    return 0;
}
