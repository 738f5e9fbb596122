/*
 * Gathers a request from bytes fed in pieces, composes reply text, and splits an SDP text into its
 * fields. Feeding runs the parser, whose callbacks collect URL, headers and body in the record
 * until onComplete closes it to further bytes. Bodies are held to a cap of their kind and to a
 * byte budget shared by all requests of the process; a breach marks the request as refused while
 * parsing goes on. A reply begins with its status line, takes headers, and is sealed by
 * rtsp_reply_finish. URL, header, body, reply and SDP pointers handed out end with their record.
 */
#include "receiving/service/rtsp_message.h"

#include "receiving/service/rtsp_parser.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

// Allocated zeroed with calloc and released with free, so its members must not need constructors.
// Even header slots hold names, and the odd slot after each holds its value.
struct rtsp_request {
    rtsp_http_parser parser;
    rtsp_http_parser_settings settings;
    const char *method;
    char *url;
    size_t url_len;
    char **headers;    // name, value, name, value ...
    size_t *header_lens;
    int headers_size;  // slots allocated
    int headers_index; // slot being filled, -1 before the first name
    char *body;
    size_t body_len;
    size_t body_capacity; // bytes allocated for body (and its NUL)
    size_t declared;      // the Content-Length, 0 without one
    int complete;
    int refused;          // 0, 413 or 503
    long long refused_length;
    size_t reserved;      // bytes of the body budget held
};

