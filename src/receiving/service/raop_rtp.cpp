/*
 * Runs an audio session over three UDP sockets for control, timing and data. One thread polls
 * them, queues audio packets in a ring that puts them in order, and hands what comes out to
 * audio_process. The setters called from other threads make no callbacks: they park a request in
 * the struct under run_mutex, and the thread collects it through passEvents between polls. A
 * session goes through create, open, close and free, and may be opened again after a close. The
 * ring is used without a lock here, which works because raop_rtp_close joins the thread before it
 * touches the ring.
 */
#include "receiving/service/raop_rtp.h"

#include "receiving/service/raop_audio_buffer.h"
#include "receiving/service/refusal_log.h"
#include "receiving/service/socket_utils.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Marks that no flush is parked. It has to differ from the sequence numbers 0 to 65535 and from
// -1, which raop_rtp_close passes to the ring. A raop_rtp_flush_queue call with -42 would go
// unnoticed.
#define NO_FLUSH (-42)

// State shared by the session thread and its callers. The ring, the parked blobs and the two
// parked strings belong to this struct and are released in raop_rtp_free; the logger is borrowed.
struct raop_rtp {
    receiver_logger *logger = nullptr;
    raop_callback_table callbacks{};
    raop_audio_buffer *buffer = nullptr;
    int audio_type = 0;

    // Together with joined this gives three states: 0/1 is idle, 1/0 is running, and 0/0 is a
    // close waiting for the thread. raop_rtp_open accepts only the first, so a new session can't
    // start while the old thread still uses the sockets.
    int running = 0;
    int joined = 1;

    // From here to flush are the parked requests, guarded by run_mutex. Each slot holds one value,
    // so a second request made before the thread's next pass replaces the first.
    float volume = 0;
    int volume_changed = 0;
    unsigned char *metadata = nullptr;
    int metadata_len = 0;
    unsigned char *coverart = nullptr;
    int coverart_len = 0;
    long long coverart_since = 0;
    char *dacp_id = nullptr;
    char *active_remote = nullptr;
    unsigned progress_start = 0, progress_curr = 0, progress_end = 0;
    int progress_changed = 0;
    int flush = NO_FLUSH;

    std::thread thread;
    // Guards running, joined and the parked requests. It isn't recursive, so code holding it must
    // not call another raop_rtp function that locks.
    std::mutex run_mutex;

    unsigned short control_rport = 0, timing_rport = 0;
    int csock = -1, tsock = -1, dsock = -1;
    unsigned short control_lport = 0, timing_lport = 0, data_lport = 0;

    // Source of the latest accepted control datagram, used as the destination of resend requests.
    // Only the session thread touches it, so it needs no lock.
    sockaddr_storage control_saddr{};
    socklen_t control_saddr_len = 0;
    unsigned short control_seqnum = 0;

    bool peer_known = false;
    uint32_t peer_be = 0;    // the RTSP peer's IPv4 address
    char peer_text[32] = "0.0.0.0";
    // Atomic so that raop_rtp_last_activity can read it without run_mutex while the thread updates
    // it for each datagram.
    std::atomic<long long> last_activity{-1};
};

