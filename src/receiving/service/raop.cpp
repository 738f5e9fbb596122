/*
 * Answers the RTSP requests of screen and audio senders. An httpd server calls back on connect, on
 * each request, on its activity check and on close, and those callbacks work on one raop_conn per
 * connection, all tied to a shared raop. A request passes the password check, the allowed-peer
 * check and the Apple-Challenge answer before its method is handled, and each of these can end it
 * early. Audio methods create, adjust or flush the connection's raop_rtp, while a screen SETUP
 * only marks the connection and returns the mirror port. The mirror-data side later reports which
 * kind of stream arrived, so that a newer session can replace an older one. A receiver is created,
 * then started, and destroyed last.
 */
#include "receiving/service/raop.h"

#include "receiving/service/httpd.h"
#include "receiving/service/raop_crypto.h"
#include "receiving/service/raop_rtp.h"
#include "receiving/service/raop_testing.h"
#include "receiving/service/refusal_log.h"
#include "receiving/service/rtsp_message.h"
#include "receiving/service/socket_utils.h"

#include <plist/plist.h>

#include <atomic>
#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

struct raop_conn;

// Shared by the server's thread, the mirror-data thread and whoever calls the setters. The atomics
// can be changed while requests are being served, whereas the connection list and the setup
// counter need session_mutex.
struct raop {
    raop_callback_table callbacks;
    receiver_logger *logger;
    httpd *server;
    rsa_key *key;
    unsigned char hwaddr[6];
    int hwaddrlen;
    // Room for 64 characters and the terminator. An empty string means that requests are served
    // without a digest check.
    char password[65];
    // Sent as dataPort in the reply to a type 110 SETUP. The default stands until
    // raop_receiver_set_mirror_port changes it, and later SETUPs then report the new value.
    std::atomic<unsigned short> mirror_port{51030};
    std::atomic<int> coverart_hold_ms{30000};
    std::atomic<int> dry_run{0}; // SETUP 96 only records what it would open
    std::atomic<int> dry_opened{0};
    // Private-key operations per host: a window start and a count (RTSP thread only).
    std::mutex key_mutex;
    std::map<std::string, std::pair<long long, int>> key_work;
    // Every connection, for the stream kinds the mirror-data server reports
    // (its thread) and the connection thread reads; fields marked below.
    std::mutex session_mutex;
    // Plain pointers to connections that connDestroy frees. An entry must leave the list under the
    // lock before its memory goes.
    std::vector<raop_conn *> conns;
    unsigned long long setup_count = 0;
};

// One RTSP connection's state (the receiver's registry points at it).
struct raop_conn {
    // Borrowed, so the receiver has to outlive each of its connections.
    raop *owner;
    // Owned by the connection. It is null until an ANNOUNCE or a type 96 SETUP creates it, and
    // both of those free the previous one first, so users have to check it.
    raop_rtp *rtp;
    unsigned char local[16];
    int locallen;
    unsigned char remote[16];
    int remotelen;
    // Set to 1 on connect and changed by ANNOUNCE from the fmtp line. SETUP 96 picks its own value
    // from audioFormat and leaves this one alone.
    int codec;
    char nonce[33];
    // The remote address as text. It identifies the host in the key-work limit, in the callbacks
    // and when sessions of the same host are matched.
    char remote_text[32];
    // Under the receiver's session_mutex:
    bool screen_session;       // SETUP 110 went through: the stream keeps the connection
    // Numbers start at 1, since the counter is incremented before it is assigned. 0 means that no
    // screen SETUP has happened.
    unsigned long long setup;  // order of that SETUP among all
    int stream_kind;           // MIRROR_STREAM_*: the kind of stream it carries, once known
    bool replaced;             // a newer session of the host carries that kind now
};