namespace {

constexpr size_t kPlainBodyCap = 64 * 1024;
constexpr size_t kAuthSetupCap = 4 * 1024;
constexpr size_t kPictureCap = 4 * 1024 * 1024;

// Atomic, so requests on different threads can share the budget without a lock.
std::atomic<size_t> gBudget{64u * 1024 * 1024};
std::atomic<size_t> gInFlight{0};

// Takes bytes from the shared budget or leaves it untouched. The second test catches a sum that
// wraps around. When another thread changes the count first, the exchange reloads now and the
// check runs again, so two requests cannot both take the last free bytes.
bool reserve(size_t bytes)
{
    size_t now = gInFlight.load();
    do {
        if (now + bytes > gBudget.load() || now + bytes < now)
            return false;
    } while (!gInFlight.compare_exchange_weak(now, now + bytes));
    return true;
}

void release(size_t bytes) { gInFlight.fetch_sub(bytes); }

// Appends len bytes to a NUL-terminated growing text.
int appendText(char **text, size_t *textLen, const char *at, size_t len)
{
    // Realloc of a null text acts as malloc, so the first piece needs no special case. On failure
    // the old text stays with its owner.
    char *grown = static_cast<char *>(realloc(*text, *textLen + len + 1));
    if (!grown)
        return -1;
    memcpy(grown + *textLen, at, len);
    *textLen += len;
    grown[*textLen] = 0;
    *text = grown;
    return 0;
}

rtsp_request *requestOf(rtsp_http_parser *parser) { return static_cast<rtsp_request *>(parser->data); }

int onUrl(rtsp_http_parser *parser, const char *at, size_t len)
{
    rtsp_request *r = requestOf(parser);
    return appendText(&r->url, &r->url_len, at, len);
}

// Doubles the slots: 16, then 32, then 64.
int growHeaders(rtsp_request *r)
{
    const int size = r->headers_size ? r->headers_size * 2 : 16;
    char **h = static_cast<char **>(realloc(r->headers, sizeof(char *) * size));
    if (!h)
        return -1;
    // Stored before the second realloc, because the old array may already be gone. If that one
    // fails, headers_size keeps its old value, which both arrays still cover.
    r->headers = h;
    size_t *l = static_cast<size_t *>(realloc(r->header_lens, sizeof(size_t) * size));
    if (!l)
        return -1;
    r->header_lens = l;
    // New slots must be null: appendText reallocs them and rtsp_request_free frees them, used or
    // not.
    for (int i = r->headers_size; i < size; ++i) {
        r->headers[i] = nullptr;
        r->header_lens[i] = 0;
    }
    r->headers_size = size;
    return 0;
}

int onHeaderField(rtsp_http_parser *parser, const char *at, size_t len)
{
    rtsp_request *r = requestOf(parser);
    // A name after a value (or the first name) starts a new pair.
    if (r->headers_index < 0 || (r->headers_index % 2) == 1) {
        // Room is checked for the name and its value together, so onHeaderValue never has to grow
        // the arrays. With 16 slots, the pair at 14 and 15 fits; the next would start at 16, and
        // 17 >= 16 makes them grow to 32.
        const int next = r->headers_index < 0 ? 0 : r->headers_index + 1;
        if (next + 1 >= r->headers_size && growHeaders(r) != 0)
            return -1;
        r->headers_index = next;
    }
    return appendText(&r->headers[r->headers_index], &r->header_lens[r->headers_index], at, len);
}

int onHeaderValue(rtsp_http_parser *parser, const char *at, size_t len)
{
    rtsp_request *r = requestOf(parser);
    if (r->headers_index < 0)
        return -1;
    // The first piece of a value steps from the name's slot to the value's; further pieces find an
    // odd index and are appended there.
    if ((r->headers_index % 2) == 0)
        ++r->headers_index;
    return appendText(&r->headers[r->headers_index], &r->header_lens[r->headers_index], at, len);
}

// Frees the body and returns its share of the budget at once, not when the request ends. Clearing
// reserved keeps rtsp_request_free from returning the same bytes twice.
void refuse(rtsp_request *r, int status, long long length)
{
    r->refused = status;
    r->refused_length = length;
    free(r->body);
    r->body = nullptr;
    r->body_len = 0;
    r->body_capacity = 0;
    release(r->reserved);
    r->reserved = 0;
}

size_t capOf(const rtsp_request *r)
{
    // The method comes from the parser because r->method stays null until onComplete.
    return rtsp_request_body_cap(rtsp_http_method_name(r->parser.method), r->url,
                                 rtsp_request_header(r, "Content-Type"));
}

int onHeadersComplete(rtsp_http_parser *parser)
{
    rtsp_request *r = requestOf(parser);
    const long long declared = parser->content_length;
    // A missing or zero length leaves declared at 0, which onBody takes as no length known.
    if (declared <= 0)
        return 0;
    r->declared = size_t(declared);
    // The budget is taken as the bytes come, so a length alone holds none of it.
    if (size_t(declared) > capOf(r))
        refuse(r, 413, declared);
    // Zero after a refusal too, so the parser goes on through the body and onBody can drop it.
    return 0;
}

int onBody(rtsp_http_parser *parser, const char *at, size_t len)
{
    rtsp_request *r = requestOf(parser);
    if (r->refused)
        return 0; // read and dropped
    const size_t total = r->body_len + len;
    if (total > capOf(r)) { // a chunked body grows past its cap
        refuse(r, 413, (long long)total);
        return 0;
    }
    // Reserves just the difference: with 1000 bytes held and 500 more arriving, 500 are taken and
    // reserved becomes 1500.
    if (total > r->reserved) {
        if (!reserve(total - r->reserved)) {
            refuse(r, 503, (long long)total);
            return 0;
        }
        r->reserved = total;
    }
    // The buffer doubles (up to the declared length, or the cap): a body that
    // comes in many pieces is copied a few times, not once for each piece.
    if (total + 1 > r->body_capacity) {
        // The extra byte is for the closing NUL. For a declared length of 10000 arriving as 3000,
        // 6000 and then 10000 bytes in total, the capacity goes 4096, 8192, 10001: the last
        // doubling to 16384 is cut to the limit.
        const size_t limit = (r->declared && r->declared >= total ? r->declared : capOf(r)) + 1;
        size_t capacity = r->body_capacity ? r->body_capacity : 4096;
        while (capacity < total + 1)
            capacity *= 2;
        capacity = std::max(std::min(capacity, limit), total + 1);
        char *grown = static_cast<char *>(realloc(r->body, capacity));
        if (!grown)
            return -1;
        r->body = grown;
        r->body_capacity = capacity;
    }
    memcpy(r->body + r->body_len, at, len);
    r->body_len = total;
    // The NUL lets text bodies be read as C strings; body_len does not count it.
    r->body[total] = 0;
    return 0;
}

int onComplete(rtsp_http_parser *parser)
{
    rtsp_request *r = requestOf(parser);
    r->method = rtsp_http_method_name(parser->method);
    r->complete = 1;
    return 0;
}

} // namespace