namespace {

// Whether a datagram came from the session's RTSP peer; others are dropped.
bool fromPeer(raop_rtp *rtp, const sockaddr_storage &from, const char *socketName)
{
    // Without a known IPv4 peer there is nothing to compare with, so every source passes.
    if (!rtp->peer_known)
        return true;
    int count = 0;
    const unsigned char *a = socket_address_bytes(reinterpret_cast<const sockaddr *>(&from), &count);
    uint32_t be = 0;
    if (a && count == 4)
        memcpy(&be, a, 4);
    // Both values are raw copies of the address bytes in network order, so equality needs no byte
    // swap. The port is not compared, which lets the peer send from whichever port it likes. A
    // source without a 4-byte address is refused.
    if (a && count == 4 && be == rtp->peer_be)
        return true;
    char text[16];
    socket_address_text(a, count, text, sizeof text);
    refusal_log(REFUSAL_SOURCE, "audio %s datagram refused from %s: the session's peer is %s", socketName, text,
                rtp->peer_text);
    return false;
}

void closeSockets(raop_rtp *rtp)
{
    // Resetting each descriptor to -1 makes a second call harmless; otherwise it could close a
    // number the process has since reused.
    for (int *fd : {&rtp->csock, &rtp->tsock, &rtp->dsock}) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
}

// Opens all three sockets or none. Each is tried only if the one before it opened, and a failure
// closes those already open. The local ports are stored only once all three exist.
int initSockets(raop_rtp *rtp)
{
    unsigned short cport = 0, tport = 0, dport = 0;
    rtp->csock = socket_open_bound(&cport, 0, 1);
    rtp->tsock = rtp->csock >= 0 ? socket_open_bound(&tport, 0, 1) : -1;
    rtp->dsock = rtp->tsock >= 0 ? socket_open_bound(&dport, 0, 1) : -1;
    if (rtp->csock < 0 || rtp->tsock < 0 || rtp->dsock < 0) {
        closeSockets(rtp);
        return -1;
    }
    rtp->control_lport = cport;
    rtp->timing_lport = tport;
    rtp->data_lport = dport;
    return 0;
}

// Applies what the RTSP thread parked; 1 when the thread must stop.
int passEvents(raop_rtp *rtp, void *session)
{
    float volume = 0;
    int volumeChanged, flush;
    unsigned char *metadata, *coverart;
    int metadataLen, coverartLen;
    char *dacpId = nullptr, *activeRemote = nullptr;
    {
        // Values and pointers are moved out under the lock and the callbacks run after it is
        // released. A slow callback therefore doesn't block the RTSP thread, and one that calls a
        // raop_rtp setter doesn't deadlock.
        std::lock_guard<std::mutex> lock(rtp->run_mutex);
        // Tested before anything is taken, so requests parked at the time of a stop stay in the
        // struct for the next session or for raop_rtp_free.
        if (!rtp->running)
            return 1;
        volume = rtp->volume;
        volumeChanged = rtp->volume_changed;
        rtp->volume_changed = 0;
        flush = rtp->flush;
        rtp->flush = NO_FLUSH;
        metadata = rtp->metadata;
        metadataLen = rtp->metadata_len;
        // Clearing the slot passes ownership to this function, which frees the blob below even
        // when no callback is set.
        rtp->metadata = nullptr;
        rtp->metadata_len = 0;
        coverart = rtp->coverart;
        coverartLen = rtp->coverart_len;
        rtp->coverart = nullptr;
        rtp->coverart_len = 0;
        // The two strings are delivered as a pair. If either is missing, for example after a
        // failed strdup, both stay where they are.
        if (rtp->dacp_id && rtp->active_remote) {
            dacpId = rtp->dacp_id;
            activeRemote = rtp->active_remote;
            rtp->dacp_id = nullptr;
            rtp->active_remote = nullptr;
        }
        rtp->progress_changed = 0;
    }
    const raop_callback_table &cb = rtp->callbacks;
    if (volumeChanged && cb.audio_set_volume)
        cb.audio_set_volume(cb.cls, session, volume);
    if (flush != NO_FLUSH) {
        // The ring is flushed before the callback is told, so by the time audio_flush runs the old
        // packets have been dealt with.
        raop_audio_buffer_flush(rtp->buffer, flush);
        if (cb.audio_flush)
            cb.audio_flush(cb.cls, session);
    }
    if (metadata) {
        if (cb.audio_set_metadata)
            cb.audio_set_metadata(cb.cls, session, metadata, metadataLen);
        free(metadata);
    }
    if (coverart) {
        if (cb.audio_set_coverart)
            cb.audio_set_coverart(cb.cls, session, coverart, coverartLen);
        free(coverart);
    }
    if (dacpId && activeRemote) {
        if (cb.audio_remote_control_id)
            cb.audio_remote_control_id(cb.cls, dacpId, activeRemote);
        free(dacpId);
        free(activeRemote);
    }
    return 0;
}

// Called by raop_audio_buffer_resends on the session thread, with the raop_rtp as opaque. It sends
// an 8-byte request with its numbers in big-endian order: seqnum 300 (0x012C) and count 2 become
// 01 2C 00 02 at the end. The request's own number comes from control_seqnum, which wraps from
// 65535 to 0.
void resendCallback(void *opaque, unsigned short seqnum, unsigned short count)
{
    raop_rtp *rtp = static_cast<raop_rtp *>(opaque);
    receiver_logger_log(rtp->logger, RECEIVER_LOG_DEBUG, "Got resend request %d %d", seqnum, count);
    const unsigned short ourseq = rtp->control_seqnum++;
    unsigned char packet[8] = {0x80, 0xD5, uint8_t(ourseq >> 8), uint8_t(ourseq), uint8_t(seqnum >> 8),
                               uint8_t(seqnum), uint8_t(count >> 8), uint8_t(count)};
    if (sendto(rtp->csock, packet, sizeof packet, 0, reinterpret_cast<sockaddr *>(&rtp->control_saddr),
               rtp->control_saddr_len) < 0)
        receiver_logger_log(rtp->logger, RECEIVER_LOG_WARNING, "Resend failed: %d", errno);
}

// Body of the session thread. It runs until passEvents reports a stop or poll fails, and brackets
// its work with audio_init and audio_destroy on this same thread.
void udpThread(raop_rtp *rtp)
{
    const raop_callback_table &cb = rtp->callbacks;
    // A null session is no error here: it is just handed back to the other callbacks, and the
    // service's onAudioInit does return null.
    void *session = cb.audio_init(cb.cls, 16, 2, 44100);
    // The datagram buffer of this thread alone (a thread_local array would be in every
    // thread of the process).
    std::vector<unsigned char> packetBuffer(RAOP_PACKET_LEN);
    unsigned char *const packet = packetBuffer.data();
    while (!passEvents(rtp, session)) {
        pollfd fds[3] = {{rtp->csock, POLLIN, 0}, {rtp->tsock, POLLIN, 0}, {rtp->dsock, POLLIN, 0}};
        // The 5 ms timeout is what makes an idle session notice parked requests and a stop, since
        // nothing else wakes the thread.
        const int ready = poll(fds, 3, 5);
        if (ready == 0)
            continue;
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // One socket is served per pass, control first. Datagrams waiting on the others are not
        // lost, because poll reports them again on the next pass.
        if (fds[0].revents & POLLIN) {
            sockaddr_storage from;
            socklen_t fromlen = sizeof from;
            const ssize_t n =
                recvfrom(rtp->csock, packet, packetBuffer.size(), 0, reinterpret_cast<sockaddr *>(&from), &fromlen);
            if (n >= 0 && !fromPeer(rtp, from, "control"))
                continue;
            if (n >= 0) {
                // Resend requests go back to where the peer's control packets come from.
                rtp->control_saddr = from;
                rtp->control_saddr_len = fromlen;
                rtp->last_activity = socket_clock_ms();
            }
            if (n >= 12) {
                // Drops the top bit of the second byte, so 0xD6 gives type 0x56.
                const int type = packet[1] & ~0x80;
                receiver_logger_log(rtp->logger, RECEIVER_LOG_DEBUG, "Got control packet of type 0x%02x", type);
                // Such a packet carries a whole audio packet after 4 bytes of its own, and 16 - 4
                // leaves the 12 bytes of a minimal RTP header. It is only queued here; the ring is
                // drained when the next data packet arrives.
                if (type == 0x56 && n >= 16)
                    raop_audio_buffer_queue(rtp->buffer, packet + 4, static_cast<unsigned short>(n - 4), 1);
            }
        } else if (fds[1].revents & POLLIN) {
            // The datagram is read and discarded. Left in the socket, it would make every poll
            // return at once.
            recv(rtp->tsock, packet, packetBuffer.size(), 0);
            receiver_logger_log(rtp->logger, RECEIVER_LOG_INFO, "Would have timing packet in queue");
        } else if (fds[2].revents & POLLIN) {
            sockaddr_storage from;
            socklen_t fromlen = sizeof from;
            const ssize_t n =
                recvfrom(rtp->dsock, packet, packetBuffer.size(), 0, reinterpret_cast<sockaddr *>(&from), &fromlen);
            receiver_logger_log(rtp->logger, RECEIVER_LOG_INFO, "recvfrom packetlen %d", int(n));
            if (n >= 0 && !fromPeer(rtp, from, "data"))
                continue;
            // Anything shorter than the 12-byte RTP header is ignored and doesn't count as
            // activity.
            if (n >= 12) {
                rtp->last_activity = socket_clock_ms();
                // The RTSP peer's address: a datagram's source can be forged.
                const char *remote = rtp->peer_text;
                if (!rtp->peer_known) {
                    // Outlives this block because remote points into it during the audio_process
                    // calls below.
                    static thread_local char source[16];
                    int count = 0;
                    const unsigned char *a = socket_address_bytes(reinterpret_cast<sockaddr *>(&from), &count);
                    socket_address_text(a, count, source, sizeof source);
                    remote = source;
                }
                raop_audio_buffer_queue(rtp->buffer, packet, static_cast<unsigned short>(n), 1);
                // A control port of 0 means there is nowhere to ask for missing packets, so the
                // ring is told not to count on resends.
                const int noResend = rtp->control_rport == 0;
                int len = 0;
                const void *audio;
                // One arrival can release several packets: if 11 and 12 were waiting for 10, its
                // arrival lets all three out, so the loop runs until the ring gives null.
                while ((audio = raop_audio_buffer_dequeue(rtp->buffer, &len, noResend)) != nullptr)
                    cb.audio_process(cb.cls, session, remote, audio, len, rtp->audio_type);
                if (!noResend)
                    raop_audio_buffer_resends(rtp->buffer, resendCallback, rtp);
            }
        }
    }
    receiver_logger_log(rtp->logger, RECEIVER_LOG_INFO, "Exiting UDP RAOP thread");
    cb.audio_destroy(cb.cls, session);
}

} // namespace

