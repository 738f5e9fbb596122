#include "testpeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

TestPeer::TestPeer()
{
    clock.start();
    connect(&server, &QTcpServer::newConnection, this, &TestPeer::accept);
}

bool TestPeer::connected(int i) const
{
    QTcpSocket *s = socket(i);
    return s && s->state() == QAbstractSocket::ConnectedState;
}

void TestPeer::write(const QByteArray &bytes, int i)
{
    if (QTcpSocket *s = socket(i)) {
        s->write(bytes);
        s->flush();
    }
}

// The port stays bound, without listening, for the whole program: a connection to it
// is refused, no other program's server can take it (the socket does not share its
// address), and the kernel never picks it as the local port of an outgoing connection,
// which would otherwise connect a socket to itself when it lands on the port it dials.
// A port only free for a moment was all of these while other tests ran beside.
int TestPeer::closedPort()
{
    static const int port = [] {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return 0;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
            || ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
            ::close(fd);
            return 0;
        }
        return int(ntohs(address.sin_port)); // the socket is kept open until the end
    }();
    return port;
}

int TestPeer::freePort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    const int p = s.serverPort();
    s.close();
    return p;
}

void TestPeer::accept()
{
    while (QTcpSocket *s = server.nextPendingConnection()) {
        const int index = sockets.size();
        s->setParent(this);
        sockets.append(s);
        received.append(QByteArray());
        acceptedAt.append(clock.elapsed());
        connect(s, &QTcpSocket::readyRead, this, [this, s, index] {
            received[index].append(s->readAll());
            if (onData)
                onData(index);
        });
        if (closeAtOnce)
            s->close();
    }
}
