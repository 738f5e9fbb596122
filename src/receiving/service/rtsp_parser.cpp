/*
 * Parses one request byte by byte through a state machine whose whole progress lives in the
 * rtsp_http_parser struct, so a request may be split between buffers at any byte. The caller runs
 * rtsp_http_parser_init, then feeds buffers to rtsp_http_parser_execute, which moves from request
 * line to headers to a plain or chunked body and calls the settings callbacks on the way. Callback
 * data points into the caller's buffer, while short copies in token serve to recognise methods and
 * headers. An error sticks in http_errno, and a finished message parks the parser in s_done; both
 * last until the next init.
 */
#include "receiving/service/rtsp_parser.h"

#include <cstring>
#include <strings.h>

namespace {

// The position in this table is the number stored in parser->method and taken by
// rtsp_http_method_name: DELETE is 0, GET is 1, SETUP is 28. Inserting or reordering entries
// renumbers the methods for code that compares the number. The number must also fit the unsigned
// char field.
const char *const kMethods[] = {
    "DELETE", "GET", "HEAD", "POST", "PUT", "CONNECT", "OPTIONS", "TRACE", "COPY", "LOCK",
    "MKCOL", "MOVE", "PROPFIND", "PROPPATCH", "SEARCH", "UNLOCK", "REPORT", "MKACTIVITY",
    "CHECKOUT", "MERGE", "M-SEARCH", "NOTIFY", "SUBSCRIBE", "UNSUBSCRIBE", "PATCH", "PURGE",
    "DESCRIBE", "ANNOUNCE", "SETUP", "PLAY", "PAUSE", "TEARDOWN", "GET_PARAMETER",
    "SET_PARAMETER", "REDIRECT", "RECORD", "FLUSH",
};
const unsigned kMethodCount = sizeof kMethods / sizeof kMethods[0];

// Indexed directly by rtsp_http_errno, so the entries must stay in the order of that enum, with
// one row for each value.
const struct {
    const char *name;
    const char *description;
} kErrors[] = {
    {"HPE_OK", "success"},
    {"HPE_CB_message_begin", "the on_message_begin callback failed"},
    {"HPE_CB_url", "the on_url callback failed"},
    {"HPE_CB_header_field", "the on_header_field callback failed"},
    {"HPE_CB_header_value", "the on_header_value callback failed"},
    {"HPE_CB_headers_complete", "the on_headers_complete callback failed"},
    {"HPE_CB_body", "the on_body callback failed"},
    {"HPE_CB_message_complete", "the on_message_complete callback failed"},
    {"HPE_INVALID_EOF_STATE", "stream ended at an unexpected time"},
    {"HPE_HEADER_OVERFLOW", "too many header bytes seen; overflow detected"},
    {"HPE_CLOSED_CONNECTION", "data received after completed connection: close message"},
    {"HPE_INVALID_VERSION", "invalid HTTP version"},
    {"HPE_INVALID_STATUS", "invalid HTTP status code"},
    {"HPE_INVALID_METHOD", "invalid HTTP method"},
    {"HPE_INVALID_URL", "invalid URL"},
    {"HPE_INVALID_HOST", "invalid host"},
    {"HPE_INVALID_PORT", "invalid port"},
    {"HPE_INVALID_PATH", "invalid path"},
    {"HPE_INVALID_QUERY_STRING", "invalid query string"},
    {"HPE_INVALID_FRAGMENT", "invalid fragment"},
    {"HPE_LF_EXPECTED", "LF character expected"},
    {"HPE_INVALID_HEADER_TOKEN", "invalid character in header"},
    {"HPE_INVALID_CONTENT_LENGTH", "invalid character in content-length header"},
    {"HPE_INVALID_CHUNK_SIZE", "invalid character in chunk size header"},
    {"HPE_INVALID_CONSTANT", "invalid constant string"},
    {"HPE_INVALID_INTERNAL_STATE", "encountered unexpected internal state"},
    {"HPE_STRICT", "strict mode assertion failed"},
    {"HPE_PAUSED", "parser is paused"},
    {"HPE_UNKNOWN", "an unknown error occurred"},
};

// The order matters: the head size limit in rtsp_http_parser_execute applies to states after
// s_start up to and including s_headers_lf. A new request-line or header state must go before
// s_headers_lf, and a body state after it.
enum State : unsigned char {
    s_start,
    s_method,
    s_url_start,
    s_url,
    s_proto,
    s_major,
    s_major_more,
    s_minor_start,
    s_minor,
    s_line_lf,
    s_header_start,
    s_header_name,
    s_value_start,
    s_value,
    s_value_lf,
    s_headers_lf,
    s_body,
    s_chunk_size_start,
    s_chunk_size,
    s_chunk_ext,
    s_chunk_size_lf,
    s_chunk_data,
    s_chunk_data_cr,
    s_chunk_data_lf,
    s_trailer_start,
    s_trailer,
    s_trailer_lf,
    s_trailer_end_lf,
    s_done,
};

// What the header being read means to the parser itself; chosen at the colon and used while its
// value is read. h_general values are only reported.
enum HeaderKind : unsigned char { h_general, h_content_length, h_transfer_encoding, h_connection, h_upgrade };

// Accepts visible ASCII except the separators. As blank and colon are refused, a header line that
// starts with either one fails, so a folded line or an empty name is an error.
bool isTokenChar(unsigned char c)
{
    if (c <= 0x20 || c >= 0x7f)
        return false;
    return !strchr("()<>@,;:\\\"/[]?={}", c);
}

bool isUrlChar(unsigned char c) { return c > 0x20 && c < 0x7f; }

int hexValue(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Lets a wrong method fail at its first impossible letter instead of at the blank after it. The
// length test comes first so that memcmp does not read past a shorter name.
bool methodPrefixKnown(const char *token, unsigned len)
{
    for (unsigned i = 0; i < kMethodCount; ++i)
        if (strlen(kMethods[i]) >= len && memcmp(kMethods[i], token, len) == 0)
            return true;
    return false;
}

// Needs equal length, because one name can begin another: GET is also the start of GET_PARAMETER.
// An empty token matches nothing and gives -1.
int methodIndex(const char *token, unsigned len)
{
    for (unsigned i = 0; i < kMethodCount; ++i)
        if (strlen(kMethods[i]) == len && memcmp(kMethods[i], token, len) == 0)
            return int(i);
    return -1;
}

} // namespace

// Also readies a used parser for the next message, since it clears the error, flags, counters and
// state.
void rtsp_http_parser_init(rtsp_http_parser *parser, rtsp_http_parser_type type)
{
    // The caller's pointer is carried over the memset, so it has to be set before this call or
    // assigned after it.
    void *data = parser->data;
    memset(parser, 0, sizeof *parser);
    parser->data = data;
    parser->type = type;
    parser->state = s_start;
    // -1 means that no Content-Length was seen, which differs from a declared length of 0.
    parser->content_length = -1;
}

const char *rtsp_http_method_name(unsigned index) { return index < kMethodCount ? kMethods[index] : "<unknown>"; }

const char *rtsp_http_errno_name(unsigned err)
{
    return err < sizeof kErrors / sizeof kErrors[0] ? kErrors[err].name : "HPE_UNKNOWN";
}

const char *rtsp_http_errno_description(unsigned err)
{
    return err < sizeof kErrors / sizeof kErrors[0] ? kErrors[err].description : "an unknown error occurred";
}

// With version 1.1 the connection stays open unless "Connection: close" was read; with 1.0 it
// stays open only after "Connection: keep-alive". The answer is meaningful once the headers are
// complete, as the flags are filled in while they are read.
int rtsp_http_should_keep_alive(const rtsp_http_parser *parser)
{
    if (parser->http_major > 0 && parser->http_minor > 0)
        return !(parser->flags & RTSP_HTTP_F_CLOSE);
    return (parser->flags & RTSP_HTTP_F_KEEPALIVE) != 0;
}

// Returns 0 when the buffer is used up and more is needed. When the message ends, it returns the
// number of bytes left behind it, which is also 0 if nothing follows. On an error it returns the
// offset reached in data, so callers must look at http_errno to tell these cases apart.
size_t rtsp_http_parser_execute(rtsp_http_parser *parser, const rtsp_http_parser_settings *settings,
                                const char *data, size_t len)
{
    if (parser->http_errno != HPE_OK)
        return 0;
    const char *p = data;
    const char *const end = data + len;
    const char *mark = nullptr; // start of the piece being read in this buffer

// Leaves rtsp_http_parser_execute at once. The stored error makes later calls return 0 without
// reading anything.
#define PC_FAIL(e)                                                                                         \
    do {                                                                                                   \
        parser->http_errno = (e);                                                                          \
        return size_t(p - data);                                                                           \
    } while (0)
// Reports the bytes from mark up to, but not including, p. Empty pieces are not reported, so a
// header without a value gets no on_header_value call. A missing callback just drops the piece,
// and mark is cleared either way so that the same bytes cannot be reported twice.
#define PC_PIECE(cb, err)                                                                                  \
    do {                                                                                                   \
        if (mark && settings->cb && p > mark && settings->cb(parser, mark, size_t(p - mark)) != 0)         \
            PC_FAIL(err);                                                                                  \
        mark = nullptr;                                                                                    \
    } while (0)

    // A piece that continues from the previous buffer starts again at its front.
    switch (parser->state) {
    case s_url:
    case s_header_name:
    case s_value:
    case s_body:
    case s_chunk_data:
        mark = data;
        break;
    default:
        break;
    }

    for (; p < end; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        // Only the head counts towards the limit: blank lines before the request and body bytes do
        // not. With a limit of 81920, the head's byte number 81921 fails.
        const bool inHead = parser->state <= s_headers_lf && parser->state != s_start;
        if (inHead && ++parser->nread > RTSP_HTTP_MAX_HEADER_SIZE)
            PC_FAIL(HPE_HEADER_OVERFLOW);

        switch (parser->state) {
        case s_start:
            // Line ends left over before a request are skipped without starting a message.
            if (c == '\r' || c == '\n')
                break;
            if (settings->on_message_begin && settings->on_message_begin(parser) != 0)
                PC_FAIL(HPE_CB_message_begin);
            parser->token_len = 0;
            // This byte was read while the state was still s_start, so the check above did not
            // count it.
            parser->nread = 1;
            parser->state = s_method;
            // fall through
        case s_method:
            // "PUR " passes the prefix test as the start of PURGE but fails here, because the
            // whole word must match. A request that starts with a blank arrives with an empty
            // token and fails too.
            if (c == ' ') {
                const int m = methodIndex(parser->token, parser->token_len);
                if (m < 0)
                    PC_FAIL(HPE_INVALID_METHOD);
                parser->method = static_cast<unsigned char>(m);
                parser->state = s_url_start;
                break;
            }
            // Keeps the write below inside token, whatever the length of the names in kMethods.
            if (parser->token_len >= sizeof parser->token - 1)
                PC_FAIL(HPE_INVALID_METHOD);
            parser->token[parser->token_len++] = char(c);
            if (!methodPrefixKnown(parser->token, parser->token_len))
                PC_FAIL(HPE_INVALID_METHOD);
            break;
        case s_url_start:
            if (c == ' ')
                break;
            if (!isUrlChar(c))
                PC_FAIL(HPE_INVALID_URL);
            mark = p;
            parser->state = s_url;
            break;
        case s_url:
            if (c == ' ') {
                PC_PIECE(on_url, HPE_CB_url);
                parser->state = s_proto;
                // index counts the characters of the protocol name in the next state and must
                // restart for it.
                parser->index = 0;
                break;
            }
            if (!isUrlChar(c))
                PC_FAIL(HPE_INVALID_URL);
            break;
        case s_proto:
            // Five characters are counted off, as in "RTSP/" or "HTTP/", before the first version
            // digit is expected. The count is kept in the parser because a buffer may end within
            // the name.
            if (parser->index == 0 && c != 'H' && c != 'R')
                PC_FAIL(HPE_INVALID_CONSTANT);
            if (++parser->index == 5)
                parser->state = s_major;
            break;
        case s_major:
            if (c < '1' || c > '9')
                PC_FAIL(HPE_INVALID_VERSION);
            parser->http_major = static_cast<unsigned short>(c - '0');
            parser->state = s_major_more;
            break;
        case s_major_more:
            if (c == '.') {
                parser->state = s_minor_start;
                break;
            }
            if (c < '0' || c > '9')
                PC_FAIL(HPE_INVALID_VERSION);
            parser->http_major = static_cast<unsigned short>(parser->http_major * 10 + (c - '0'));
            // Checked after each digit, so the value before a multiplication is at most 999 and
            // the result at most 9999, which fits the unsigned short. The minor number is handled
            // the same way.
            if (parser->http_major > 999)
                PC_FAIL(HPE_INVALID_VERSION);
            break;
        case s_minor_start:
            if (c < '0' || c > '9')
                PC_FAIL(HPE_INVALID_VERSION);
            parser->http_minor = static_cast<unsigned short>(c - '0');
            parser->state = s_minor;
            break;
        case s_minor:
            if (c == '\r') {
                parser->state = s_line_lf;
                break;
            }
            // A bare line feed ends the line as well; after a carriage return, however, the line
            // feed is required.
            if (c == '\n') {
                parser->state = s_header_start;
                break;
            }
            if (c < '0' || c > '9')
                PC_FAIL(HPE_INVALID_VERSION);
            parser->http_minor = static_cast<unsigned short>(parser->http_minor * 10 + (c - '0'));
            if (parser->http_minor > 999)
                PC_FAIL(HPE_INVALID_VERSION);
            break;
        case s_line_lf:
        case s_value_lf:
            if (c != '\n')
                PC_FAIL(HPE_LF_EXPECTED);
            parser->state = s_header_start;
            break;
        // Reached at the start of each line after the request line. An empty line ends the head,
        // and any other byte has to begin a header name.
        case s_header_start:
            if (c == '\r') {
                parser->state = s_headers_lf;
                break;
            }
            if (c == '\n')
                goto headers_done;
            if (!isTokenChar(c))
                PC_FAIL(HPE_INVALID_HEADER_TOKEN);
            // Falls through so that this first byte is also stored in token by the next state.
            mark = p;
            parser->token_len = 0;
            parser->state = s_header_name;
            // fall through
        case s_header_name:
            if (c == ':') {
                PC_PIECE(on_header_field, HPE_CB_header_field);
                // Ends the name for the comparisons below. A name that filled token is cut at its
                // last place, and the length test then sorts it as h_general, so a cut name is
                // never taken for a known one.
                parser->token[parser->token_len < sizeof parser->token ? parser->token_len
                                                                          : sizeof parser->token - 1] = 0;
                const char *n = parser->token;
                if (parser->token_len >= sizeof parser->token)
                    parser->header_state = h_general;
                else if (!strcasecmp(n, "content-length"))
                    parser->header_state = h_content_length;
                else if (!strcasecmp(n, "transfer-encoding"))
                    parser->header_state = h_transfer_encoding;
                else if (!strcasecmp(n, "connection") || !strcasecmp(n, "proxy-connection"))
                    parser->header_state = h_connection;
                else if (!strcasecmp(n, "upgrade"))
                    parser->header_state = h_upgrade;
                else
                    parser->header_state = h_general;
                if (parser->header_state == h_content_length) {
                    // content_length is still -1 when the first such header arrives.
                    if (parser->content_length >= 0)
                        PC_FAIL(HPE_INVALID_CONTENT_LENGTH); // a second length is ambiguous
                }
                // token is reused for the value. For a content length token_len serves as a flag
                // instead: 0 while digits may follow, 1 once a blank has ended the number.
                parser->token_len = 0;
                parser->state = s_value_start;
                break;
            }
            if (!isTokenChar(c))
                PC_FAIL(HPE_INVALID_HEADER_TOKEN);
            if (parser->token_len < sizeof parser->token)
                parser->token[parser->token_len] = char(c);
            // Counts on beyond the size of token, which is how the colon branch learns that the
            // name was too long. The count survives a buffer change, so a split name is still
            // recognised.
            ++parser->token_len;
            break;
        case s_value_start:
            if (c == ' ' || c == '\t')
                break;
            // Blanks before the value are left out of the reported piece. The fall through lets a
            // line end right here close an empty value.
            mark = p;
            parser->state = s_value;
            // fall through
        case s_value:
            if (c == '\r' || c == '\n') {
                PC_PIECE(on_header_value, HPE_CB_header_value);
                parser->token[parser->token_len < sizeof parser->token ? parser->token_len
                                                                          : sizeof parser->token - 1] = 0;
                // No digit was read, as with an empty value: the header is refused rather than
                // treated as absent.
                if (parser->header_state == h_content_length && parser->content_length < 0)
                    PC_FAIL(HPE_INVALID_CONTENT_LENGTH);
                // Matched without regard to case against the stored copy, not the caller's buffer,
                // so a value split between two buffers is compared whole.
                if (parser->header_state == h_transfer_encoding && !strcasecmp(parser->token, "chunked"))
                    parser->flags |= RTSP_HTTP_F_CHUNKED;
                if (parser->header_state == h_connection) {
                    if (!strcasecmp(parser->token, "keep-alive"))
                        parser->flags |= RTSP_HTTP_F_KEEPALIVE;
                    else if (!strcasecmp(parser->token, "close"))
                        parser->flags |= RTSP_HTTP_F_CLOSE;
                }
                if (parser->header_state == h_upgrade)
                    parser->flags |= RTSP_HTTP_F_UPGRADE;
                parser->state = c == '\r' ? s_value_lf : s_header_start;
                break;
            }
            if (c < 0x20 && c != '\t')
                PC_FAIL(HPE_INVALID_HEADER_TOKEN);
            // For "120" content_length goes from -1 to 1, 12 and 120. "12 3" fails at the 3,
            // because the blank set token_len to 1.
            if (parser->header_state == h_content_length) {
                if (c == ' ' || c == '\t') {
                    parser->token_len = 1; // trailing blanks end the number
                    break;
                }
                if (c < '0' || c > '9' || parser->token_len == 1)
                    PC_FAIL(HPE_INVALID_CONTENT_LENGTH);
                const int64_t prev = parser->content_length < 0 ? 0 : parser->content_length;
                parser->content_length = prev * 10 + (c - '0');
                // Testing after each digit keeps the previous value within the body limit, so the
                // multiplication by 10 cannot overflow the 64-bit field.
                if (parser->content_length > RTSP_HTTP_MAX_BODY_SIZE)
                    PC_FAIL(HPE_INVALID_CONTENT_LENGTH);
            } else if (parser->token_len < sizeof parser->token - 1) {
                parser->token[parser->token_len++] = char(c);
            }
            break;
        case s_headers_lf:
            if (c != '\n')
                PC_FAIL(HPE_LF_EXPECTED);
        // Also reached by goto from a bare line feed. In both cases p stands on the last byte of
        // the head.
        headers_done:
            // At this point method, version, flags and content_length are all known. A chunked
            // body reuses content_length afterwards, so a declared length has to be read in or
            // before this callback. Any nonzero result ends parsing with an error.
            if (settings->on_headers_complete && settings->on_headers_complete(parser) != 0)
                PC_FAIL(HPE_CB_headers_complete);
            // Chunked is tested first and so takes precedence over a Content-Length. With neither,
            // or with a length of 0, the message ends at the head.
            if (parser->flags & RTSP_HTTP_F_CHUNKED) {
                parser->state = s_chunk_size_start;
            } else if (parser->content_length > 0) {
                // For a plain body body_total counts down the bytes still to come; for a chunked
                // one it adds up the sizes accepted so far.
                parser->body_total = parser->content_length;
                parser->state = s_body;
                // The body starts behind this line feed. If the buffer ends here, the next call
                // sets mark to its own front.
                mark = p + 1 < end ? p + 1 : nullptr;
            } else {
                goto message_done;
            }
            break;
        case s_body: {
            // Take as much of the body as this buffer holds in one step.
            const size_t avail = size_t(end - p);
            const size_t take = avail < size_t(parser->body_total) ? avail : size_t(parser->body_total);
            if (!mark)
                mark = p;
            // Stops on the last byte taken, because the loop adds one more. With 100 bytes
            // expected and 40 at hand, p ends on the fortieth, body_total becomes 60, and the code
            // after the loop reports the 40.
            p += take - 1;
            parser->body_total -= int64_t(take);
            if (parser->body_total == 0) {
                // PC_PIECE leaves out the byte at p, so p steps past the last body byte for the
                // report and back again, as message_done expects it on that byte.
                ++p;
                PC_PIECE(on_body, HPE_CB_body);
                --p;
                goto message_done;
            }
            break;
        }
        // At least one digit is required. From here on content_length holds the current chunk's
        // size, and later its remaining bytes.
        case s_chunk_size_start:
            if (hexValue(c) < 0)
                PC_FAIL(HPE_INVALID_CHUNK_SIZE);
            parser->content_length = hexValue(c);
            parser->state = s_chunk_size;
            break;
        case s_chunk_size:
            if (c == '\r') {
                parser->state = s_chunk_size_lf;
                break;
            }
            if (c == ';' || c == ' ') {
                parser->state = s_chunk_ext;
                break;
            }
            if (hexValue(c) < 0)
                PC_FAIL(HPE_INVALID_CHUNK_SIZE);
            // Hexadecimal: "1a" gives 1, then 1 * 16 + 10 = 26. The limit is tested at each
            // further digit against this chunk plus those before it, which also rules out
            // overflow.
            parser->content_length = parser->content_length * 16 + hexValue(c);
            if (parser->content_length + parser->body_total > RTSP_HTTP_MAX_BODY_SIZE)
                PC_FAIL(HPE_INVALID_CHUNK_SIZE);
            break;
        // Chunk extensions are skipped up to the carriage return and not reported.
        case s_chunk_ext:
            if (c == '\r')
                parser->state = s_chunk_size_lf;
            break;
        case s_chunk_size_lf:
            if (c != '\n')
                PC_FAIL(HPE_LF_EXPECTED);
            // Repeated here because a size of a single digit has not been tested yet: when earlier
            // chunks already fill the limit, a chunk of size 1 is refused at this point.
            if (parser->content_length + parser->body_total > RTSP_HTTP_MAX_BODY_SIZE)
                PC_FAIL(HPE_INVALID_CHUNK_SIZE);
            // A size of 0 marks the last chunk; only trailer lines and an empty line may follow.
            if (parser->content_length == 0) {
                parser->state = s_trailer_start;
            } else {
                parser->body_total += parser->content_length;
                parser->state = s_chunk_data;
            }
            break;
        case s_chunk_data: {
            const size_t avail = size_t(end - p);
            const size_t take = avail < size_t(parser->content_length) ? avail : size_t(parser->content_length);
            if (!mark)
                mark = p;
            // Same stepping as in s_body, but counted in content_length. The piece is reported at
            // the end of the chunk or of the buffer, so one chunk can reach on_body in several
            // calls.
            p += take - 1;
            parser->content_length -= int64_t(take);
            if (parser->content_length == 0) {
                ++p;
                PC_PIECE(on_body, HPE_CB_body);
                --p;
                parser->state = s_chunk_data_cr;
            }
            break;
        }
        // The line end behind the data belongs to the chunk format and is kept out of the reported
        // body.
        case s_chunk_data_cr:
            if (c != '\r')
                PC_FAIL(HPE_INVALID_CHUNK_SIZE);
            parser->state = s_chunk_data_lf;
            break;
        case s_chunk_data_lf:
            if (c != '\n')
                PC_FAIL(HPE_LF_EXPECTED);
            parser->state = s_chunk_size_start;
            break;
        case s_trailer_start:
            if (c == '\r') {
                parser->state = s_trailer_end_lf;
                break;
            }
            if (c == '\n')
                goto message_done;
            // Trailer lines are read over without callbacks and do not change flags or lengths.
            parser->state = s_trailer;
            break;
        case s_trailer:
            // nread goes on from the head's count, so the head and the trailer lines share one
            // limit.
            if (++parser->nread > RTSP_HTTP_MAX_HEADER_SIZE)
                PC_FAIL(HPE_HEADER_OVERFLOW);
            if (c == '\r')
                parser->state = s_trailer_lf;
            break;
        case s_trailer_lf:
            if (c != '\n')
                PC_FAIL(HPE_LF_EXPECTED);
            parser->state = s_trailer_start;
            break;
        case s_trailer_end_lf:
            if (c != '\n')
                PC_FAIL(HPE_LF_EXPECTED);
        // Each way of ending a message meets here with p on its last byte, hence the p + 1 in the
        // result.
        message_done:
            // Set before the callback, so an rtsp_http_parser_init made from within it is not
            // overwritten.
            parser->state = s_done;
            if (settings->on_message_complete && settings->on_message_complete(parser) != 0)
                PC_FAIL(HPE_CB_message_complete);
            return size_t(end - (p + 1));
        // Nothing more is consumed after a finished message: the whole buffer is returned as left
        // over until the parser is set up again.
        case s_done:
            return size_t(end - p);
        default:
            PC_FAIL(HPE_INVALID_INTERNAL_STATE);
        }
    }

    // The buffer ended inside a piece: report what it held.
    switch (parser->state) {
    case s_url:
        PC_PIECE(on_url, HPE_CB_url);
        break;
    case s_header_name:
        PC_PIECE(on_header_field, HPE_CB_header_field);
        break;
    case s_value:
        PC_PIECE(on_header_value, HPE_CB_header_value);
        break;
    case s_body:
    case s_chunk_data:
        PC_PIECE(on_body, HPE_CB_body);
        break;
    default:
        break;
    }
    return 0;
#undef PC_PIECE
#undef PC_FAIL
}