namespace {

// One value for the whole process: each raop_receiver_create overwrites it, and the type 119
// TEARDOWN hands it to video_stop_notify.
std::atomic<void *> gNotifyContext{nullptr};

constexpr int kKeyOperationsPerSecond = 10;

// Without a peer_allowed callback every host passes. The callback is asked anew each time, so a
// change in its answer takes effect with the next request.
bool peerAllowed(raop_conn *c)
{
    const raop_callback_table &cb = c->owner->callbacks;
    return !cb.peer_allowed || cb.peer_allowed(cb.cls, c->remote_text);
}

// Whether the host may have one more private-key operation now: each host
// gets a few a second, so a flood costs the thread little and others nothing.
bool keyWorkAllowed(raop_conn *c)
{
    raop *r = c->owner;
    const long long now = socket_clock_ms();
    std::lock_guard<std::mutex> lock(r->key_mutex);
    // Keeps the table from growing with every host ever seen. Only windows that have run out are
    // dropped, so pruning never gives a host a fresh allowance early, though the table can exceed
    // 256 while more hosts than that are active.
    if (r->key_work.size() > 256) {
        for (auto it = r->key_work.begin(); it != r->key_work.end();)
            it = now - it->second.first >= 1000 ? r->key_work.erase(it) : std::next(it);
    }
    // A host not seen before gets a slot of zeros here, and the test below then normally opens its
    // first window.
    auto &slot = r->key_work[c->remote_text];
    if (now - slot.first >= 1000) {
        slot.first = now;
        slot.second = 0;
    }
    // Refused attempts are not counted, so hammering does not lengthen the wait: the window still
    // ends one second after it began.
    if (slot.second >= kKeyOperationsPerSecond) {
        refusal_log(REFUSAL_RATE, "private-key work refused for %s: more than %d a second", c->remote_text,
                    kKeyOperationsPerSecond);
        return false;
    }
    ++slot.second;
    return true;
}

void refusePeer(raop_conn *c, const char *method)
{
    refusal_log(REFUSAL_PEER, "%s refused from a host not allowed: %s", method, c->remote_text);
}

// Serves as the server's activity check and also as the timer for cover art. The expiry runs
// before the session tests because those return early, and a connection with both audio and a
// screen session would otherwise never have its art expired.
long long connActivity(void *opaque)
{
    raop_conn *c = static_cast<raop_conn *>(opaque);
    if (!c)
        return -1;
    if (c->rtp)
        raop_rtp_expire_coverart(c->rtp, c->owner->coverart_hold_ms);
    {
        std::lock_guard<std::mutex> lock(c->owner->session_mutex);
        // Must come before the screen_session test. A replaced connection still has screen_session
        // set, so in the other order it would be reported as held and stay open.
        if (c->replaced)
            return HTTPD_SESSION_REPLACED;
        if (c->screen_session)
            return HTTPD_SESSION_HELD;
    }
    return c->rtp ? raop_rtp_last_activity(c->rtp) : -1;
}

void *connInit(void *opaque, const unsigned char *local, int locallen, const unsigned char *remote, int remotelen)
{
    raop *r = static_cast<raop *>(opaque);
    // Zeroed memory gives a null rtp, cleared flags and a zero address. This works because
    // raop_conn has only plain members; one with a constructor, such as std::string, would need
    // new and delete here and in connDestroy.
    raop_conn *c = static_cast<raop_conn *>(calloc(1, sizeof(raop_conn)));
    if (!c)
        return nullptr;
    c->owner = r;
    if (locallen == 4) {
        receiver_logger_log(r->logger, RECEIVER_LOG_INFO, "Local: %d.%d.%d.%d", local[0], local[1], local[2],
                            local[3]);
    } else if (locallen == 16) {
        receiver_logger_log(r->logger, RECEIVER_LOG_INFO,
                            "Local: %02x%02x:%02x%02x:%02x%02x:%02x%02x:%02x%02x:%02x%02x:%02x%02x:%02x%02x",
                            local[0], local[1], local[2], local[3], local[4], local[5], local[6], local[7], local[8],
                            local[9], local[10], local[11], local[12], local[13], local[14], local[15]);
    }
    if (remotelen == 4) {
        receiver_logger_log(r->logger, RECEIVER_LOG_INFO, "Remote: %d.%d.%d.%d", remote[0], remote[1], remote[2],
                            remote[3]);
    } else if (remotelen == 16) {
        receiver_logger_log(r->logger, RECEIVER_LOG_INFO,
                            "Remote: %02x%02x:%02x%02x:%02x%02x:%02x%02x:%02x%02x:%02x%02x:%02x%02x:%02x%02x",
                            remote[0], remote[1], remote[2], remote[3], remote[4], remote[5], remote[6], remote[7],
                            remote[8], remote[9], remote[10], remote[11], remote[12], remote[13], remote[14],
                            remote[15]);
    }
    // A length outside 1 to 16 would not fit the buffer, so the address then stays all zeros with
    // length 0.
    if (locallen > 0 && locallen <= 16) {
        memcpy(c->local, local, size_t(locallen));
        c->locallen = locallen;
    }
    if (remotelen > 0 && remotelen <= 16) {
        memcpy(c->remote, remote, size_t(remotelen));
        c->remotelen = remotelen;
    }
    snprintf(c->remote_text, sizeof c->remote_text, "%d.%d.%d.%d", c->remote[0], c->remote[1], c->remote[2],
             c->remote[3]);
    c->codec = 1;
    // The nonce is made once per connection and kept, so the digest a client computes after a 401
    // is checked against the same nonce it was sent.
    digest_make_nonce(c->nonce, sizeof c->nonce);
    // The connection is listed only when it is fully set up, since the mirror-data thread may look
    // at it as soon as the lock is released.
    std::lock_guard<std::mutex> lock(r->session_mutex);
    r->conns.push_back(c);
    return c;
}

// Unlists the connection first, so raop_receiver_note_stream can no longer reach it, and only then
// frees the audio session and the memory. The lock is released before raop_rtp_free, so stopping
// audio does not hold up the mirror-data thread.
void connDestroy(void *opaque)
{
    raop_conn *c = static_cast<raop_conn *>(opaque);
    if (!c)
        return;
    {
        std::lock_guard<std::mutex> lock(c->owner->session_mutex);
        std::vector<raop_conn *> &all = c->owner->conns;
        all.erase(std::remove(all.begin(), all.end(), c), all.end());
    }
    raop_rtp_free(c->rtp);
    free(c);
}

// Stream type of the first entry of "streams", or -1.
int firstStream(const char *body, int len, unsigned long long *type, unsigned long long *audioFormat)
{
    *type = 0;
    *audioFormat = 0;
    if (!body || len <= 0)
        return -1;
    plist_t root = nullptr;
    plist_from_bin(body, uint32_t(len), &root);
    if (!root)
        return -1;
    int rc = -1;
    if (plist_get_node_type(root) == PLIST_DICT) {
        plist_t streams = plist_dict_get_item(root, "streams");
        if (streams && plist_get_node_type(streams) == PLIST_ARRAY && plist_array_get_size(streams) > 0) {
            // Items fetched from a dictionary or array still belong to root. The numbers are
            // copied out and plist_free(root) releases everything, so no item may be freed by
            // itself.
            plist_t s = plist_array_get_item(streams, 0);
            if (s && plist_get_node_type(s) == PLIST_DICT) {
                plist_t t = plist_dict_get_item(s, "type");
                if (t && plist_get_node_type(t) == PLIST_UINT) {
                    uint64_t v = 0;
                    plist_get_uint_val(t, &v);
                    *type = v;
                    rc = 0;
                }
                plist_t af = plist_dict_get_item(s, "audioFormat");
                if (af && plist_get_node_type(af) == PLIST_UINT) {
                    uint64_t v = 0;
                    plist_get_uint_val(af, &v);
                    *audioFormat = v;
                }
            }
        }
    }
    plist_free(root);
    return rc;
}

// A binary plist {streams: [{type, dataPort[, controlPort]}]}; the caller frees with plist_to_bin_free.
char *streamsReply(unsigned type, unsigned dataPort, int controlPort, uint32_t *len)
{
    plist_t root = plist_new_dict();
    plist_t streams = plist_new_array();
    plist_t s = plist_new_dict();
    plist_dict_set_item(s, "type", plist_new_uint(type));
    plist_dict_set_item(s, "dataPort", plist_new_uint(dataPort));
    if (controlPort >= 0)
        plist_dict_set_item(s, "controlPort", plist_new_uint(unsigned(controlPort)));
    // Appending and setting hand ownership to the container, so the single plist_free(root) below
    // also frees the array and the entry.
    plist_array_append_item(streams, s);
    plist_dict_set_item(root, "streams", streams);
    char *bin = nullptr;
    *len = 0;
    plist_to_bin(root, &bin, len);
    plist_free(root);
    return bin;
}

// Picks the codec and prepares an audio session without opening any ports; that happens in SETUP
// 96. A missing or unparsable body changes nothing, and the client still gets the 200 reply.
void handleAnnounce(raop_conn *c, rtsp_request *request, rtsp_reply *reply)
{
    raop *r = c->owner;
    int len = 0;
    const char *body = rtsp_request_body(request, &len);
    if (!body)
        return;
    sdp_t *sdp = sdp_parse(body, len);
    if (!sdp)
        return;
    // Key material stays out of the log: only whether it came.
    auto present = [](const char *v) { return v ? "(present)" : "(null)"; };
    receiver_logger_log(r->logger, RECEIVER_LOG_DEBUG, "connection: %s", sdp_get_connection(sdp) ? sdp_get_connection(sdp) : "(null)");
    receiver_logger_log(r->logger, RECEIVER_LOG_DEBUG, "rtpmap: %s", sdp_get_rtpmap(sdp) ? sdp_get_rtpmap(sdp) : "(null)");
    receiver_logger_log(r->logger, RECEIVER_LOG_DEBUG, "fmtp: %s", sdp_get_fmtp(sdp) ? sdp_get_fmtp(sdp) : "(null)");
    receiver_logger_log(r->logger, RECEIVER_LOG_DEBUG, "rsaaeskey: %s", present(sdp_get_rsaaeskey(sdp)));
    receiver_logger_log(r->logger, RECEIVER_LOG_DEBUG, "aesiv: %s", present(sdp_get_aesiv(sdp)));
    receiver_logger_log(r->logger, RECEIVER_LOG_DEBUG, "fpaeskey: %s", present(sdp_get_fpaeskey(sdp)));

    const char *fmtp = sdp_get_fmtp(sdp);
    // "AAC-eld" has to be tested first, because it also contains "AAC" and would otherwise end up
    // as codec 2. With neither string the earlier codec stays, which is 1 on a new connection.
    if (fmtp && strstr(fmtp, "AAC-eld"))
        c->codec = 3;
    else if (fmtp && strstr(fmtp, "AAC"))
        c->codec = 2;

    unsigned char aeskey[16];
    unsigned char aesiv[16];
    if (sdp_get_rsaaeskey(sdp) || !sdp_get_fpaeskey(sdp)) {
        // The key is tested before keyWorkAllowed, so an ANNOUNCE without an RSA key does not use
        // up the host's allowance. A refused host gets length -1 in the log and the ANNOUNCE goes
        // on.
        const int keylen = sdp_get_rsaaeskey(sdp) && keyWorkAllowed(c)
                               ? rsa_key_decrypt(r->key, aeskey, sizeof aeskey, sdp_get_rsaaeskey(sdp))
                               : -1;
        receiver_logger_log(r->logger, RECEIVER_LOG_DEBUG, "aeskeylen: %d", keylen);
    }
    const int ivlen = sdp_get_aesiv(sdp) ? rsa_key_decode(r->key, aesiv, sizeof aesiv, sdp_get_aesiv(sdp)) : -1;
    receiver_logger_log(r->logger, RECEIVER_LOG_DEBUG, "aesivlen: %d", ivlen);
    // The decoded key and IV are used here only for their lengths in the log; neither is passed on
    // to the audio session.
    memset(aeskey, 0, sizeof aeskey);
    memset(aesiv, 0, sizeof aesiv);

    raop_rtp_free(c->rtp);
    c->rtp = raop_rtp_create(r->logger, &r->callbacks, c->codec);
    if (!c->rtp) {
        receiver_logger_log(r->logger, RECEIVER_LOG_ERR, "Error initializing the audio decoder");
        rtsp_reply_set_close(reply, 1);
    }
    sdp_free(sdp);
}

// Returns the body to send (plist_to_bin memory) or null.
char *handleSetup(raop_conn *c, rtsp_request *request, rtsp_reply *reply, uint32_t *bodyLen)
{
    raop *r = c->owner;
    *bodyLen = 0;
    int len = 0;
    const char *body = rtsp_request_body(request, &len);
    if (!body)
        return nullptr;
    unsigned long long type = 0, audioFormat = 0;
    char *out = nullptr;
    if (firstStream(body, len, &type, &audioFormat) == 0) {
        if (type == 110) {
            // Called before session_mutex is taken, so a callback that leads back into
            // raop_receiver_note_stream cannot deadlock.
            if (r->callbacks.video_setup)
                r->callbacks.video_setup(c->remote_text);
            std::lock_guard<std::mutex> lock(r->session_mutex);
            // A repeated SETUP on the same connection keeps its first number. Renumbering would
            // move it behind later sessions of the host and change which one the next reported
            // stream is given to.
            if (!c->screen_session) {
                c->screen_session = true;
                c->setup = ++r->setup_count;
            }
            out = streamsReply(110, r->mirror_port, -1, bodyLen);
        } else if (type == 96) {
            // The old session is released before the new one is created, so a client that sends
            // SETUP again does not have two audio sessions on one connection. The pointer is
            // cleared so that it never refers to freed memory.
            raop_rtp_free(c->rtp);
            c->rtp = nullptr;
            int audioType;
            if (audioFormat == 4096) {
                audioType = 4;
                receiver_logger_log(r->logger, RECEIVER_LOG_ERR, "conn->raop_rtp create pcmdecoder\n");
            } else if (audioFormat == 262144) {
                audioType = 1;
                receiver_logger_log(r->logger, RECEIVER_LOG_ERR, "conn->raop_rtp create alacdecoder\n");
            } else {
                audioType = 2;
                receiver_logger_log(r->logger, RECEIVER_LOG_ERR, "conn->raop_rtp create aacdecoder\n");
            }
            c->rtp = raop_rtp_create(r->logger, &r->callbacks, audioType);
            // If creation failed, neither branch runs, and the client gets a 200 reply with a
            // Session header but no stream entry.
            if (c->rtp && r->dry_run) {
                // Fuzzing: no sockets and no thread, only the count of what would open.
                ++r->dry_opened;
                out = streamsReply(96, 1, 2, bodyLen);
            } else if (c->rtp) {
                unsigned short cport = 0, tport = 0, dport = 0;
                raop_rtp_open(c->rtp, 1, 0, 0, &cport, &tport, &dport, c->remote, c->remotelen);
                out = streamsReply(96, dport, cport, bodyLen);
            }
        }
    }
    rtsp_reply_add_header(reply, "Session", "ABBADDAA");
    return out;
}

// Dispatches on the exact Content-Type and silently ignores other types. Volume, progress, cover
// art and metadata all need an audio session; without one they are logged and dropped.
void handleSetParameter(raop_conn *c, rtsp_request *request)
{
    raop *r = c->owner;
    const char *type = rtsp_request_header(request, "Content-Type");
    int len = 0;
    const char *body = rtsp_request_body(request, &len);
    if (!type)
        return;
    if (!strcmp(type, "text/parameters")) {
        if (!c->rtp) {
            receiver_logger_log(r->logger, RECEIVER_LOG_WARNING, "RAOP not initialized at SET_PARAMETER");
            return;
        }
        if (!body)
            return;
        char text[256];
        // The body comes with a length, while strncmp and sscanf need a terminated string, hence
        // the bounded copy. A 300-byte body is cut to 255 characters, which is ample for one
        // parameter.
        const int n = len < int(sizeof text) - 1 ? len : int(sizeof text) - 1;
        memcpy(text, body, size_t(n));
        text[n] = 0;
        if (!strncmp(text, "volume: ", 8)) {
            float vol = 0;
            // Parsing starts after the 8-character prefix, so "volume: -15.5" yields -15.5. Text
            // that is not a number leaves the volume as it was.
            if (sscanf(text + 8, "%f", &vol) == 1)
                raop_rtp_volume(c->rtp, vol);
        } else if (!strncmp(text, "progress: ", 10)) {
            unsigned start = 0, curr = 0, end = 0;
            // All three numbers are required: "progress: 100/250/900" gives start 100, current 250
            // and end 900, while "progress: 100/250" is ignored.
            if (sscanf(text + 10, "%u/%u/%u", &start, &curr, &end) == 3)
                raop_rtp_progress(c->rtp, start, curr, end);
        }
    } else if (!strcmp(type, "image/jpeg") || !strcmp(type, "image/png")) {
        receiver_logger_log(r->logger, RECEIVER_LOG_INFO, "Got image data of %d bytes", len);
        if (c->rtp)
            raop_rtp_coverart(c->rtp, body, len);
        else
            receiver_logger_log(r->logger, RECEIVER_LOG_WARNING, "RAOP not initialized at SET_PARAMETER coverart");
    } else if (!strcmp(type, "application/x-dmap-tagged")) {
        receiver_logger_log(r->logger, RECEIVER_LOG_INFO, "Got metadata of %d bytes", len);
        if (c->rtp)
            raop_rtp_metadata(c->rtp, body, len);
        else
            receiver_logger_log(r->logger, RECEIVER_LOG_WARNING, "RAOP not initialized at SET_PARAMETER metadata");
    }
}

// The number after "seq=", read up to the first non-digit; -1 otherwise (or when too large).
int flushSequence(const char *rtpInfo)
{
    if (!rtpInfo || strncmp(rtpInfo, "seq=", 4) != 0)
        return -1;
    long long v = 0;
    const char *p = rtpInfo + 4;
    if (*p < '0' || *p > '9')
        return -1;
    for (; *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + (*p - '0');
        // Checked after each digit, so v stays far below the long long limit however many digits
        // the header holds.
        if (v > INT_MAX)
            return -1;
    }
    return int(v);
}

// A reply without a body (and no further headers) that ends the exchange.
rtsp_reply *statusReply(unsigned code, const char *text, const char *cseq)
{
    rtsp_reply *reply = rtsp_reply_create("RTSP/1.0", code, text);
    if (!reply)
        return nullptr;
    rtsp_reply_add_header(reply, "CSeq", cseq);
    rtsp_reply_add_header(reply, "Apple-Jack-Status", "connected; type=analog");
    rtsp_reply_finish(reply, nullptr, 0);
    return reply;
}

// ANNOUNCE and SETUP of the screen or an audio stream start work (keys,
// sockets, a thread) that only the receivers the client expects may ask for.
bool needsAllowedPeer(const char *method, rtsp_request *request)
{
    if (!strcmp(method, "ANNOUNCE"))
        return true;
    if (strcmp(method, "SETUP") != 0)
        return false;
    int len = 0;
    const char *body = rtsp_request_body(request, &len);
    unsigned long long type = 0, af = 0;
    return body && firstStream(body, len, &type, &af) == 0 && (type == 110 || type == 96);
}

} // namespace

