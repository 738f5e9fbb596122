#pragma once
// A receiver stand-in on 127.0.0.1: accepts connections, records what each one sent and
// when it was accepted, and lets the test answer. Runs in the test thread's event loop.

#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>

class TestPeer : public QObject
{
    Q_OBJECT
public:
    TestPeer();

    bool listen() { return server.listen(QHostAddress::LocalHost, 0); }
    int port() const { return server.serverPort(); }
    void stopListening() { server.close(); }

    int count() const { return sockets.size(); }
    QByteArray data(int i = -1) const { return received.value(i < 0 ? received.size() - 1 : i); }
    QTcpSocket *socket(int i = -1) const { return sockets.value(i < 0 ? sockets.size() - 1 : i); }
    bool connected(int i = -1) const;
    void write(const QByteArray &bytes, int i = -1);

    // Called after each read with the connection index.
    std::function<void(int)> onData;
    // Close each new connection at once.
    bool closeAtOnce = false;

    QList<QPointer<QTcpSocket>> sockets;
    QList<QByteArray> received;
    QList<qint64> acceptedAt;
    QElapsedTimer clock;

    // A loopback port with nothing listening on it, held closed while the program runs.
    static int closedPort();
    // A loopback port free at this moment, for a test that listens on it later.
    static int freePort();

private slots:
    void accept();

private:
    QTcpServer server;
};
