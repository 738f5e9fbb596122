// libFuzzer target: RTSP requests fed at fuzzer-chosen split points, each
// remainder restarting a new request as the connection server does; the SDP
// reader and the digest Authorization parser get the same bytes.

#include "receiving/service/raop_crypto.h"
#include "receiving/service/rtsp_message.h"
#include "receiving/service/rtsp_parser.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const size_t piece = 1 + data[0] % 64; // split points come from the input
    const char *p = reinterpret_cast<const char *>(data + 1);
    size_t left = size - 1;
    rtsp_request *req = rtsp_request_create();
    while (left > 0) {
        const size_t n = left < piece ? left : piece;
        const size_t rest = rtsp_request_feed(req, p, n);
        if (rest > n)
            abort();
        if (rtsp_request_failed(req)) {
            if (rtsp_request_feed(req, p, n) != 0) // refuses input after an error
                abort();
            break;
        }
        if (rtsp_request_complete(req)) {
            rtsp_request_header(req, "CSeq");
            int len = 0;
            rtsp_request_body(req, &len);
            if (len > RTSP_HTTP_MAX_BODY_SIZE)
                abort();
            rtsp_request_free(req);
            req = rtsp_request_create();
            p += n - rest;
            left -= n - rest;
            continue;
        }
        p += n;
        left -= n;
    }
    rtsp_request_free(req);

    sdp_t *sdp = sdp_parse(reinterpret_cast<const char *>(data), int(size));
    sdp_get_fmtp(sdp);
    sdp_free(sdp);
    const std::string text(reinterpret_cast<const char *>(data), size);
    digest_check("airplay", "pw", "0123456789abcdef0123456789abcdef", "SETUP", "rtsp://x/1", text.c_str());
    return 0;
}