// The zeroed record already means no URL, no headers, no body and nothing reserved; just the
// fields that differ are set here.
rtsp_request *rtsp_request_create()
{
    rtsp_request *r = static_cast<rtsp_request *>(calloc(1, sizeof(rtsp_request)));
    if (!r)
        return nullptr;
    // Set before the init call, so this relies on rtsp_http_parser_init keeping data; the
    // callbacks find their request through it.
    r->parser.data = r;
    rtsp_http_parser_init(&r->parser, RTSP_HTTP_REQUEST);
    r->settings.on_url = onUrl;
    r->settings.on_header_field = onHeaderField;
    r->settings.on_header_value = onHeaderValue;
    r->settings.on_headers_complete = onHeadersComplete;
    r->settings.on_body = onBody;
    r->settings.on_message_complete = onComplete;
    // Zero would mean that a name is already being filled in slot 0.
    r->headers_index = -1;
    return r;
}

size_t rtsp_request_feed(rtsp_request *request, const char *data, size_t length)
{
    // A completed request takes nothing more; the next one needs a record of its own.
    if (!request || request->complete)
        return 0;
    return rtsp_http_parser_execute(&request->parser, &request->settings, data, length);
}

int rtsp_request_complete(const rtsp_request *request) { return request && request->complete; }

int rtsp_request_failed(const rtsp_request *request) { return request && request->parser.http_errno != HPE_OK; }

const char *rtsp_request_error_name(const rtsp_request *request)
{
    return request ? rtsp_http_errno_name(request->parser.http_errno) : nullptr;
}

const char *rtsp_request_error_text(const rtsp_request *request)
{
    return request ? rtsp_http_errno_description(request->parser.http_errno) : nullptr;
}

const char *rtsp_request_method(const rtsp_request *request) { return request ? request->method : nullptr; }

const char *rtsp_request_url(const rtsp_request *request) { return request ? request->url : nullptr; }

// The result points into the request and may move when more bytes are fed. A name whose value has
// not come yet gives null, like an absent one.
const char *rtsp_request_header(const rtsp_request *request, const char *name)
{
    if (!request || !name)
        return nullptr;
    for (int i = 0; i + 1 < request->headers_size && i <= request->headers_index; i += 2) {
        if (request->headers[i] && !strcasecmp(request->headers[i], name))
            return request->headers[i + 1];
    }
    return nullptr;
}

const char *rtsp_request_body(const rtsp_request *request, int *length)
{
    // A request without a body and one whose body was refused look the same here;
    // rtsp_request_refused tells them apart.
    if (!request || !request->body) {
        if (length)
            *length = 0;
        return nullptr;
    }
    if (length)
        *length = int(request->body_len);
    return request->body;
}

int rtsp_request_refused(const rtsp_request *request) { return request ? request->refused : 0; }

long long rtsp_request_refused_length(const rtsp_request *request) { return request ? request->refused_length : 0; }

// The URL is tested first and must match exactly. SET_PARAMETER with image/jpeg gets the picture
// cap, with text/parameters the plain one; null arguments fall through to the plain cap.
size_t rtsp_request_body_cap(const char *method, const char *url, const char *content_type)
{
    if (url && !strcmp(url, "/auth-setup"))
        return kAuthSetupCap;
    if (method && !strcmp(method, "SET_PARAMETER") && content_type && !strncasecmp(content_type, "image/", 6))
        return kPictureCap;
    return kPlainBodyCap;
}

void rtsp_set_body_budget(size_t bytes)
{
    // Zero is ignored. A budget set below what is in flight takes nothing back; further
    // reservations fail until enough bodies are released.
    if (bytes > 0)
        gBudget = bytes;
}

void rtsp_request_free(rtsp_request *request)
{
    if (!request)
        return;
    // The body counts against the budget until here, so a request kept after its handling still
    // holds its share.
    release(request->reserved);
    free(request->url);
    for (int i = 0; i < request->headers_size; ++i)
        free(request->headers[i]);
    free(request->headers);
    free(request->header_lens);
    free(request->body);
    free(request);
}

// ---- reply

