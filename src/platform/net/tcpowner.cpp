/*
 * Finds which user holds a TCP socket on this machine by looking up its two endpoints in the
 * kernel's socket tables. tcpPeerOwnerUid reads both endpoints from a connected descriptor and
 * swaps them, since the wanted row is the peer's. tcpSocketOwnerUid writes them in the tables'
 * hexadecimal form, and lookIn compares them as text, so the spelling must match digit for digit.
 */
#include "platform/net/tcpowner.h"

#include <QFile>
#include <QStringList>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {
namespace {

// /proc/net/tcp writes an IPv4 address as one 32-bit word in host order (hex),
// tcp6 as four such words.
QString procAddress(const QHostAddress &address, bool v6)
{
    if (!v6) {
        const quint32 a = address.toIPv4Address();
        const quint32 le = ((a & 0xFF) << 24) | ((a & 0xFF00) << 8) | ((a >> 8) & 0xFF00) | (a >> 24);
        return QStringLiteral("%1").arg(le, 8, 16, QLatin1Char('0')).toUpper();
    }
    Q_IPV6ADDR b = address.toIPv6Address();
    QString text;
    // Bytes are reversed within each word, but the words keep their order: ::1 ends in 01000000.
    for (int w = 0; w < 4; ++w)
        for (int i = 3; i >= 0; --i)
            text += QStringLiteral("%1").arg(b[w * 4 + i], 2, 16, QLatin1Char('0')).toUpper();
    return text;
}

// Columns: sl local remote st tx:rx tr:when retrnsmt uid timeout inode ...
qint64 lookIn(const QString &path, const QString &local, const QString &remote)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray all = file.readAll();
    const QList<QByteArray> lines = all.split('\n');
    for (int i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> f = lines.at(i).simplified().split(' ');
        if (f.size() < 10)
            continue;
        // Each field is address and port in one, so both ends have to match completely.
        if (QString::fromLatin1(f.at(1)).toUpper() != local || QString::fromLatin1(f.at(2)).toUpper() != remote)
            continue;
        // An orphaned row (closed by its owner, kept for FIN_WAIT or TIME_WAIT)
        // has no inode; a later row with the same endpoints may still be live.
        if (f.at(9) == "0")
            continue;
        bool ok = false;
        const qint64 uid = f.at(7).toLongLong(&ok);
        return ok ? uid : -1;
    }
    return -1;
}

bool endpoint(const sockaddr_storage &ss, QHostAddress *address, quint16 *port)
{
    if (ss.ss_family == AF_INET) {
        // QHostAddress and the port are wanted in host order, while the socket structures hold
        // network order. The IPv6 address below is a plain byte array and needs no swap.
        const auto *in = reinterpret_cast<const sockaddr_in *>(&ss);
        *address = QHostAddress(ntohl(in->sin_addr.s_addr));
        *port = ntohs(in->sin_port);
        return true;
    }
    if (ss.ss_family == AF_INET6) {
        const auto *in6 = reinterpret_cast<const sockaddr_in6 *>(&ss);
        *address = QHostAddress(in6->sin6_addr.s6_addr);
        *port = ntohs(in6->sin6_port);
        return true;
    }
    return false;
}

} // namespace

qint64 tcpSocketOwnerUid(const QHostAddress &local, quint16 localPort, const QHostAddress &remote,
                         quint16 remotePort)
{
    bool okL = false, okR = false;
    // IPv6 addresses that merely wrap an IPv4 one convert too, so such a pair is looked up in the
    // IPv4 table first.
    const QHostAddress l4(local.toIPv4Address(&okL));
    const QHostAddress r4(remote.toIPv4Address(&okR));
    // The tables write ports as four hexadecimal digits: 8080 becomes :1F90.
    const QString lp = QStringLiteral(":%1").arg(localPort, 4, 16, QLatin1Char('0')).toUpper();
    const QString rp = QStringLiteral(":%1").arg(remotePort, 4, 16, QLatin1Char('0')).toUpper();
    if (okL && okR) {
        const qint64 uid = lookIn(QStringLiteral("/proc/net/tcp"), procAddress(l4, false) + lp,
                                  procAddress(r4, false) + rp);
        if (uid >= 0)
            return uid;
    }
    return lookIn(QStringLiteral("/proc/net/tcp6"), procAddress(local, true) + lp, procAddress(remote, true) + rp);
}

qint64 tcpPeerOwnerUid(qintptr descriptor, QHostAddress *peerAddress)
{
    sockaddr_storage mine {}, theirs {};
    socklen_t mineLength = sizeof mine, theirsLength = sizeof theirs;
    if (::getsockname(int(descriptor), reinterpret_cast<sockaddr *>(&mine), &mineLength) != 0
        || ::getpeername(int(descriptor), reinterpret_cast<sockaddr *>(&theirs), &theirsLength) != 0)
        return -1;
    QHostAddress local, peer;
    quint16 localPort = 0, peerPort = 0;
    if (!endpoint(mine, &local, &localPort) || !endpoint(theirs, &peer, &peerPort))
        return -1;
    // Set before the loopback test, so the caller learns the address of a remote peer even though
    // the result is -1.
    if (peerAddress)
        *peerAddress = peer;
    // A socket on another machine is not in this kernel's tables.
    if (!peer.isLoopback())
        return -1;
    // Seen from the peer's socket: its own end is local, ours is remote.
    return tcpSocketOwnerUid(peer, peerPort, local, localPort);
}

// This is the real user id, not the effective one, widened to the type the lookups return.
qint64 currentUid() { return static_cast<qint64>(::getuid()); }

} // namespace platform
