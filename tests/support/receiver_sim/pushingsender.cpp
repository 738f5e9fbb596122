/*
 * Plays the sending side of a mirroring and audio session: RTSP requests over one TCP connection,
 * mirror packets over further TCP connections and RTP over UDP. Requests are built, sent and
 * answered through request(), with received bytes gathered in m_inbox until takeReply can cut a
 * whole reply off. The mutex guards settings, sockets and inbox; helpers whose names end in Locked
 * expect it to be held, and it must not be taken twice by one thread. setTarget has to come before
 * connecting, openRtsp before requests, and setupAudio before sendRtp is used without a port.
 */
#include "receiver_sim/pushingsender.h"

#include "receiver_sim/plistvariant.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

extern "C" {
#include <x264.h>
}

#include <QElapsedTimer>
#include <QThread>
#include <QtEndian>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace receiversim {

// Returns the first match when a header is repeated. An absent header and an empty one both give
// an empty value, so hasHeader is needed to tell them apart.
QByteArray PushReply::header(const QByteArray &name) const
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return QByteArray();
}

bool PushReply::hasHeader(const QByteArray &name) const
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Gives an empty map both when the body is no binary property list and when its root is not a
// dictionary, so callers can look up keys without checking first.
QVariantMap PushReply::plist() const
{
    QVariant v;
    if (!binaryPlistToVariant(body, v))
        return QVariantMap();
    return v.toMap();
}

// Puts a 128-byte header before the payload: the length at offset 0 and the type at offset 4, both
// little-endian, the rest zero. A non-negative lengthOverride changes only the announced length:
// with a 5-byte payload and an override of 1000 the header says 1000, yet 5 bytes follow.
QByteArray mirrorPacket(quint16 type, const QByteArray &payload, qint64 lengthOverride)
{
    QByteArray out(128, '\0');
    const quint32 len = lengthOverride >= 0 ? quint32(lengthOverride) : quint32(payload.size());
    qToLittleEndian<quint32>(len, reinterpret_cast<uchar *>(out.data()));
    qToLittleEndian<quint16>(type, reinterpret_cast<uchar *>(out.data() + 4));
    out.append(payload);
    return out;
}

QByteArray rtpPacket(quint16 seq, quint32 timestamp, const QByteArray &payload, quint32 ssrc)
{
    QByteArray out(12, '\0');
    uchar *p = reinterpret_cast<uchar *>(out.data());
    // RTP version 2 without padding, extension or contributing sources; the next byte is payload
    // type 96 with the marker bit clear, matching the type that announce() declares.
    p[0] = 0x80;
    p[1] = 0x60;
    qToBigEndian<quint16>(seq, p + 2);
    qToBigEndian<quint32>(timestamp, p + 4);
    qToBigEndian<quint32>(ssrc, p + 8);
    out.append(payload);
    return out;
}

// Makes a payload that can be recognised on arrival: the first sample carries the sequence number,
// the others a fixed pattern by byte offset, so offset 2 holds 74 and offset 4 holds 148. With an
// odd size the last byte stays zero.
QByteArray pcmPayload(quint16 seq, int bytes)
{
    QByteArray out(bytes, '\0');
    for (int i = 0; i + 1 < bytes; i += 2) {
        const qint16 sample = i == 0 ? qint16(seq) : qint16((i * 37) & 0x3fff);
        qToLittleEndian<qint16>(sample, reinterpret_cast<uchar *>(out.data() + i));
    }
    return out;
}