// Builds a 200 reply up front and replaces it if a check fails. If the method or CSeq is missing,
// or a reply cannot be created at the start, *replyOut is left untouched, so the caller has to
// initialise it.
void raop_dispatch_request(void *opaque, rtsp_request *request, rtsp_reply **replyOut)
{
    raop_conn *c = static_cast<raop_conn *>(opaque);
    raop *r = c->owner;
    const char *method = rtsp_request_method(request);
    const char *url = rtsp_request_url(request);
    const char *cseq = rtsp_request_header(request, "CSeq");
    if (!method || !cseq)
        return;
    receiver_logger_log(r->logger, RECEIVER_LOG_INFO, "(%s)Heartbeat %s-%s", cseq, url ? url : "", c->remote_text);

    rtsp_reply *reply = rtsp_reply_create("RTSP/1.0", 200, "OK");
    if (!reply)
        return;
    bool authFailed = false;
    // OPTIONS doubles as the heartbeat and takes this branch, so the password is asked for with
    // the other methods only.
    if (!strcmp(method, "OPTIONS")) {
        if (r->callbacks.heartbeat)
            r->callbacks.heartbeat(c->remote_text);
    } else if (r->password[0]) {
        const char *auth = rtsp_request_header(request, "Authorization");
        if (auth)
            receiver_logger_log(r->logger, RECEIVER_LOG_DEBUG, "Our nonce: %s", c->nonce);
        if (digest_check("airplay", r->password, c->nonce, method, url ? url : "", auth)) {
            receiver_logger_log(r->logger, RECEIVER_LOG_DEBUG, "Authentication successful!");
        } else {
            // The prepared 200 reply is discarded, since the status is fixed when a reply is
            // created. The 401 carries this connection's nonce, so the client can try again on the
            // same connection.
            rtsp_reply_free(reply);
            reply = rtsp_reply_create("RTSP/1.0", 401, "Unauthorized");
            if (!reply)
                return;
            char authenticate[128];
            snprintf(authenticate, sizeof authenticate, "Digest realm=\"%s\", nonce=\"%s\"", "airplay", c->nonce);
            rtsp_reply_add_header(reply, "WWW-Authenticate", authenticate);
            receiver_logger_log(r->logger, RECEIVER_LOG_DEBUG, "Authentication unsuccessful, sending Unauthorized");
            authFailed = true;
        }
    }
    // Added only now because the authentication step may have swapped the reply; headers set
    // earlier would have been lost with the old one.
    rtsp_reply_add_header(reply, "CSeq", cseq);
    rtsp_reply_add_header(reply, "Apple-Jack-Status", "connected; type=analog");
    if (authFailed) {
        rtsp_reply_finish(reply, nullptr, 0);
        *replyOut = reply;
        return;
    }
    // needsAllowedPeer is evaluated first, so peer_allowed is not consulted for requests that
    // start no work. This comes after authentication, so a client with a wrong password gets 401
    // rather than 403.
    if (needsAllowedPeer(method, request) && !peerAllowed(c)) {
        refusePeer(c, method);
        rtsp_reply_free(reply);
        *replyOut = statusReply(403, "Forbidden", cseq);
        return;
    }

    const char *challenge = rtsp_request_header(request, "Apple-Challenge");
    // keyWorkAllowed spends one operation as it answers, so it must run once per challenge and
    // only when the header is present.
    if (challenge && !keyWorkAllowed(c)) {
        rtsp_reply_free(reply);
        *replyOut = statusReply(503, "Service Unavailable", cseq);
        return;
    }
    // A request with a challenge is answered with the signature alone and returns here, so its
    // method is not carried out. This also means that one request never uses both the signing and
    // the ANNOUNCE decryption allowance.
    if (challenge) {
        char signature[512];
        memset(signature, 0, sizeof signature);
        // The signature covers more than the challenge: the connection's local address and the
        // hardware address given at start go in too. If signing fails, the header is still sent,
        // but empty.
        if (rsa_key_sign(r->key, signature, sizeof signature, challenge, c->local, c->locallen, r->hwaddr,
                         r->hwaddrlen) != 0)
            signature[0] = 0;
        rtsp_reply_add_header(reply, "Apple-Response", signature);
        receiver_logger_log(r->logger, RECEIVER_LOG_DEBUG, "Got challenge: %s", challenge);
        receiver_logger_log(r->logger, RECEIVER_LOG_DEBUG, "Got response: %s", signature);
        rtsp_reply_finish(reply, nullptr, 0);
        *replyOut = reply;
        return;
    }

    // replyBody only borrows: it may point into the request, at a string literal or at plistBody.
    // Only plistBody is owned here, and it must stay valid until rtsp_reply_finish has run.
    const char *replyBody = nullptr;
    int replyBodyLen = 0;
    char *plistBody = nullptr;
    if (!strcmp(method, "POST") && url && !strcmp(url, "/fp-setup")) {
        // nothing
    } else if (!strcmp(method, "POST") && url && !strcmp(url, "/auth-setup")) {
        // The client's own body is sent back unchanged.
        replyBody = rtsp_request_body(request, &replyBodyLen);
    } else if (!strcmp(method, "OPTIONS")) {
        rtsp_reply_add_header(reply, "Public",
                              "ANNOUNCE, SETUP, RECORD, PAUSE, FLUSH, TEARDOWN, OPTIONS, GET_PARAMETER, SET_PARAMETER");
    } else if (!strcmp(method, "ANNOUNCE")) {
        handleAnnounce(c, request, reply);
    } else if (!strcmp(method, "SETUP")) {
        uint32_t len = 0;
        plistBody = handleSetup(c, request, reply, &len);
        replyBody = plistBody;
        replyBodyLen = int(len);
    } else if (!strcmp(method, "SET_PARAMETER")) {
        handleSetParameter(c, request);
    } else if (!strcmp(method, "FLUSH")) {
        const char *info = rtsp_request_header(request, "RTP-Info");
        int next = -1;
        if (info) {
            receiver_logger_log(r->logger, RECEIVER_LOG_INFO, "Flush with RTP-Info: %s", info);
            next = flushSequence(info);
        }
        // With a missing or unusable RTP-Info header the queue is still flushed, with -1 in place
        // of a sequence number.
        if (c->rtp)
            raop_rtp_flush_queue(c->rtp, next);
        else
            receiver_logger_log(r->logger, RECEIVER_LOG_WARNING, "RAOP not initialized at FLUSH");
    } else if (!strcmp(method, "TEARDOWN")) {
        int len = 0;
        const char *body = rtsp_request_body(request, &len);
        unsigned long long type = 0, af = 0;
        // The callbacks run only for stream types 110 and 119. Any other TEARDOWN, including one
        // without a body or from a refused host, skips them and still closes the connection below.
        if (body && firstStream(body, len, &type, &af) == 0 && (type == 110 || type == 119)) {
            // Only the receiver that feeds a view may end it.
            if (!peerAllowed(c))
                refusePeer(c, "TEARDOWN");
            else if (type == 110 && r->callbacks.video_close)
                r->callbacks.video_close(c->remote_text);
            else if (type == 119 && r->callbacks.video_stop_notify)
                r->callbacks.video_stop_notify(gNotifyContext.load(), c->remote_text);
        }
        rtsp_reply_add_header(reply, "Connection", "close");
        rtsp_reply_set_close(reply, 1);
    } else if (!strcmp(method, "RECORD")) {
        rtsp_reply_add_header(reply, "Audio-Latency", "3750");
    } else if (!strcmp(method, "GET_PARAMETER")) {
        rtsp_reply_add_header(reply, "Content-Type", "text/parameters");
        replyBody = "Volume 1.000000";
        // The length of the text without its terminator: 6 letters, a space and the 8 characters
        // of "1.000000". It has to change together with the text.
        replyBodyLen = 15;
    }
    rtsp_reply_finish(reply, replyBody, replyBodyLen);
    if (plistBody)
        plist_to_bin_free(plistBody);
    receiver_logger_log(r->logger, RECEIVER_LOG_DEBUG, "Handled request %s with URL %s", method, url ? url : "");
    *replyOut = reply;
}