raop_rtp *raop_rtp_create(receiver_logger *logger, const raop_callback_table *callbacks, int audio_type)
{
    // These three are called without a check in udpThread, so a table lacking any of them is
    // refused. The others are optional and tested before use.
    if (!callbacks || !callbacks->audio_init || !callbacks->audio_process || !callbacks->audio_destroy)
        return nullptr;
    raop_audio_buffer *ring = raop_audio_buffer_init(audio_type);
    if (!ring)
        return nullptr;
    raop_rtp *rtp = new raop_rtp;
    rtp->logger = logger;
    // The table is copied, so the caller's may go away, but whatever cls points to must outlive
    // the session.
    rtp->callbacks = *callbacks;
    rtp->buffer = ring;
    rtp->audio_type = audio_type;
    return rtp;
}

void raop_rtp_open(raop_rtp *rtp, int use_udp, unsigned short control_rport, unsigned short timing_rport,
                   unsigned short *control_lport, unsigned short *timing_lport, unsigned short *data_lport,
                   const unsigned char *peer, int peerlen)
{
    if (!rtp || !use_udp) // the interleaved TCP mode is never asked for
        return;
    std::lock_guard<std::mutex> lock(rtp->run_mutex);
    // A second open on a live or closing session does nothing and leaves the port outputs
    // unwritten.
    if (rtp->running || !rtp->joined)
        return;
    rtp->control_rport = control_rport;
    rtp->timing_rport = timing_rport;
    rtp->peer_known = peer && peerlen == 4;
    if (rtp->peer_known) {
        memcpy(&rtp->peer_be, peer, 4);
        socket_address_text(peer, peerlen, rtp->peer_text, sizeof rtp->peer_text);
    }
    // On failure running stays 0 and the outputs are untouched, so the caller can tell through
    // raop_rtp_is_running and may try again.
    if (initSockets(rtp) < 0) {
        receiver_logger_log(rtp->logger, RECEIVER_LOG_INFO, "Initializing sockets failed");
        return;
    }
    if (control_lport)
        *control_lport = rtp->control_lport;
    if (timing_lport)
        *timing_lport = rtp->timing_lport;
    if (data_lport)
        *data_lport = rtp->data_lport;
    // Set before the thread starts, since its first passEvents would otherwise see 0 and end the
    // session. That call also waits for the lock held here.
    rtp->running = 1;
    rtp->joined = 0;
    rtp->last_activity = socket_clock_ms();
    rtp->thread = std::thread(udpThread, rtp);
}