// Encodes a moving test pattern into H.264. The stream headers go to clip.config and each encoded
// picture to its own entry in clip.frames. If the encoder can't be set up, the clip comes back
// with its dimensions but no data.
H264Clip encodeH264Clip(int width, int height, int frames)
{
    H264Clip clip;
    clip.width = width;
    clip.height = height;
    x264_param_t param;
    if (x264_param_default_preset(&param, "ultrafast", "zerolatency") < 0)
        return clip;
    param.i_width = width;
    param.i_height = height;
    param.i_csp = X264_CSP_I420;
    param.i_fps_num = 30;
    param.i_fps_den = 1;
    param.i_threads = 1;
    // Keeps the parameter sets out of the frames, so they are found only in clip.config and have
    // to reach a decoder from there.
    param.b_repeat_headers = 0;
    param.b_annexb = 1;
    param.i_keyint_max = 30;
    // Its warnings, not its statistics: the tool's console is the tool's.
    param.i_log_level = X264_LOG_WARNING;
    x264_param_apply_profile(&param, "baseline");
    x264_t *enc = x264_encoder_open(&param);
    if (!enc)
        return clip;
    x264_nal_t *nals = nullptr;
    int count = 0;
    // The NAL memory belongs to the encoder and is valid only until its next call, so the bytes
    // are copied at once, here and after each encode.
    if (x264_encoder_headers(enc, &nals, &count) > 0)
        for (int i = 0; i < count; ++i)
            clip.config.append(reinterpret_cast<const char *>(nals[i].p_payload), nals[i].i_payload);
    x264_picture_t pic, out;
    x264_picture_alloc(&pic, X264_CSP_I420, width, height);
    for (int f = 0; f < frames; ++f) {
        // A diagonal gradient that moves by 8 per frame, so that successive pictures differ: x
        // 250, y 0 in frame 1 gives 258, stored as 2.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                pic.img.plane[0][y * pic.img.i_stride[0] + x] = uint8_t((x + y + f * 8) & 0xff);
        // The chroma planes have half the width and height. They drift apart from neutral 128:
        // frame 3 gets 131 in plane 1 and 125 in plane 2.
        for (int p = 1; p < 3; ++p)
            for (int y = 0; y < height / 2; ++y)
                memset(pic.img.plane[p] + y * pic.img.i_stride[p], 128 + (p == 1 ? f : -f), size_t(width / 2));
        pic.i_pts = f;
        const int bytes = x264_encoder_encode(enc, &nals, &count, &pic, &out);
        QByteArray unit;
        for (int i = 0; bytes > 0 && i < count; ++i)
            unit.append(reinterpret_cast<const char *>(nals[i].p_payload), nals[i].i_payload);
        if (!unit.isEmpty())
            clip.frames.append(unit);
    }
    // Drains pictures the encoder may still hold; a null input picture asks for the next of them.
    while (x264_encoder_delayed_frames(enc) > 0) {
        const int bytes = x264_encoder_encode(enc, &nals, &count, nullptr, &out);
        if (bytes <= 0)
            break;
        QByteArray unit;
        for (int i = 0; i < count; ++i)
            unit.append(reinterpret_cast<const char *>(nals[i].p_payload), nals[i].i_payload);
        clip.frames.append(unit);
    }
    x264_picture_clean(&pic);
    x264_encoder_close(enc);
    return clip;
}

PushingSender::PushingSender() = default;

// Unopened or already closed sockets are marked by -1, and the check for it keeps a descriptor
// number from being closed twice.
PushingSender::~PushingSender()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_rtsp >= 0)
        ::close(m_rtsp);
    for (int fd : m_mirror)
        if (fd >= 0)
            ::close(fd);
    if (m_udp >= 0)
        ::close(m_udp);
}

void PushingSender::setTarget(const QHostAddress &pc, quint16 rtspPort, quint16 mirrorPort)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pc = pc;
    m_rtspPort = rtspPort;
    m_mirrorPort = mirrorPort;
}

void PushingSender::setPublicKeyPem(const QByteArray &pem)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_publicPem = pem;
}

void PushingSender::setHardwareAddress(const QByteArray &hwaddr)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hwaddr = hwaddr;
}

// Sets the limit for connecting and for request replies, and the default for waits that are given
// a negative time-out.
void PushingSender::setTimeoutMs(int ms)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_timeoutMs = ms;
}

void PushingSender::setSourceAddress(const QHostAddress &address)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_source = address;
}

// Binds fd to the chosen source address and leaves the port at 0, so the system picks one. Without
// a source address there is nothing to bind, and that counts as success.
bool PushingSender::bindSourceLocked(int fd)
{
    if (m_source.isNull())
        return true;
    sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(m_source.toIPv4Address());
    return ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
}