struct rtsp_reply {
    // Once set, replyAppend takes nothing more.
    int complete;
    int disconnect;
    char *buffer;
    size_t capacity;
    // Bytes used; the buffer has no closing NUL.
    size_t length;
};

namespace {
void replyAppend(rtsp_reply *reply, const char *data, size_t len)
{
    if (!reply || reply->complete)
        return;
    size_t capacity = reply->capacity;
    // Doubling needs a capacity above zero, which rtsp_reply_create provides. With 4090 bytes used
    // and 10 to add, 4096 becomes 8192.
    while (reply->length + len > capacity)
        capacity *= 2;
    if (capacity != reply->capacity) {
        char *grown = static_cast<char *>(realloc(reply->buffer, capacity));
        if (!grown)
            return;
        reply->buffer = grown;
        reply->capacity = capacity;
    }
    memcpy(reply->buffer + reply->length, data, len);
    reply->length += len;
}
void replyAppendText(rtsp_reply *reply, const char *text) { replyAppend(reply, text, strlen(text)); }
} // namespace

// Starts the reply with a status line such as "RTSP/1.0 200 OK". Returns null for a missing text,
// a code above 999 or failed memory; the other reply functions accept that null.
rtsp_reply *rtsp_reply_create(const char *protocol, unsigned code, const char *text)
{
    if (!protocol || !text || code > 999)
        return nullptr;
    rtsp_reply *reply = static_cast<rtsp_reply *>(calloc(1, sizeof(rtsp_reply)));
    if (!reply)
        return nullptr;
    reply->capacity = 4096;
    reply->buffer = static_cast<char *>(malloc(reply->capacity));
    if (!reply->buffer) {
        free(reply);
        return nullptr;
    }
    char codeText[8];
    snprintf(codeText, sizeof codeText, "%u", code);
    replyAppendText(reply, protocol);
    replyAppendText(reply, " ");
    replyAppendText(reply, codeText);
    replyAppendText(reply, " ");
    replyAppendText(reply, text);
    replyAppendText(reply, "\r\n");
    return reply;
}

void rtsp_reply_add_header(rtsp_reply *reply, const char *name, const char *value)
{
    if (!reply || !name || !value)
        return;
    replyAppendText(reply, name);
    replyAppendText(reply, ": ");
    replyAppendText(reply, value);
    replyAppendText(reply, "\r\n");
}

// Ends the headers and seals the reply; later headers are dropped. A 5-byte body gets
// "Content-Length: 5", a blank line and the bytes; without a body just the blank line follows,
// with no length header.
void rtsp_reply_finish(rtsp_reply *reply, const char *data, int length)
{
    if (!reply || reply->complete)
        return;
    if (data && length > 0) {
        char len[16];
        snprintf(len, sizeof len, "%d", length);
        replyAppendText(reply, "Content-Length");
        replyAppendText(reply, ": ");
        replyAppendText(reply, len);
        replyAppendText(reply, "\r\n\r\n");
        replyAppend(reply, data, size_t(length));
    } else {
        replyAppendText(reply, "\r\n");
    }
    reply->complete = 1;
}

// Records a wish for whoever sends the reply and changes no text, so it also works after
// rtsp_reply_finish.
void rtsp_reply_set_close(rtsp_reply *reply, int close)
{
    if (reply)
        reply->disconnect = close ? 1 : 0;
}

int rtsp_reply_closes(const rtsp_reply *reply) { return reply && reply->disconnect; }

// The bytes must be used with the length, and the pointer may move when more is appended.
const char *rtsp_reply_bytes(const rtsp_reply *reply, int *length)
{
    if (!reply) {
        if (length)
            *length = 0;
        return nullptr;
    }
    if (length)
        *length = int(reply->length);
    return reply->buffer;
}

void rtsp_reply_free(rtsp_reply *reply)
{
    if (!reply)
        return;
    free(reply->buffer);
    free(reply);
}

// ---- SDP

struct sdp_t {
    // The one allocation behind all fields: the pointers below lead into it and are null for lines
    // that did not occur.
    char *data;
    const char *version, *origin, *session, *connection, *time, *media;
    const char *rtpmap, *fmtp, *rsaaeskey, *fpaeskey, *aesiv, *min_latency;
};