int raop_rtp_is_running(raop_rtp *rtp)
{
    if (!rtp)
        return 0;
    std::lock_guard<std::mutex> lock(rtp->run_mutex);
    return rtp->running;
}

void raop_rtp_close(raop_rtp *rtp)
{
    if (!rtp)
        return;
    {
        std::lock_guard<std::mutex> lock(rtp->run_mutex);
        if (!rtp->running || rtp->joined)
            return;
        // The lock is released before the join: the thread needs it in passEvents to see the stop,
        // and holding it would deadlock.
        rtp->running = 0;
    }
    if (rtp->thread.joinable())
        rtp->thread.join();
    // Closed only after the join, because the thread polls these descriptors until it exits.
    closeSockets(rtp);
    raop_audio_buffer_flush(rtp->buffer, -1);
    std::lock_guard<std::mutex> lock(rtp->run_mutex);
    // Set last, so raop_rtp_open stays refused until the sockets and the ring are done with.
    rtp->joined = 1;
}

void raop_rtp_free(raop_rtp *rtp)
{
    if (!rtp)
        return;
    // Has to come first: the thread uses everything freed below, and destroying a std::thread that
    // is still joinable terminates the process.
    raop_rtp_close(rtp);
    raop_audio_buffer_destroy(rtp->buffer);
    free(rtp->metadata);
    free(rtp->coverart);
    free(rtp->dacp_id);
    free(rtp->active_remote);
    delete rtp;
}