// Only the three audio callbacks are mandatory; the others are tested for null where they are
// used. The table is copied, so the caller's struct may go away, but cls and the notify context
// must stay valid while the receiver runs.
raop *raop_receiver_create(int max_clients, const raop_callback_table *callbacks, const char *pemkey,
                           void *notify_context)
{
    gNotifyContext = notify_context;
    if (socket_library_start() != 0)
        return nullptr;
    if (!callbacks || !callbacks->audio_init || !callbacks->audio_process || !callbacks->audio_destroy)
        return nullptr;
    raop *r = new raop;
    r->callbacks = *callbacks;
    r->logger = receiver_logger_create();
    r->server = nullptr;
    r->key = nullptr;
    memset(r->hwaddr, 0, sizeof r->hwaddr);
    r->hwaddrlen = 0;
    r->password[0] = 0;
    httpd_callbacks hc;
    hc.opaque = r;
    hc.conn_init = connInit;
    hc.conn_request = raop_dispatch_request;
    hc.conn_destroy = connDestroy;
    hc.conn_activity = connActivity;
    r->server = httpd_create(r->logger, &hc, max_clients);
    r->key = rsa_key_init_pem(pemkey);
    // One cleanup path serves every partial failure. The server goes first because its callbacks
    // refer to r and its logger.
    if (!r->logger || !r->server || !r->key) {
        httpd_free(r->server);
        rsa_key_destroy(r->key);
        receiver_logger_destroy(r->logger);
        delete r;
        return nullptr;
    }
    return r;
}