// Opens an IPv4 connection within timeoutMs and returns a blocking descriptor that the caller must
// close, or -1. On failure the descriptor is closed here.
int connectTcp(const QHostAddress &host, quint16 port, const QHostAddress &source, int timeoutMs, int receiveBuffer)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    // The buffer size has to be set before connecting, since the TCP window scale is settled
    // during the handshake.
    if (receiveBuffer > 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    if (!source.isNull()) {
        a.sin_addr.s_addr = htonl(source.toIPv4Address());
        if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
            ::close(fd);
            return -1;
        }
    }
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(host.toIPv4Address());
    // Non-blocking connect with the time-out, then blocking use.
    const int flags = fcntl(fd, F_GETFL, 0);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int rc = ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    if (rc != 0 && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        if (poll(&p, 1, timeoutMs) == 1) {
            // A failed connect also makes the socket writable, so SO_ERROR decides whether it
            // worked. When poll times out, rc keeps its -1 and the attempt is dropped.
            int err = 0;
            socklen_t len = sizeof err;
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
            rc = err == 0 ? 0 : -1;
        }
    }
    if (rc != 0) {
        ::close(fd);
        return -1;
    }
    fcntl(fd, F_SETFL, flags);
    const int on = 1;
    // Turns off Nagle's algorithm, so small pieces are not held back to be merged while earlier
    // data is unacknowledged.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

// Reads and discards whatever the peer still sends until the connection ends or time runs out. End
// of stream and hard errors such as a reset both count as closed. A time-out of 0 returns false
// without looking at the socket.
bool waitPeerClosed(int fd, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        const int left = timeoutMs - int(timer.elapsed());
        if (left <= 0)
            return false;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, left) <= 0)
            continue;
        char buf[4096];
        const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            return true;
    }
}

// Replaces any earlier connection and empties the inbox, so that leftovers of an old reply can't
// be taken for part of a new one. The CSeq count runs on across connections.
bool PushingSender::openRtsp()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_rtsp >= 0)
        ::close(m_rtsp);
    m_inbox.clear();
    m_rtsp = connectTcp(m_pc, m_rtspPort, m_source, m_timeoutMs);
    return m_rtsp >= 0;
}

void PushingSender::closeRtsp()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_rtsp >= 0)
        ::close(m_rtsp);
    m_rtsp = -1;
    m_inbox.clear();
}

