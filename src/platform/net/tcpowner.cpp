#include "platform/net/tcpowner.h"

#include <QFile>
#include <QStringList>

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
    for (int w = 0; w < 4; ++w)
        for (int i = 3; i >= 0; --i)
            text += QStringLiteral("%1").arg(b[w * 4 + i], 2, 16, QLatin1Char('0')).toUpper();
    return text;
}

qint64 lookIn(const QString &path, const QString &local, const QString &remote)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray all = file.readAll();
    const QList<QByteArray> lines = all.split('\n');
    for (int i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> f = lines.at(i).simplified().split(' ');
        if (f.size() < 8)
            continue;
        if (QString::fromLatin1(f.at(1)).toUpper() == local && QString::fromLatin1(f.at(2)).toUpper() == remote) {
            bool ok = false;
            const qint64 uid = f.at(7).toLongLong(&ok);
            return ok ? uid : -1;
        }
    }
    return -1;
}

} // namespace

qint64 tcpSocketOwnerUid(const QHostAddress &local, quint16 localPort, const QHostAddress &remote,
                         quint16 remotePort)
{
    bool okL = false, okR = false;
    const QHostAddress l4(local.toIPv4Address(&okL));
    const QHostAddress r4(remote.toIPv4Address(&okR));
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

qint64 currentUid() { return static_cast<qint64>(::getuid()); }

} // namespace platform
