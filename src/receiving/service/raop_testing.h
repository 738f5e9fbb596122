#pragma once
// The request dispatcher of the RTSP receiver without its sockets, for tests
// and the fuzz target: a connection record made from addresses, every request
// answered as on the wire, and a dry-run mode in which SETUP of an audio
// stream only counts what it would open (no sockets, no thread).

struct raop;
struct rtsp_request;
struct rtsp_reply;

// A connection from remote to local (IPv4, 4 bytes each); destroy it with
// raop_test_conn_destroy.
void *raop_test_conn_create(raop *raop, const unsigned char local[4], const unsigned char remote[4]);
void raop_test_conn_destroy(void *conn);
// The dispatcher itself; *reply is null when the request gets none.
void raop_dispatch_request(void *conn, rtsp_request *request, rtsp_reply **reply);
// What the connection server asks about the connection's session (see httpd.h).
long long raop_test_conn_activity(void *conn);
void raop_test_set_dry_run(raop *raop, int on);
// The audio sessions a dry run would have opened.
int raop_test_dry_opened(raop *raop);