// Sends everything, in pieces of at most pieceSize when that is positive: 10 bytes with pieceSize
// 4 go out as 4, 4 and 2, with the pause after the first two. The mutex stays held during the
// pauses, so other locking calls wait.
bool PushingSender::sendAllLocked(int fd, const QByteArray &bytes, int pieceSize, int pauseMs)
{
    if (fd < 0)
        return false;
    int sent = 0;
    while (sent < bytes.size()) {
        int n = bytes.size() - sent;
        if (pieceSize > 0 && n > pieceSize)
            n = pieceSize;
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
        // SIGPIPE would end the process by default.
        const ssize_t w = ::send(fd, bytes.constData() + sent, size_t(n), MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        sent += int(w);
        if (pauseMs > 0 && sent < bytes.size())
            QThread::msleep(ulong(pauseMs));
    }
    return true;
}

bool PushingSender::sendRaw(const QByteArray &bytes, int pieceSize, int pauseMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return sendAllLocked(m_rtsp, bytes, pieceSize, pauseMs);
}

namespace {
// One whole reply off the front of buf; false while incomplete.
bool takeReply(QByteArray &buf, PushReply &out)
{
    const int end = buf.indexOf("\r\n\r\n");
    if (end < 0)
        return false;
    const QList<QByteArray> lines = buf.left(end).split('\n');
    PushReply r;
    int contentLength = 0;
    for (int i = 0; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (line.endsWith('\r'))
            line.chop(1);
        if (i == 0) {
            const QList<QByteArray> parts = line.split(' ');
            if (parts.size() >= 2)
                r.status = parts[1].toInt();
            // Skips the version, the status and the two spaces: for "RTSP/1.0 200 OK" that is 8 +
            // 3 + 2 = 13, which leaves "OK" and keeps a reason of several words whole.
            r.reason = line.mid(parts.value(0).size() + parts.value(1).size() + 2);
            continue;
        }
        const int colon = line.indexOf(':');
        if (colon < 0)
            continue;
        const QByteArray name = line.left(colon);
        const QByteArray value = line.mid(colon + 1).trimmed();
        r.headers.append(qMakePair(name, value));
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
            contentLength = value.toInt();
    }
    // With the blank line found at 40 and a Content-Length of 10, the reply takes 54 bytes. Until
    // they are all there, buf and out stay unchanged and the caller reads on.
    const int total = end + 4 + contentLength;
    if (buf.size() < total)
        return false;
    r.body = buf.mid(end + 4, contentLength);
    r.raw = buf.left(total);
    r.ok = true;
    // Only this reply is removed; bytes of a following one stay in buf for the next call.
    buf.remove(0, total);
    out = r;
    return true;
}
} // namespace

// Looks in the inbox before touching the socket, so a reply that has already arrived is returned
// even after the connection closed. ok is set only by takeReply for a whole reply. A negative
// timeoutMs means m_timeoutMs.
PushReply PushingSender::readReplyLocked(int timeoutMs)
{
    PushReply reply;
    if (timeoutMs < 0)
        timeoutMs = m_timeoutMs;
    QElapsedTimer timer;
    timer.start();
    while (!takeReply(m_inbox, reply)) {
        if (m_rtsp < 0)
            return reply;
        const int left = timeoutMs - int(timer.elapsed());
        if (left <= 0)
            return reply;
        pollfd p{m_rtsp, POLLIN, 0};
        if (poll(&p, 1, left) <= 0)
            continue;
        char buf[4096];
        const ssize_t n = ::recv(m_rtsp, buf, sizeof buf, 0);
        if (n <= 0) {
            ::close(m_rtsp);
            // Marks the connection as gone, so later sends and reads return at once.
            m_rtsp = -1;
            return reply;
        }
        m_inbox.append(buf, int(n));
    }
    return reply;
}

PushReply PushingSender::readReply(int timeoutMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return readReplyLocked(timeoutMs);
}

// Waits for the peer to end the RTSP connection, and returns true at once when none is open. Bytes
// that arrive meanwhile go to the inbox, where readReply can still find them.
bool PushingSender::waitClosed(int timeoutMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (timeoutMs < 0)
        timeoutMs = m_timeoutMs;
    QElapsedTimer timer;
    timer.start();
    while (m_rtsp >= 0) {
        const int left = timeoutMs - int(timer.elapsed());
        if (left <= 0)
            return false;
        pollfd p{m_rtsp, POLLIN, 0};
        if (poll(&p, 1, left) <= 0)
            continue;
        char buf[4096];
        const ssize_t n = ::recv(m_rtsp, buf, sizeof buf, 0);
        if (n <= 0) {
            ::close(m_rtsp);
            m_rtsp = -1;
            return true;
        }
        m_inbox.append(buf, int(n));
    }
    return true;
}

// Uses up the next CSeq even if the bytes are never sent, and adds Content-Length only for a body
// that isn't empty. It takes the mutex itself, so it can't be called with the mutex held.
QByteArray PushingSender::buildRequest(const QByteArray &method, const QByteArray &url, const HeaderList &headers,
                                       const QByteArray &body)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QByteArray out = method + ' ' + url + " RTSP/1.0\r\n";
    out += "CSeq: " + QByteArray::number(++m_cseq) + "\r\n";
    for (const auto &h : headers)
        out += h.first + ": " + h.second + "\r\n";
    if (!body.isEmpty())
        out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    out += "\r\n";
    out += body;
    return out;
}

int PushingSender::lastCSeq() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_cseq;
}