void raop_rtp_volume(raop_rtp *rtp, float volume)
{
    if (!rtp)
        return;
    // Limits the level to -144 to 0, so 3 becomes 0 and -200 becomes -144.
    if (volume > 0.0f)
        volume = 0.0f;
    else if (volume < -144.0f)
        volume = -144.0f;
    std::lock_guard<std::mutex> lock(rtp->run_mutex);
    rtp->volume = volume;
    rtp->volume_changed = 1;
}

namespace {
void replaceBlob(raop_rtp *rtp, unsigned char **slot, int *slotLen, const char *data, int datalen)
{
    if (!rtp || !data || datalen < 1)
        return;
    // Copied before the lock is taken to keep the locked part short, and with malloc because
    // passEvents and raop_rtp_free release it with free. Empty input or a failed allocation keeps
    // the blob already parked.
    unsigned char *copy = static_cast<unsigned char *>(malloc(size_t(datalen)));
    if (!copy)
        return;
    memcpy(copy, data, size_t(datalen));
    std::lock_guard<std::mutex> lock(rtp->run_mutex);
    free(*slot);
    *slot = copy;
    *slotLen = datalen;
}
} // namespace

void raop_rtp_metadata(raop_rtp *rtp, const char *data, int datalen)
{
    if (rtp)
        replaceBlob(rtp, &rtp->metadata, &rtp->metadata_len, data, datalen);
}

void raop_rtp_coverart(raop_rtp *rtp, const char *data, int datalen)
{
    if (!rtp)
        return;
    replaceBlob(rtp, &rtp->coverart, &rtp->coverart_len, data, datalen);
    std::lock_guard<std::mutex> lock(rtp->run_mutex);
    // Starts the hold time that raop_rtp_expire_coverart measures.
    rtp->coverart_since = socket_clock_ms();
}

long long raop_rtp_last_activity(raop_rtp *rtp) { return rtp ? rtp->last_activity.load() : -1; }

void raop_rtp_expire_coverart(raop_rtp *rtp, int hold_ms)
{
    if (!rtp)
        return;
    unsigned char *dropped = nullptr;
    int droppedLen = 0;
    {
        std::lock_guard<std::mutex> lock(rtp->run_mutex);
        // Art of a running session is left for its thread to collect. With hold_ms 1000 and art
        // parked at 5000, it is kept at 5999 and dropped at 6000.
        if (!rtp->coverart || rtp->running || socket_clock_ms() - rtp->coverart_since < hold_ms)
            return;
        dropped = rtp->coverart;
        droppedLen = rtp->coverart_len;
        rtp->coverart = nullptr;
        rtp->coverart_len = 0;
    }
    free(dropped);
    refusal_log(REFUSAL_IDLE, "cover art of %d bytes dropped: its audio session did not start within %d ms",
                droppedLen, hold_ms);
}

void raop_rtp_progress(raop_rtp *rtp, unsigned start, unsigned curr, unsigned end)
{
    if (!rtp)
        return;
    std::lock_guard<std::mutex> lock(rtp->run_mutex);
    rtp->progress_start = start;
    rtp->progress_curr = curr;
    rtp->progress_end = end;
    rtp->progress_changed = 1;
}

void raop_rtp_dacp_id(raop_rtp *rtp, const char *dacp_id, const char *active_remote)
{
    if (!rtp || !dacp_id || !active_remote)
        return;
    // Both strings change under one lock, so the thread can't pair a new id with an old
    // active_remote.
    std::lock_guard<std::mutex> lock(rtp->run_mutex);
    free(rtp->dacp_id);
    free(rtp->active_remote);
    rtp->dacp_id = strdup(dacp_id);
    rtp->active_remote = strdup(active_remote);
}

void raop_rtp_flush_queue(raop_rtp *rtp, int next_seq)
{
    if (!rtp)
        return;
    std::lock_guard<std::mutex> lock(rtp->run_mutex);
    rtp->flush = next_seq;
}
