#include "receiver_sim/hostilehost.h"

#include "receiver_sim/plistvariant.h"
#include "receiver_sim/pushingsender.h"

#include <QElapsedTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace receiversim {

namespace {

QByteArray streamsPlist(int type)
{
    QVariantMap stream{{"type", quint64(type)}};
    if (type == 96)
        stream.insert("audioFormat", quint64(4096));
    return variantToBinaryPlist(QVariantMap{{"streams", QVariantList{stream}}});
}

QString describe(const PushReply &r)
{
    return r.ok ? QStringLiteral("status %1 %2").arg(r.status).arg(QString::fromLatin1(r.reason))
                : QStringLiteral("no reply");
}

// Waits for the PC to close the socket (reading and dropping what comes).
bool waitPeerClose(int fd, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0)
            continue;
        char buf[4096];
        const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
            return true;
    }
    return false;
}

} // namespace

QStringList HostileOptions::allAttacks()
{
    return {QStringLiteral("teardown119"), QStringLiteral("setup110"), QStringLiteral("setup96"),
            QStringLiteral("announce"), QStringLiteral("mirror"), QStringLiteral("flood"),
            QStringLiteral("never-read"), QStringLiteral("idle")};
}

HostileHost::HostileHost(const HostileOptions &options) : m_options(options) {}

QVector<HostileOutcome> HostileHost::run()
{
    QVector<HostileOutcome> out;
    for (const QString &name : m_options.attacks)
        for (int round = 0; round < qMax(1, m_options.rounds); ++round)
            out << attack(name, round);
    return out;
}

HostileOutcome HostileHost::attack(const QString &name, int round)
{
    HostileOutcome o;
    if (name == QLatin1String("mirror"))
        o = mirrorAttack();
    else if (name == QLatin1String("flood"))
        o = floodAttack();
    else if (name == QLatin1String("never-read"))
        o = neverReadAttack();
    else if (name == QLatin1String("idle"))
        o = idleAttack();
    else if (HostileOptions::allAttacks().contains(name))
        o = rtspAttack(name);
    else
        o.text = QStringLiteral("unknown attack");
    o.attack = name;
    o.round = round;
    return o;
}

HostileOutcome HostileHost::rtspAttack(const QString &name)
{
    HostileOutcome o;
    PushingSender s;
    s.setTarget(m_options.pc, m_options.rtspPort, m_options.mirrorPort);
    s.setSourceAddress(m_options.source);
    s.setTimeoutMs(m_options.timeoutMs);
    if (!s.openRtsp()) {
        o.text = QStringLiteral("no connection");
        return o;
    }
    PushReply r;
    if (name == QLatin1String("teardown119"))
        r = s.request("TEARDOWN", "rtsp://pc/stream", {}, streamsPlist(119));
    else if (name == QLatin1String("setup110"))
        r = s.request("SETUP", "rtsp://pc/stream", {}, streamsPlist(110));
    else if (name == QLatin1String("setup96"))
        r = s.request("SETUP", "rtsp://pc/stream", {}, streamsPlist(96));
    else // announce: an SDP with a key the PC would have to unwrap
        r = s.request("ANNOUNCE", "rtsp://pc/stream", {{"Content-Type", "application/sdp"}},
                      "v=0\r\nm=audio 0 RTP/AVP 96\r\na=rtpmap:96 AppleLossless\r\na=rsaaeskey:" +
                          QByteArray(256, 'k').toBase64() + "\r\na=aesiv:" + QByteArray(16, 'i').toBase64() + "\r\n");
    o.status = r.ok ? r.status : 0;
    o.closed = name == QLatin1String("teardown119") && s.waitClosed(m_options.timeoutMs);
    o.text = describe(r);
    return o;
}

int HostileHost::connectTo(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    if (!m_options.source.isNull()) {
        a.sin_addr.s_addr = htonl(m_options.source.toIPv4Address());
        if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
            ::close(fd);
            return -1;
        }
    }
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(m_options.pc.toIPv4Address());
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL, 0) | O_NONBLOCK);
    int rc = ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    if (rc != 0 && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        int err = -1;
        socklen_t len = sizeof err;
        if (poll(&p, 1, m_options.timeoutMs) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0)
            rc = err == 0 ? 0 : -1;
    }
    if (rc != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

HostileOutcome HostileHost::mirrorAttack()
{
    HostileOutcome o;
    const int fd = connectTo(m_options.mirrorPort);
    if (fd < 0) {
        o.text = QStringLiteral("no connection");
        return o;
    }
    const QByteArray packet = mirrorPacket(257, QByteArray(64, 'h'));
    const bool sent = ::send(fd, packet.constData(), size_t(packet.size()), MSG_NOSIGNAL) == packet.size();
    o.closed = waitPeerClose(fd, m_options.timeoutMs);
    ::close(fd);
    o.text = o.closed ? QStringLiteral("closed by the PC") : sent ? QStringLiteral("taken") : QStringLiteral("send failed");
    return o;
}

HostileOutcome HostileHost::floodAttack()
{
    HostileOutcome o;
    PushingSender s;
    s.setTarget(m_options.pc, m_options.rtspPort, m_options.mirrorPort);
    s.setSourceAddress(m_options.source);
    s.setTimeoutMs(m_options.timeoutMs);
    if (!s.openRtsp()) {
        o.text = QStringLiteral("no connection");
        return o;
    }
    const QByteArray challenge = QByteArray(16, 'c').toBase64();
    int signedCount = 0, refused = 0;
    for (int i = 0; i < 20; ++i) {
        const PushReply r = s.request("OPTIONS", "*", {{"Apple-Challenge", challenge}});
        if (!r.ok)
            break;
        if (r.status == 200 && !r.header("Apple-Response").isEmpty())
            ++signedCount;
        else
            ++refused;
        o.status = r.status;
    }
    o.text = QStringLiteral("%1 signed, %2 refused").arg(signedCount).arg(refused);
    return o;
}

HostileOutcome HostileHost::neverReadAttack()
{
    HostileOutcome o;
    const int fd = connectTo(m_options.rtspPort);
    if (fd < 0) {
        o.text = QStringLiteral("no connection");
        return o;
    }
    // Requests pipelined for at most two seconds, no reply ever read.
    const QByteArray request = "GET_PARAMETER rtsp://pc/stream RTSP/1.0\r\nCSeq: 1\r\n\r\n";
    QElapsedTimer t;
    t.start();
    qint64 taken = 0;
    while (t.elapsed() < 2000) {
        const ssize_t n = ::send(fd, request.constData(), size_t(request.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            taken += n;
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            break;
        pollfd p{fd, POLLOUT, 0};
        poll(&p, 1, 50);
    }
    ::close(fd);
    o.text = QStringLiteral("%1 bytes of requests taken").arg(taken);
    return o;
}

HostileOutcome HostileHost::idleAttack()
{
    HostileOutcome o;
    const int fd = connectTo(m_options.rtspPort);
    if (fd < 0) {
        o.text = QStringLiteral("no connection");
        return o;
    }
    o.closed = waitPeerClose(fd, m_options.timeoutMs);
    ::close(fd);
    o.text = o.closed ? QStringLiteral("closed by the PC") : QStringLiteral("held");
    return o;
}

} // namespace receiversim
