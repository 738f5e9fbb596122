#pragma once
// One parsed request, one reply text, and the SDP reader of ANNOUNCE bodies.

#include <cstddef>

struct rtsp_request;
struct rtsp_reply;
struct sdp_t;

rtsp_request *rtsp_request_create();
// Feeds bytes; returns the count of bytes after a completed request (0 when
// none or incomplete), or the error position once rtsp_request_failed().
size_t rtsp_request_feed(rtsp_request *request, const char *data, size_t length);
int rtsp_request_complete(const rtsp_request *request);
int rtsp_request_failed(const rtsp_request *request);
const char *rtsp_request_error_name(const rtsp_request *request);
const char *rtsp_request_error_text(const rtsp_request *request);
const char *rtsp_request_method(const rtsp_request *request);
const char *rtsp_request_url(const rtsp_request *request);
// First header whose name matches without regard to case; null when absent.
const char *rtsp_request_header(const rtsp_request *request, const char *name);
const char *rtsp_request_body(const rtsp_request *request, int *length);
void rtsp_request_free(rtsp_request *request);
// 0, or the status a request gets without being handled: 413 when its body
// is over the cap of its kind, 503 when the bodies in flight of every
// connection together would pass their budget. Known once the headers are in;
// the rest of such a body is read and dropped.
int rtsp_request_refused(const rtsp_request *request);
// The body length the request declared (or had reached when refused).
long long rtsp_request_refused_length(const rtsp_request *request);
// The cap of a body by method, URL and Content-Type: 4 KiB for /auth-setup,
// 4 MiB for pictures, 64 KiB for the rest (property lists, SDP, parameters).
size_t rtsp_request_body_cap(const char *method, const char *url, const char *content_type);
// The process-wide budget for request bodies in flight (default 64 MiB).
void rtsp_set_body_budget(size_t bytes);

rtsp_reply *rtsp_reply_create(const char *protocol, unsigned code, const char *text);
void rtsp_reply_add_header(rtsp_reply *reply, const char *name, const char *value);
void rtsp_reply_finish(rtsp_reply *reply, const char *data, int length);
void rtsp_reply_set_close(rtsp_reply *reply, int close);
int rtsp_reply_closes(const rtsp_reply *reply);
const char *rtsp_reply_bytes(const rtsp_reply *reply, int *length);
void rtsp_reply_free(rtsp_reply *reply);

sdp_t *sdp_parse(const char *text, int length);
const char *sdp_get_version(const sdp_t *sdp);
const char *sdp_get_origin(const sdp_t *sdp);
const char *sdp_get_session(const sdp_t *sdp);
const char *sdp_get_connection(const sdp_t *sdp);
const char *sdp_get_time(const sdp_t *sdp);
const char *sdp_get_media(const sdp_t *sdp);
const char *sdp_get_rtpmap(const sdp_t *sdp);
const char *sdp_get_fmtp(const sdp_t *sdp);
const char *sdp_get_rsaaeskey(const sdp_t *sdp);
const char *sdp_get_fpaeskey(const sdp_t *sdp);
const char *sdp_get_aesiv(const sdp_t *sdp);
const char *sdp_get_min_latency(const sdp_t *sdp);
void sdp_free(sdp_t *sdp);
