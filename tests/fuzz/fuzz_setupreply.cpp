// libFuzzer target: the receiver's SETUP replies (binary property lists) on the casting
// session: the first byte picks the video or the audio reply.
#include "fuzzsupport.h"
#include "sender/castprotocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::quiet();
    if (size < 1)
        return 0;
    const QByteArray reply = fuzz::bytes(data + 1, size - 1);
    if (data[0] & 1) {
        const castprotocol::AudioSetupReply a = castprotocol::parseAudioSetupReply(reply);
        (void)a;
    } else {
        const castprotocol::VideoSetupReply v = castprotocol::parseVideoSetupReply(reply);
        if (v.complete && !v.readable)
            __builtin_trap();
    }
    return 0;
}
