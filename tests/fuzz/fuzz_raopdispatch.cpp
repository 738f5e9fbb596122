// libFuzzer target: the RTSP receiver's request dispatcher. The input is a
// connection's byte stream (requests with their property-list, SDP and
// parameter bodies) from a host the first byte picks: allowed or not. Every
// complete request is answered as on the wire, in the dry-run mode where
// SETUP of an audio stream opens no sockets and no thread.

#include "fuzzsupport.h"
#include "receiving/service/raop.h"
#include "receiving/service/raop_testing.h"
#include "receiving/service/rtsp_message.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const unsigned char kLocal[4] = {10, 0, 0, 2};
const unsigned char kAllowed[4] = {10, 0, 0, 1};
const unsigned char kStranger[4] = {10, 0, 0, 9};

int allowOne(void *, const char *remote) { return remote && !strcmp(remote, "10.0.0.1"); }
void *audioInit(void *, int, int, int) { return nullptr; }
void audioProcess(void *, void *, const char *, const void *, int, int) {}
void audioDestroy(void *, void *) {}
void stopNotify(void *, const char *) {}

std::string makeKey()
{
    EVP_PKEY *key = EVP_RSA_gen(2048);
    BIO *b = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey_traditional(b, key, nullptr, nullptr, 0, nullptr, nullptr);
    char *text = nullptr;
    const long n = BIO_get_mem_data(b, &text);
    std::string pem(text, size_t(n));
    BIO_free(b);
    EVP_PKEY_free(key);
    return pem;
}

raop *receiver()
{
    static raop *r = [] {
        fuzz::quiet();
        raop_callback_table table{};
        table.audio_init = audioInit;
        table.audio_process = audioProcess;
        table.audio_destroy = audioDestroy;
        table.video_stop_notify = stopNotify;
        table.peer_allowed = allowOne;
        raop *made = raop_receiver_create(4, &table, makeKey().c_str(), nullptr);
        if (!made)
            abort();
        raop_receiver_set_log_callback(made, receiver_logger_discard, nullptr);
        raop_test_set_dry_run(made, 1);
        return made;
    }();
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    raop *r = receiver();
    void *conn = raop_test_conn_create(r, kLocal, (data[0] & 1) ? kAllowed : kStranger);
    if (!conn)
        abort();
    const char *p = reinterpret_cast<const char *>(data + 1);
    size_t left = size - 1;
    rtsp_request *req = rtsp_request_create();
    while (left > 0 && req) {
        const size_t rest = rtsp_request_feed(req, p, left);
        if (rest > left)
            abort();
        if (rtsp_request_failed(req) || !rtsp_request_complete(req))
            break;
        rtsp_reply *reply = nullptr;
        if (!rtsp_request_refused(req))
            raop_dispatch_request(conn, req, &reply);
        if (reply) {
            int len = 0;
            const char *bytes = rtsp_reply_bytes(reply, &len);
            if (len < 12 || !bytes || memcmp(bytes, "RTSP/1.0 ", 9) != 0)
                abort(); // every reply starts with its status line
            const bool closes = rtsp_reply_closes(reply);
            rtsp_reply_free(reply);
            if (closes)
                break;
        }
        raop_test_conn_activity(conn);
        rtsp_request_free(req);
        req = rtsp_request_create();
        p += left - rest;
        left = rest;
    }
    rtsp_request_free(req);
    raop_test_conn_destroy(conn);
    return 0;
}
