// libFuzzer target: mirror-data bytes through one reassembler in
// fuzzer-chosen pieces; every delivered packet must lie within the buffer.

#include "receiving/service/tcpserver.h"

#include <cstdint>
#include <cstdlib>

namespace {
void onPacket(const char *, const unsigned char *, int length, int16_t)
{
    if (length <= 0 || length > MIRROR_MAX_PAYLOAD)
        abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    static raop_callback_table table = [] {
        raop_callback_table t{};
        t.video_process = onPacket;
        return t;
    }();
    mirror_data_handler *h = mirror_data_handler_create(&table);
    const size_t piece = 1 + data[0] % 200;
    for (size_t off = 1; off < size; off += piece) {
        const size_t n = size - off < piece ? size - off : piece;
        if (mirror_data_process(h, "10.0.0.2", data + off, n) < 0)
            break; // the connection would be closed
    }
    mirror_data_handler_destroy(h);
    return 0;
}
