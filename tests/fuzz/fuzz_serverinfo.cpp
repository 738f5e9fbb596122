// libFuzzer target: the receiver's getServerInfo answer on port 8121 and its feature word.
#include "connect/serverfeaturebits.h"
#include "connect/serverinfo.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::quiet();
    const QByteArray reply = fuzz::bytes(data, size);
    const ServerInfo info = ServerInfo::parse(reply);
    (void)info;
    // The same bytes as the hexadecimal feature text of a discovery answer.
    const ServerFeatureBits bits = ServerFeatureBits::fromText(QString::fromUtf8(reply));
    (void)bits;
    return 0;
}
