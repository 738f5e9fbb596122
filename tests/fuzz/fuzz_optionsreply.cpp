// libFuzzer target: the receiver's OPTIONS reply on the casting session: completeness
// while it arrives, and the casting parameters in its JSON body.
#include "fuzzsupport.h"
#include "sender/castprotocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::quiet();
    const QByteArray reply = fuzz::bytes(data, size);
    for (int n = 0; n <= reply.size(); n += 1 + reply.size() / 8)
        (void)castprotocol::heartbeatReplyComplete(reply.left(n));
    const castprotocol::HeartbeatReply r = castprotocol::parseHeartbeatReply(reply);
    if (r.castingParams && r.frameRate < 1)
        __builtin_trap(); // a frame rate below 1 reads as 20
    return 0;
}
