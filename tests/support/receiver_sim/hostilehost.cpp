#include "receiver_sim/hostilehost.h"

#include "receiver_sim/plistvariant.h"
#include "receiver_sim/pushingsender.h"

#include <QElapsedTimer>

#include <cerrno>
#include <cstring>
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

} // namespace

QStringList HostileOptions::allAttacks()
{
    return {QStringLiteral("teardown119"), QStringLiteral("setup110"), QStringLiteral("setup96"),
            QStringLiteral("announce"), QStringLiteral("mirror"), QStringLiteral("flood"),
            QStringLiteral("never-read"), QStringLiteral("idle"), QStringLiteral("connect-close")};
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
    if (!HostileOptions::allAttacks().contains(name)) {
        o.text = QStringLiteral("unknown attack");
    } else if (name == QLatin1String("connect-close")) {
        o = connectCloseAttack();
    } else if (name == QLatin1String("mirror") || name == QLatin1String("never-read") || name == QLatin1String("idle")) {
        // A plain socket on the port the attack aims at.
        const quint16 port = name == QLatin1String("mirror") ? m_options.mirrorPort : m_options.rtspPort;
        const int fd = connectTcp(m_options.pc, port, m_options.source, m_options.timeoutMs);
        if (fd < 0) {
            o.text = QStringLiteral("no connection");
        } else {
            o = name == QLatin1String("mirror") ? mirrorAttack(fd) : name == QLatin1String("idle") ? idleAttack(fd)
                                                                                                 : neverReadAttack(fd);
            ::close(fd);
        }
    } else {
        // An RTSP exchange as a sender would start it.
        PushingSender s;
        s.setTarget(m_options.pc, m_options.rtspPort, m_options.mirrorPort);
        s.setSourceAddress(m_options.source);
        s.setTimeoutMs(m_options.timeoutMs);
        if (!s.openRtsp())
            o.text = QStringLiteral("no connection");
        else
            o = name == QLatin1String("flood") ? floodAttack(s) : rtspAttack(name, s);
    }
    o.attack = name;
    o.round = round;
    return o;
}

HostileOutcome HostileHost::rtspAttack(const QString &name, PushingSender &s)
{
    HostileOutcome o;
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

HostileOutcome HostileHost::mirrorAttack(int fd)
{
    HostileOutcome o;
    const QByteArray packet = mirrorPacket(257, QByteArray(64, 'h'));
    const bool sent = ::send(fd, packet.constData(), size_t(packet.size()), MSG_NOSIGNAL) == packet.size();
    o.closed = waitPeerClosed(fd, m_options.timeoutMs);
    o.text = o.closed ? QStringLiteral("closed by the PC") : sent ? QStringLiteral("taken") : QStringLiteral("send failed");
    return o;
}

HostileOutcome HostileHost::floodAttack(PushingSender &s)
{
    HostileOutcome o;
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

HostileOutcome HostileHost::neverReadAttack(int fd)
{
    HostileOutcome o;
    // Requests pipelined (each one whole) for at most two seconds, no reply ever read.
    const QByteArray request = "GET_PARAMETER rtsp://pc/stream RTSP/1.0\r\nCSeq: 1\r\n\r\n";
    QElapsedTimer t;
    t.start();
    qint64 taken = 0;
    int error = 0;
    while (t.elapsed() < 2000) {
        const int at = int(taken % request.size());
        const ssize_t n = ::send(fd, request.constData() + at, size_t(request.size() - at), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            taken += n;
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            error = errno;
            break;
        }
        pollfd p{fd, POLLOUT, 0};
        poll(&p, 1, 50);
    }
    o.closed = error != 0;
    o.text = QStringLiteral("%1 bytes of requests taken").arg(taken);
    if (error)
        o.text += QStringLiteral(", then: %1").arg(QString::fromLocal8Bit(strerror(error)));
    return o;
}

// Connect and close, as fast as the PC accepts, for a bounded time.
HostileOutcome HostileHost::connectCloseAttack()
{
    HostileOutcome o;
    // The PC's backlog is short: a connection it does not take soon is given up.
    const int connectMs = qBound(100, m_options.timeoutMs, 500);
    const int floodMs = qBound(100, m_options.connectFloodMs, 120000);
    QElapsedTimer t;
    t.start();
    int connected = 0, failed = 0;
    while (t.elapsed() < floodMs) {
        const int fd = connectTcp(m_options.pc, m_options.mirrorPort, m_options.source, connectMs);
        if (fd < 0) {
            ++failed;
            continue;
        }
        ++connected;
        ::close(fd);
    }
    o.closed = connected > 0;
    o.text = QStringLiteral("%1 connections made and closed, %2 not taken").arg(connected).arg(failed);
    return o;
}

HostileOutcome HostileHost::idleAttack(int fd)
{
    HostileOutcome o;
    o.closed = waitPeerClosed(fd, m_options.timeoutMs);
    o.text = o.closed ? QStringLiteral("closed by the PC") : QStringLiteral("held");
    return o;
}

} // namespace receiversim