// Takes the next reply in line as the answer without comparing CSeq, so replies to earlier sendRaw
// calls should be read first.
PushReply PushingSender::request(const QByteArray &method, const QByteArray &url, const HeaderList &headers,
                                 const QByteArray &body)
{
    const QByteArray bytes = buildRequest(method, url, headers, body);
    // Locked only now, because buildRequest takes the same mutex.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!sendAllLocked(m_rtsp, bytes, 0, 0))
        return PushReply();
    return readReplyLocked(m_timeoutMs);
}

namespace {
EVP_PKEY *readPublicKey(const QByteArray &pem)
{
    BIO *bio = BIO_new_mem_buf(pem.constData(), pem.size());
    if (!bio)
        return nullptr;
    EVP_PKEY *key = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    return key;
}
} // namespace

// Rebuilds the bytes the PC should have signed and compares them with what the public key recovers
// from the signature. It needs the RTSP connection still open, as the address comes from there.
bool PushingSender::verifyResponseLocked(const QByteArray &challenge, const QByteArray &response)
{
    if (m_publicPem.isEmpty() || m_rtsp < 0)
        return false;
    // The PC's address as this connection sees it.
    sockaddr_in peer;
    socklen_t len = sizeof peer;
    if (getpeername(m_rtsp, reinterpret_cast<sockaddr *>(&peer), &len) != 0)
        return false;
    // The order is challenge, the PC's IPv4 address in network order, then the hardware address,
    // filled with zeros to 32 bytes. A 16-byte challenge and a 6-byte hardware address make 16 + 4
    // + 6 = 26, so 6 zeros follow.
    QByteArray expected = challenge;
    expected.append(reinterpret_cast<const char *>(&peer.sin_addr.s_addr), 4);
    expected.append(m_hwaddr);
    if (expected.size() < 32)
        expected.append(QByteArray(32 - expected.size(), '\0'));

    const QByteArray signature = QByteArray::fromBase64(response);
    EVP_PKEY *key = readPublicKey(m_publicPem);
    if (!key)
        return false;
    unsigned char recovered[1024];
    size_t recoveredLen = sizeof recovered;
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(key, nullptr);
    // Recovering with PKCS #1 padding returns the signed bytes themselves instead of checking them
    // against a digest, hence the plain comparison at the end.
    const bool ok = ctx && EVP_PKEY_verify_recover_init(ctx) > 0 &&
                    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) > 0 &&
                    EVP_PKEY_verify_recover(ctx, recovered, &recoveredLen,
                                            reinterpret_cast<const unsigned char *>(signature.constData()),
                                            size_t(signature.size())) > 0;
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(key);
    return ok && QByteArray(reinterpret_cast<const char *>(recovered), int(recoveredLen)) == expected;
}

PushReply PushingSender::options(bool withChallenge, bool *responseValid)
{
    HeaderList headers;
    QByteArray challenge;
    if (withChallenge) {
        challenge.resize(16);
        RAND_bytes(reinterpret_cast<unsigned char *>(challenge.data()), 16);
        headers.append(qMakePair(QByteArray("Apple-Challenge"), challenge.toBase64(QByteArray::OmitTrailingEquals)));
    }
    const PushReply reply = request("OPTIONS", "*", headers);
    // request() has released the mutex by now, so it can be taken again for the check. Without a
    // challenge the result is false.
    if (responseValid) {
        std::lock_guard<std::mutex> lock(m_mutex);
        *responseValid = withChallenge && reply.ok && verifyResponseLocked(challenge, reply.header("Apple-Response"));
    }
    return reply;
}

PushReply PushingSender::setupVideo(quint16 *dataPort)
{
    QVariantMap stream;
    stream.insert(QStringLiteral("type"), quint64(110));
    stream.insert(QStringLiteral("dataPort"), quint64(7100));
    stream.insert(QStringLiteral("machine_name"), QStringLiteral("Simulated receiver"));
    QVariantMap root;
    root.insert(QStringLiteral("streams"), QVariantList{stream});
    const PushReply reply = request("SETUP", "rtsp://pc/stream", {{"Content-Type", "application/x-apple-binary-plist"}},
                                    variantToBinaryPlist(root));
    if (dataPort) {
        // Missing entries turn into empty values at each step, so a failed or unreadable reply
        // gives port 0.
        const QVariantList streams = reply.plist().value(QStringLiteral("streams")).toList();
        *dataPort = quint16(streams.value(0).toMap().value(QStringLiteral("dataPort")).toUInt());
    }
    return reply;
}

