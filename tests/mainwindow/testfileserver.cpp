/*
 * Answers HTTP requests for one in-memory byte array. Each new socket feeds its own buffer,
 * complete request heads are cut from it, and answer() logs each one before writing the reply. The
 * stall, pause and cut settings shape GET replies only; HEAD returns before they are looked at, so
 * it uses none up.
 */
#include "testfileserver.h"

#include "receiver_sim/httpheads.h"

TestFileServer::TestFileServer(const QByteArray &content, Mode mode, const QHostAddress &address)
    : mContent(content), mMode(mode)
{
    connect(&mServer, &QTcpServer::newConnection, this, &TestFileServer::onConnection);
    // Port 0 lets the system pick a free port, which port() then reports.
    mServer.listen(address, 0);
}

void TestFileServer::onConnection()
{
    while (QTcpSocket *s = mServer.nextPendingConnection()) {
        connect(s, &QTcpSocket::readyRead, this, [this, s] { onRead(s); });
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
    }
}

void TestFileServer::onRead(QTcpSocket *s)
{
    // A head can arrive split over several reads, so leftovers stay here per socket.
    QByteArray &buf = mBuffers[s];
    buf += s->readAll();
    receiversim::takeRequestHeads(buf, [&](const QByteArray &head) { answer(s, head); });
}

void TestFileServer::answer(QTcpSocket *s, const QByteArray &head)
{
    const QList<QByteArray> lines = head.split('\n');
    Request r;
    r.method = lines.value(0).split(' ').value(0);
    for (const QByteArray &l : lines)
        if (l.toLower().startsWith("range:"))
            r.range = l.mid(6).trimmed();
    mRequests << r;
    const QByteArray common = "Accept-Ranges: bytes\r\nETag: \"v1\"\r\nContent-Type: application/octet-stream\r\n";
    if (r.method == "HEAD") {
        s->write("HTTP/1.1 200 OK\r\n" + common + "Content-Length: " + QByteArray::number(mContent.size())
                 + "\r\n\r\n");
        return;
    }
    qint64 from = 0;
    if (mMode == Ranged && r.range.startsWith("bytes="))
        from = r.range.mid(6).split('-').value(0).toLongLong();
    QByteArray body = mContent.mid(int(from));
    QByteArray status = "HTTP/1.1 200 OK\r\n";
    QByteArray extra;
    if (from > 0 || mMode == Always206) {
        status = "HTTP/1.1 206 Partial Content\r\n";
        extra = "Content-Range: bytes " + QByteArray::number(from) + '-' + QByteArray::number(mContent.size() - 1)
                + '/' + QByteArray::number(mContent.size()) + "\r\n";
    }
    s->write(status + common + extra + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n");
    if (mStall) {
        // For 1000 bytes, a start at 200 gets 300 bytes; from 500 on, none.
        s->write(body.left(int(qMax<qint64>(0, mContent.size() / 2 - from))));
        return; // and nothing more
    }
    if (mPauseAt >= 0) {
        // mPauseAt is a file offset: pausing at 600 with a start at 200 sends 400 bytes first.
        const int at = int(qMax<qint64>(0, mPauseAt - from));
        s->write(body.left(at));
        const QByteArray rest = body.mid(at);
        // With s as context, the timer is dropped if the socket is deleted first.
        QTimer::singleShot(mPauseMs, s, [s, rest] { s->write(rest); });
        mPauseAt = -1;
        return;
    }
    if (mCutAfter > 0) {
        s->write(body.left(mCutAfter));
        mCutAfter = 0;
        s->waitForBytesWritten(2000);
        s->disconnectFromHost();
        return;
    }
    s->write(body);
}
