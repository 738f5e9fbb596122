#pragma once
// The receiver's pushing role: it plays the sender towards a PC's receiving
// service, as a receiver does for TV mirror and bring-your-own-meeting. It
// speaks the RTSP-style exchange on the PC's port 51040 (OPTIONS with
// Apple-Challenge checked against the public key, SETUP 110/96 with binary
// plists, ANNOUNCE with an OAEP-wrapped key, SET_PARAMETER, FLUSH, RECORD,
// GET_PARAMETER, TEARDOWN), pushes mirror packets to 51030 and RTP PCM to the
// audio port the SETUP reply names. Blocking calls on plain sockets; every
// public function may be called from any thread (one call at a time).

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QVariantMap>
#include <QVector>

#include <mutex>

namespace receiversim {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

struct PushReply {
    bool ok = false;   // a whole reply arrived
    QByteArray raw;    // its bytes exactly
    int status = 0;
    QByteArray reason;
    HeaderList headers; // in order
    QByteArray body;
    QByteArray header(const QByteArray &name) const; // case-insensitive; empty when absent
    bool hasHeader(const QByteArray &name) const;
    QVariantMap plist() const; // the body as a binary plist root dictionary
};

// H.264 from libx264 in Annex-B form: the codec configuration (SPS + PPS)
// and one access unit per frame, the first an IDR.
struct H264Clip {
    QByteArray config;
    QVector<QByteArray> frames;
    int width = 0;
    int height = 0;
};
H264Clip encodeH264Clip(int width, int height, int frames);

// 128-byte little-endian header (length at 0, type at 4) and the payload.
// A lengthOverride >= 0 writes that length instead of the payload's.
QByteArray mirrorPacket(quint16 type, const QByteArray &payload, qint64 lengthOverride = -1);
// 12-byte RTP header (0x80, payload type 0x60, BE seq, ts, SSRC) and payload.
QByteArray rtpPacket(quint16 seq, quint32 timestamp, const QByteArray &payload, quint32 ssrc = 0x1234abcd);
// Mono 22050 Hz s16le PCM whose first sample carries the sequence number, so
// a receiver of the payloads can tell which packet it got.
QByteArray pcmPayload(quint16 seq, int bytes = 1024);

// A TCP connection to host:port from the local address source (null: the
// system's choice) within timeoutMs, with receiveBuffer bytes of receive
// buffer (0: the system's); a blocking socket without Nagle's delay, or -1.
int connectTcp(const QHostAddress &host, quint16 port, const QHostAddress &source, int timeoutMs,
               int receiveBuffer = 0);
// Reads and drops what arrives until the peer closes (or resets) the
// connection; false when it is still open after timeoutMs.
bool waitPeerClosed(int fd, int timeoutMs);

class PushingSender {
public:
    PushingSender();
    ~PushingSender();
    PushingSender(const PushingSender &) = delete;
    PushingSender &operator=(const PushingSender &) = delete;

    void setTarget(const QHostAddress &pc, quint16 rtspPort = 51040, quint16 mirrorPort = 51030);
    void setPublicKeyPem(const QByteArray &pem);
    void setHardwareAddress(const QByteArray &hwaddr);
    void setTimeoutMs(int ms);
    // The local address every socket binds before it connects or sends (a
    // second host on loopback, e.g. 127.0.0.2); null: the system's choice.
    void setSourceAddress(const QHostAddress &address);

    // --- RTSP control connection
    bool openRtsp();
    void closeRtsp();
    bool sendRaw(const QByteArray &bytes, int pieceSize = 0, int pauseMs = 0);
    PushReply readReply(int timeoutMs = -1);
    bool waitClosed(int timeoutMs = -1);
    // A request with "CSeq" (the next number) first, then the given headers and
    // Content-Length when there is a body.
    QByteArray buildRequest(const QByteArray &method, const QByteArray &url, const HeaderList &headers,
                            const QByteArray &body = QByteArray());
    PushReply request(const QByteArray &method, const QByteArray &url, const HeaderList &headers = HeaderList(),
                      const QByteArray &body = QByteArray());
    int lastCSeq() const;

    // --- scripted steps
    // OPTIONS; with a challenge, *responseValid tells whether Apple-Response
    // verifies under the public key for challenge || PC address || hwaddr.
    PushReply options(bool withChallenge, bool *responseValid = nullptr);
    PushReply setupVideo(quint16 *dataPort = nullptr);
    PushReply announce(const QByteArray &fmtp = "96 mode=13 constantDuration=1024");
    PushReply setupAudio(quint32 audioFormat, quint16 *dataPort = nullptr, quint16 *controlPort = nullptr);
    PushReply setParameter(const QByteArray &contentType, const QByteArray &body);
    PushReply flush(const QByteArray &rtpInfo);
    PushReply record();
    PushReply getParameter();
    PushReply teardown(int streamType); // 0: no body

    // --- mirror data (connection index 0..n, opened on demand)
    bool openMirror(int index = 0);
    bool sendMirror(const QByteArray &bytes, int index = 0, int pieceSize = 0);
    void closeMirror(int index = 0);
    // The PC closed (or reset) mirror connection index within the timeout.
    bool mirrorClosedByPeer(int index = 0, int timeoutMs = -1);

    // --- RTP audio to the PC's data port (the last SETUP 96, unless given)
    bool sendRtp(const QByteArray &packet, quint16 port = 0);
    // Sends pcm packets in the given order of sequence numbers (repeats, gaps,
    // jumps and wrap as the list says).
    bool sendRtpScript(const QVector<quint16> &sequence, int pauseMs = 2, quint16 port = 0);

private:
    bool bindSourceLocked(int fd);
    bool sendAllLocked(int fd, const QByteArray &bytes, int pieceSize, int pauseMs);
    PushReply readReplyLocked(int timeoutMs);
    bool verifyResponseLocked(const QByteArray &challenge, const QByteArray &response);

    mutable std::mutex m_mutex;
    QHostAddress m_pc = QHostAddress(QHostAddress::LocalHost);
    QHostAddress m_source;
    quint16 m_rtspPort = 51040;
    quint16 m_mirrorPort = 51030;
    QByteArray m_publicPem;
    QByteArray m_hwaddr;
    int m_timeoutMs = 5000;
    int m_rtsp = -1;
    QByteArray m_inbox;
    int m_cseq = 0;
    QVector<int> m_mirror;
    int m_udp = -1;
    quint16 m_audioDataPort = 0;
};

} // namespace receiversim