PushReply PushingSender::announce(const QByteArray &fmtp)
{
    QByteArray wrapped;
    {
        // The inner block ends the lock before request(), which takes the mutex itself.
        std::lock_guard<std::mutex> lock(m_mutex);
        unsigned char aes[16];
        RAND_bytes(aes, sizeof aes);
        EVP_PKEY *key = readPublicKey(m_publicPem);
        if (key) {
            unsigned char out[1024];
            size_t outLen = sizeof out;
            EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(key, nullptr);
            if (ctx && EVP_PKEY_encrypt_init(ctx) > 0 && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING) > 0 &&
                EVP_PKEY_CTX_set_rsa_oaep_md(ctx, EVP_sha1()) > 0 &&
                EVP_PKEY_encrypt(ctx, out, &outLen, aes, sizeof aes) > 0)
                wrapped = QByteArray(reinterpret_cast<const char *>(out), int(outLen));
            EVP_PKEY_CTX_free(ctx);
            EVP_PKEY_free(key);
        }
    }
    QByteArray iv(16, '\0');
    RAND_bytes(reinterpret_cast<unsigned char *>(iv.data()), 16);
    QByteArray sdp = "v=0\r\no=AirTunes 1 0 IN IP4 10.0.0.2\r\ns=AirTunes\r\nc=IN IP4 10.0.0.2\r\nt=0 0\r\n"
                     "m=audio 0 RTP/AVP 96\r\na=rtpmap:96 L16/22050/1\r\na=fmtp:" +
                     fmtp + "\r\n";
    // Without a usable public key wrapped stays empty, and the announcement goes out with no key
    // line.
    if (!wrapped.isEmpty())
        sdp += "a=rsaaeskey:" + wrapped.toBase64(QByteArray::OmitTrailingEquals) + "\r\n";
    sdp += "a=aesiv:" + iv.toBase64(QByteArray::OmitTrailingEquals) + "\r\n";
    return request("ANNOUNCE", "rtsp://pc/audio", {{"Content-Type", "application/sdp"}}, sdp);
}

PushReply PushingSender::setupAudio(quint32 audioFormat, quint16 *dataPort, quint16 *controlPort)
{
    QVariantMap stream;
    stream.insert(QStringLiteral("type"), quint64(96));
    stream.insert(QStringLiteral("dataPort"), quint64(7200));
    stream.insert(QStringLiteral("controlPort"), quint64(7201));
    stream.insert(QStringLiteral("audioFormat"), quint64(audioFormat));
    QVariantMap root;
    root.insert(QStringLiteral("streams"), QVariantList{stream});
    const PushReply reply = request("SETUP", "rtsp://pc/audio", {{"Content-Type", "application/x-apple-binary-plist"}},
                                    variantToBinaryPlist(root));
    const QVariantMap s = reply.plist().value(QStringLiteral("streams")).toList().value(0).toMap();
    const quint16 d = quint16(s.value(QStringLiteral("dataPort")).toUInt());
    if (dataPort)
        *dataPort = d;
    if (controlPort)
        *controlPort = quint16(s.value(QStringLiteral("controlPort")).toUInt());
    std::lock_guard<std::mutex> lock(m_mutex);
    // Remembered as the default port for sendRtp. A reply without a port leaves the earlier one in
    // place.
    if (d)
        m_audioDataPort = d;
    return reply;
}

PushReply PushingSender::setParameter(const QByteArray &contentType, const QByteArray &body)
{
    return request("SET_PARAMETER", "rtsp://pc/audio", {{"Content-Type", contentType}}, body);
}

