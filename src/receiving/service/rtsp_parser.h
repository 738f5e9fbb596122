#pragma once
// Incremental parser of RTSP/HTTP-style requests, fed any number of bytes at a
// time. Pieces (URL, header names and values, body) are reported through
// callbacks, also at the end of each buffer for a piece that continues.

#include <cstddef>
#include <cstdint>

// Request line plus headers may not exceed this many bytes.
#define RTSP_HTTP_MAX_HEADER_SIZE (80 * 1024)
// Largest body a request may carry (cover art is the largest legitimate one).
#define RTSP_HTTP_MAX_BODY_SIZE (4 * 1024 * 1024)

enum rtsp_http_errno {
    HPE_OK,
    HPE_CB_message_begin,
    HPE_CB_url,
    HPE_CB_header_field,
    HPE_CB_header_value,
    HPE_CB_headers_complete,
    HPE_CB_body,
    HPE_CB_message_complete,
    HPE_INVALID_EOF_STATE,
    HPE_HEADER_OVERFLOW,
    HPE_CLOSED_CONNECTION,
    HPE_INVALID_VERSION,
    HPE_INVALID_STATUS,
    HPE_INVALID_METHOD,
    HPE_INVALID_URL,
    HPE_INVALID_HOST,
    HPE_INVALID_PORT,
    HPE_INVALID_PATH,
    HPE_INVALID_QUERY_STRING,
    HPE_INVALID_FRAGMENT,
    HPE_LF_EXPECTED,
    HPE_INVALID_HEADER_TOKEN,
    HPE_INVALID_CONTENT_LENGTH,
    HPE_INVALID_CHUNK_SIZE,
    HPE_INVALID_CONSTANT,
    HPE_INVALID_INTERNAL_STATE,
    HPE_STRICT,
    HPE_PAUSED,
    HPE_UNKNOWN,
};

enum rtsp_http_parser_type { RTSP_HTTP_REQUEST, RTSP_HTTP_RESPONSE, RTSP_HTTP_BOTH };

enum {
    RTSP_HTTP_F_CHUNKED = 1,
    RTSP_HTTP_F_KEEPALIVE = 2,
    RTSP_HTTP_F_CLOSE = 4,
    RTSP_HTTP_F_UPGRADE = 8,
};

struct rtsp_http_parser;
typedef int (*rtsp_http_cb)(rtsp_http_parser *);
typedef int (*rtsp_http_data_cb)(rtsp_http_parser *, const char *at, size_t length);

struct rtsp_http_parser_settings {
    rtsp_http_cb on_message_begin;
    rtsp_http_data_cb on_url;
    rtsp_http_data_cb on_header_field;
    rtsp_http_data_cb on_header_value;
    rtsp_http_cb on_headers_complete;
    rtsp_http_data_cb on_body;
    rtsp_http_cb on_message_complete;
};

struct rtsp_http_parser {
    unsigned type : 2;
    unsigned flags : 6;
    unsigned char state;
    unsigned char header_state;
    unsigned index;
    uint32_t nread;
    int64_t content_length;
    unsigned short http_major;
    unsigned short http_minor;
    unsigned short status_code;
    unsigned char method;
    unsigned http_errno : 7;
    unsigned upgrade : 1;
    // Method letters and the name of the header being read, for recognition.
    char token[24];
    unsigned token_len;
    int64_t body_total;
    void *data;
};

void rtsp_http_parser_init(rtsp_http_parser *parser, rtsp_http_parser_type type);
size_t rtsp_http_parser_execute(rtsp_http_parser *parser, const rtsp_http_parser_settings *settings,
                                const char *data, size_t len);
const char *rtsp_http_method_name(unsigned index);
const char *rtsp_http_errno_name(unsigned err);
const char *rtsp_http_errno_description(unsigned err);
int rtsp_http_should_keep_alive(const rtsp_http_parser *parser);