namespace {
// Cuts the text at its first colon: "rtpmap:96 L16" becomes the name "rtpmap" and the value "96
// L16". An attribute without a colon is skipped.
void sdpAttribute(sdp_t *sdp, char *text)
{
    char *colon = strchr(text, ':');
    if (!colon)
        return;
    *colon = 0;
    const char *value = colon + 1;
    if (!strcmp(text, "rtpmap")) {
        // For rtpmap and fmtp the first occurrence stays; for the other attributes a later one
        // replaces it.
        if (!sdp->rtpmap)
            sdp->rtpmap = value;
    } else if (!strcmp(text, "fmtp")) {
        if (!sdp->fmtp)
            sdp->fmtp = value;
    } else if (!strcmp(text, "rsaaeskey")) {
        sdp->rsaaeskey = value;
    } else if (!strcmp(text, "fpaeskey")) {
        sdp->fpaeskey = value;
    } else if (!strcmp(text, "aesiv")) {
        sdp->aesiv = value;
    } else if (!strcmp(text, "min-latency")) {
        sdp->min_latency = value;
    }
}
} // namespace

sdp_t *sdp_parse(const char *text, int length)
{
    if (!text || length < 0)
        return nullptr;
    sdp_t *sdp = static_cast<sdp_t *>(calloc(1, sizeof(sdp_t)));
    if (!sdp)
        return nullptr;
    sdp->data = static_cast<char *>(malloc(size_t(length) + 1));
    if (!sdp->data) {
        free(sdp);
        return nullptr;
    }
    // A private copy, because parsing writes NULs over line ends and colons.
    memcpy(sdp->data, text, size_t(length));
    sdp->data[length] = 0;

    char *line = sdp->data;
    char *const end = sdp->data + length;
    while (line < end) {
        char *lf = static_cast<char *>(memchr(line, '\n', size_t(end - line)));
        if (!lf)
            break; // a final line without line feed is not read
        *lf = 0;
        // The test against line keeps an empty line from looking at the byte before it.
        if (lf > line && lf[-1] == '\r')
            lf[-1] = 0;
        // Shorter lines, or lines without "=" in second place, are skipped without failing the
        // parse. "m=audio 0 RTP/AVP 96" sets media to "audio 0 RTP/AVP 96"; a repeated letter
        // other than "a" keeps its last value.
        if (strlen(line) >= 2 && line[1] == '=') {
            char *value = line + 2;
            switch (line[0]) {
            case 'v': sdp->version = value; break;
            case 'o': sdp->origin = value; break;
            case 's': sdp->session = value; break;
            case 'c': sdp->connection = value; break;
            case 't': sdp->time = value; break;
            case 'm': sdp->media = value; break;
            case 'a': sdpAttribute(sdp, value); break;
            default: break;
            }
        }
        line = lf + 1;
    }
    return sdp;
}

// The getters return null for a null record as well as for an absent field, and their pointers are
// valid until sdp_free.
const char *sdp_get_version(const sdp_t *s) { return s ? s->version : nullptr; }
const char *sdp_get_origin(const sdp_t *s) { return s ? s->origin : nullptr; }
const char *sdp_get_session(const sdp_t *s) { return s ? s->session : nullptr; }
const char *sdp_get_connection(const sdp_t *s) { return s ? s->connection : nullptr; }
const char *sdp_get_time(const sdp_t *s) { return s ? s->time : nullptr; }
const char *sdp_get_media(const sdp_t *s) { return s ? s->media : nullptr; }
const char *sdp_get_rtpmap(const sdp_t *s) { return s ? s->rtpmap : nullptr; }
const char *sdp_get_fmtp(const sdp_t *s) { return s ? s->fmtp : nullptr; }
const char *sdp_get_rsaaeskey(const sdp_t *s) { return s ? s->rsaaeskey : nullptr; }
const char *sdp_get_fpaeskey(const sdp_t *s) { return s ? s->fpaeskey : nullptr; }
const char *sdp_get_aesiv(const sdp_t *s) { return s ? s->aesiv : nullptr; }
const char *sdp_get_min_latency(const sdp_t *s) { return s ? s->min_latency : nullptr; }

void sdp_free(sdp_t *sdp)
{
    if (!sdp)
        return;
    free(sdp->data);
    free(sdp);
}
