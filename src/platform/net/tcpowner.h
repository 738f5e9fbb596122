#pragma once
#include <QHostAddress>

namespace platform {

// The user id of the process that holds a local TCP socket, found in the
// kernel's socket table (/proc/net/tcp, tcp6) by the connection's two
// endpoints as seen from that socket: local = its own address and port,
// remote = its peer's. Only a row that a process still owns counts: once its
// owner has closed the socket the kernel lists it under uid 0 with no inode,
// which is nobody's. Returns -1 when no such connection is listed.
qint64 tcpSocketOwnerUid(const QHostAddress &local, quint16 localPort,
                         const QHostAddress &remote, quint16 remotePort);
// The owner of the other end of an accepted connection on this PC (the
// descriptor is ours): -1 when the peer is not on loopback, has already
// closed its socket, or cannot be found.
// peer, when given, receives the peer's address.
qint64 tcpPeerOwnerUid(qintptr descriptor, QHostAddress *peer = nullptr);
// The user id of this process.
qint64 currentUid();

} // namespace platform