// Returns -1 for bad arguments, otherwise the result of httpd_open, which also uses -1 for a
// socket error. A password over 64 characters is rejected rather than cut, and a null or empty one
// turns the digest check off.
int raop_receiver_start(raop *r, unsigned short *port, const char *hwaddr, int hwaddrlen, const char *password)
{
    if (!r || !port || !hwaddr || hwaddrlen < 0 || hwaddrlen > 6)
        return -1;
    if (password && strlen(password) > 64)
        return -1;
    snprintf(r->password, sizeof r->password, "%s", password ? password : "");
    memcpy(r->hwaddr, hwaddr, size_t(hwaddrlen));
    r->hwaddrlen = hwaddrlen;
    // Opened last: the server thread reads the password and the hardware address without a lock,
    // so they must be in place before requests can arrive.
    return httpd_open(r->server, port);
}

void raop_receiver_stop(raop *r)
{
    if (r)
        httpd_close(r->server);
}

int raop_receiver_is_running(raop *r) { return r ? httpd_running(r->server) : 0; }

int raop_receiver_is_listening(raop *r) { return r ? httpd_listening(r->server) : 0; }

void raop_receiver_reset_connections(raop *r)
{
    if (r)
        httpd_request_reset(r->server);
}

void raop_receiver_set_log_level(raop *r, int level)
{
    if (r)
        receiver_logger_set_level(r->logger, level);
}

