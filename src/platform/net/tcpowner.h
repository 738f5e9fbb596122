#pragma once
#include <QHostAddress>

namespace platform {

// The user id that owns a local TCP socket, found in the kernel's socket
// table (/proc/net/tcp, tcp6) by the connection's two endpoints as seen from
// that socket: local = its own address and port, remote = its peer's.
// Returns -1 when no such connection is listed.
qint64 tcpSocketOwnerUid(const QHostAddress &local, quint16 localPort,
                         const QHostAddress &remote, quint16 remotePort);
// The user id of this process.
qint64 currentUid();

} // namespace platform
