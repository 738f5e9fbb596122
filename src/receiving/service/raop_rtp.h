#pragma once
// One audio session: UDP data, control and timing sockets, a thread that
// orders RTP packets in the jitter ring and delivers them to audio_process,
// and the requests the RTSP thread parks for it.

#include "receiving/service/raop_callbacks.h"
#include "receiving/service/receiver_logger.h"

struct raop_rtp;

raop_rtp *raop_rtp_create(receiver_logger *logger, const raop_callback_table *callbacks, int audio_type);
// peer: the RTSP peer's address (4 bytes); datagrams from any other source
// are dropped, and it is the address handed to audio_process.
void raop_rtp_open(raop_rtp *rtp, int use_udp, unsigned short control_rport, unsigned short timing_rport,
                   unsigned short *control_lport, unsigned short *timing_lport, unsigned short *data_lport,
                   const unsigned char *peer, int peerlen);
// Steady-clock ms of the session's last datagram from its peer (or its
// start); -1 before it runs.
long long raop_rtp_last_activity(raop_rtp *rtp);
// Drops cover art parked longer than hold_ms for a session that never started.
void raop_rtp_expire_coverart(raop_rtp *rtp, int hold_ms);
void raop_rtp_close(raop_rtp *rtp);
void raop_rtp_free(raop_rtp *rtp);
int raop_rtp_is_running(raop_rtp *rtp);
void raop_rtp_volume(raop_rtp *rtp, float volume);
void raop_rtp_metadata(raop_rtp *rtp, const char *data, int datalen);
void raop_rtp_coverart(raop_rtp *rtp, const char *data, int datalen);
void raop_rtp_progress(raop_rtp *rtp, unsigned start, unsigned curr, unsigned end);
void raop_rtp_dacp_id(raop_rtp *rtp, const char *dacp_id, const char *active_remote);
void raop_rtp_flush_queue(raop_rtp *rtp, int next_seq);