void raop_receiver_set_log_callback(raop *r, receiver_log_callback_t callback, void *context)
{
    if (r)
        receiver_logger_set_callback(r->logger, callback, context);
}

void raop_receiver_set_mirror_port(raop *r, unsigned short port)
{
    if (r)
        r->mirror_port = port;
}

void raop_receiver_destroy(raop *r)
{
    if (!r)
        return;
    // The server must go before the rest: its thread uses the key, the logger and the connection
    // list through the callbacks.
    httpd_free(r->server);
    rsa_key_destroy(r->key);
    receiver_logger_destroy(r->logger);
    delete r;
}

void raop_receiver_set_limits(raop *r, int per_address, int idle_ms, int drain_ms, int coverart_hold_ms)
{
    if (!r)
        return;
    httpd_set_limits(r->server, per_address, idle_ms, drain_ms);
    // Zero or a negative value keeps the current hold time; the other limits are passed on as they
    // are.
    if (coverart_hold_ms > 0)
        r->coverart_hold_ms = coverart_hold_ms;
}

// Suppose a host has screen sessions with setup 3 and 7, both without a kind. The first report
// goes to 3. If the next report is of the same kind, it goes to 7 and marks 3 as replaced, and the
// next activity check has 3 closed. A different kind leaves both running, so a host can keep one
// session per kind.
void raop_receiver_note_stream(raop *r, const char *remote, int kind)
{
    if (!r || !remote || kind == MIRROR_STREAM_UNKNOWN)
        return;
    std::lock_guard<std::mutex> lock(r->session_mutex);
    // Data follows its SETUP: the stream belongs to the host's oldest screen
    // session still waiting for one.
    raop_conn *owner = nullptr;
    for (raop_conn *c : r->conns) {
        if (c->screen_session && c->stream_kind == MIRROR_STREAM_UNKNOWN && !c->replaced &&
            !strcmp(c->remote_text, remote) && (!owner || c->setup < owner->setup))
            owner = c;
    }
    if (!owner)
        return;
    owner->stream_kind = kind;
    for (raop_conn *c : r->conns) {
        // Connections still waiting for their stream are never hit, because kind cannot be
        // MIRROR_STREAM_UNKNOWN here. Replaced sessions keep their kind, so marking one again
        // changes nothing.
        if (c != owner && c->stream_kind == kind && !strcmp(c->remote_text, remote))
            c->replaced = true;
    }
}

void raop_receiver_drop_peer(raop *r, const char *remote)
{
    if (r)
        httpd_drop_address(r->server, remote);
}

// Creates a connection without a socket or server thread, for use with raop_dispatch_request. The
// caller has to pass it to raop_test_conn_destroy before destroying the receiver, because the
// teardown still uses the receiver's connection list.
void *raop_test_conn_create(raop *r, const unsigned char local[4], const unsigned char remote[4])
{
    return r ? connInit(r, local, 4, remote, 4) : nullptr;
}

void raop_test_conn_destroy(void *conn) { connDestroy(conn); }

long long raop_test_conn_activity(void *conn) { return connActivity(conn); }

void raop_test_set_dry_run(raop *r, int on)
{
    if (r)
        r->dry_run = on;
}

// The running total of audio SETUPs that dry run kept from opening; switching dry run off or on
// does not reset it.
int raop_test_dry_opened(raop *r) { return r ? r->dry_opened.load() : 0; }
