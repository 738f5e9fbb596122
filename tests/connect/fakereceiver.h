/*
 * Plays the receiver's side of a text protocol over TCP. Bytes gather in a buffer per socket until
 * a blank line ends a request; serve() then records it, looks up the reply by its first line and
 * sends the chunks from timers. It needs a running event loop in its thread, and the scripted
 * replies have to be set before the request arrives.
 */
#pragma once
#include <QHash>
#include <QPointer>
#include <QList>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

// A small port-8121 peer for the connection helper's tests: answers each
// request by its command word with scripted chunks (sent apart, so a reply
// arrives split), stays silent where told, and records what it received.
class FakeReceiver : public QObject
{
    Q_OBJECT
public:
    explicit FakeReceiver(const QString &address, quint16 port = 0)
    {
        // Port 0 lets the system choose, and port() then gives the number. A failed listen shows
        // only in the listening flag.
        listening = server.listen(QHostAddress(address), port);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = server.nextPendingConnection()) {
                ++connections;
                connect(s, &QTcpSocket::readyRead, this, [this, s] { serve(s); });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    quint16 port() const { return server.serverPort(); }
    QList<QByteArray> commands() const
    {
        QList<QByteArray> out;
        for (const QByteArray &r : requests)
            out << r.left(r.indexOf("\r\n"));
        return out;
    }

    bool listening = false;
    int connections = 0;
    int gapMs = 80;
    QHash<QByteArray, QList<QByteArray>> replies; // command word -> chunks
    QSet<QByteArray> silent;
    QString acceptedSecret; // CHECKPASSWORD answers "success" only for this
    QList<QByteArray> requests;

private:
    void serve(QTcpSocket *s)
    {
        QByteArray &buffer = buffers[s];
        buffer += s->readAll();
        int end;
        // One read may bring several requests or part of one: whole ones are cut off here, and the
        // rest waits in the buffer for the next read.
        while ((end = buffer.indexOf("\r\n\r\n")) >= 0) {
            const QByteArray request = buffer.left(end + 4);
            buffer.remove(0, end + 4);
            requests << request;
            const QByteArray command = request.left(request.indexOf("\r\n"));
            if (silent.contains(command))
                continue;
            QList<QByteArray> chunks = replies.value(command);
            if (command == "CHECKPASSWORD" && chunks.isEmpty()) {
                const QByteArray given = request.mid(15, request.size() - 19);
                chunks << (QString::fromUtf8(given) == acceptedSecret ? QByteArray("success\r\n")
                                                                       : QByteArray("error\r\n"));
            }
            int at = 0;
            for (const QByteArray &c : qAsConst(chunks)) {
                // The socket deletes itself after a disconnect, possibly before the timer fires,
                // so the lambda must not hold the bare pointer.
                QPointer<QTcpSocket> guard(s);
                QTimer::singleShot(at, this, [guard, c] {
                    if (guard)
                        guard->write(c);
                });
                // With the default gap, three chunks leave at 0, 80 and 160 ms.
                at += gapMs;
            }
        }
    }

    QTcpServer server;
    QHash<QTcpSocket *, QByteArray> buffers;
};
