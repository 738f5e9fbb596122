#include "testpeer.h"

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

int TestPeer::closedPort()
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