PushReply PushingSender::flush(const QByteArray &rtpInfo) { return request("FLUSH", "rtsp://pc/audio", {{"RTP-Info", rtpInfo}}); }

PushReply PushingSender::record() { return request("RECORD", "rtsp://pc/audio"); }

PushReply PushingSender::getParameter()
{
    return request("GET_PARAMETER", "rtsp://pc/audio", {{"Content-Type", "text/parameters"}}, "volume\r\n");
}

PushReply PushingSender::teardown(int streamType)
{
    QByteArray body;
    // A positive type names the one stream to end; otherwise the body stays empty, and
    // buildRequest then leaves out Content-Length.
    if (streamType > 0) {
        QVariantMap stream;
        stream.insert(QStringLiteral("type"), quint64(streamType));
        QVariantMap root;
        root.insert(QStringLiteral("streams"), QVariantList{stream});
        body = variantToBinaryPlist(root);
    }
    return request("TEARDOWN", "rtsp://pc/stream", {{"Content-Type", "application/x-apple-binary-plist"}}, body);
}

bool PushingSender::openMirror(int index)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (index < 0)
        return false;
    // Fills the slots up to index with -1: opening index 2 first leaves 0 and 1 present but
    // unconnected.
    while (m_mirror.size() <= index)
        m_mirror.append(-1);
    if (m_mirror[index] >= 0)
        ::close(m_mirror[index]);
    m_mirror[index] = connectTcp(m_pc, m_mirrorPort, m_source, m_timeoutMs);
    return m_mirror[index] >= 0;
}

bool PushingSender::sendMirror(const QByteArray &bytes, int index, int pieceSize)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (index < 0 || index >= m_mirror.size())
        return false;
    // Pieces are sent 1 ms apart, which makes it likelier that the receiver sees them in separate
    // reads.
    return sendAllLocked(m_mirror[index], bytes, pieceSize, pieceSize > 0 ? 1 : 0);
}

void PushingSender::closeMirror(int index)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (index < 0 || index >= m_mirror.size() || m_mirror[index] < 0)
        return;
    ::close(m_mirror[index]);
    // The slot stays in the list, so the indexes of the other connections don't shift.
    m_mirror[index] = -1;
}

// False also covers a slot that was never opened or that was closed on this side. The mutex is
// held for the whole wait, and the descriptor stays open afterwards.
bool PushingSender::mirrorClosedByPeer(int index, int timeoutMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (index < 0 || index >= m_mirror.size() || m_mirror[index] < 0)
        return false;
    return waitPeerClosed(m_mirror[index], timeoutMs < 0 ? m_timeoutMs : timeoutMs);
}

bool PushingSender::sendRtp(const QByteArray &packet, quint16 port)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!port)
        port = m_audioDataPort;
    if (!port)
        return false;
    // The socket is made on first use and then kept, so packets share one source port; a source
    // address set later does not affect it.
    if (m_udp < 0) {
        m_udp = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (m_udp >= 0 && !bindSourceLocked(m_udp)) {
            ::close(m_udp);
            m_udp = -1;
        }
    }
    if (m_udp < 0)
        return false;
    sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(m_pc.toIPv4Address());
    // True means the system accepted the whole datagram, not that it arrived.
    return ::sendto(m_udp, packet.constData(), size_t(packet.size()), 0, reinterpret_cast<sockaddr *>(&a), sizeof a) ==
           packet.size();
}

// Sends one packet per listed number, in the given order, so gaps, repeats and reordering can be
// scripted. The timestamp follows from the number, 3 giving 1536, so a repeated number gives an
// identical packet. It stops at the first failed send, and the mutex is free during the pauses.
bool PushingSender::sendRtpScript(const QVector<quint16> &sequence, int pauseMs, quint16 port)
{
    for (quint16 seq : sequence) {
        if (!sendRtp(rtpPacket(seq, quint32(seq) * 512u, pcmPayload(seq)), port))
            return false;
        if (pauseMs > 0)
            QThread::msleep(ulong(pauseMs));
    }
    return true;
}

} // namespace receiversim
