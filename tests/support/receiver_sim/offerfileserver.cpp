/*
 * A small HTTP server that answers from a table keyed by the exact request target. The serve
 * functions fill the table; onRead() collects each connection's bytes in its own buffer and passes
 * complete heads to answer(), which sends a fixed reply or hands over to answerEndless() for a
 * body fed in as the socket drains. The work hangs on Qt signals, so requests are answered only
 * while the object's thread processes events.
 */
#include "receiver_sim/offerfileserver.h"

#include "receiver_sim/httpheads.h"

#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace receiversim {

namespace {
const int kMaxOfferRequestHead = 16 * 1024;

QByteArray offerStatusText(int status)
{
    switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}
} // namespace

OfferFileServer::OfferFileServer(const QHostAddress &address, QObject *parent) : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *s = m_server.nextPendingConnection()) {
            connect(s, &QTcpSocket::readyRead, this, [this, s] { onRead(s); });
            // The buffer is keyed by the socket's address, so its entry goes before the socket
            // does; a later socket at the same address would otherwise inherit it. deleteLater()
            // is needed because the socket is still emitting this signal.
            connect(s, &QTcpSocket::disconnected, this, [this, s] {
                m_buffers.remove(s);
                s->deleteLater();
            });
        }
    });
    // Port 0 lets the system choose a free port, which url() reads back.
    m_server.listen(address, 0);
}

OfferFileServer::~OfferFileServer()
{
    // The connections are the listener's children and outlive this object's
    // other members: they must not report to it while it goes.
    for (QTcpSocket *s : m_server.findChildren<QTcpSocket *>())
        disconnect(s, nullptr, this, nullptr);
}

QString OfferFileServer::url(const QString &path) const
{
    const QHostAddress a = m_server.serverAddress();
    const QString host = a.protocol() == QAbstractSocket::IPv6Protocol ? QLatin1Char('[') + a.toString() + QLatin1Char(']')
                                                                       : a.toString();
    return QStringLiteral("http://%1:%2%3").arg(host).arg(m_server.serverPort()).arg(path);
}

void OfferFileServer::serveFile(const QByteArray &path, const QByteArray &content)
{
    m_answers.insert(path, Answer{content, QByteArray(), 200});
}

void OfferFileServer::serveRedirect(const QByteArray &path, const QByteArray &location, int status)
{
    m_answers.insert(path, Answer{QByteArray(), location, status});
}

// A length of zero or more is what makes answer() choose the endless reply, so a negative one is
// raised to 0.
void OfferFileServer::serveEndless(const QByteArray &path, int status, bool withLength, qint64 bytes)
{
    Answer a;
    a.status = status;
    a.endlessBytes = qMax<qint64>(0, bytes);
    a.withLength = withLength;
    m_answers.insert(path, a);
}

// With a length the client knows the size beforehand; without one only the end of the connection
// ends the body.
void OfferFileServer::answerEndless(QTcpSocket *s, const Answer &a, bool head)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(a.status) + ' ' + offerStatusText(a.status) + "\r\n";
    out += a.withLength ? "Content-Length: " + QByteArray::number(a.endlessBytes) + "\r\n"
                        : QByteArray("Connection: close\r\n");
    out += "Content-Type: " + QByteArray(a.status == 200 ? "application/octet-stream" : "text/html") + "\r\n\r\n";
    s->write(out);
    if (head)
        return;
    // What is still to send on this connection.
    auto left = std::make_shared<qint64>(a.endlessBytes);
    const QByteArray chunk(256 * 1024, a.status == 200 ? '\0' : ' ');
    // The count is shared with the disconnect handler and the time limit below: above zero means
    // body is still to be sent, and setting it to zero stops further writes.
    const auto topUp = [this, s, left, chunk] {
        if (*left <= 0 || s->state() != QAbstractSocket::ConnectedState)
            return;
        // Only a little in flight: the client's reading sets the pace.
        while (*left > 0 && s->bytesToWrite() < 1024 * 1024) {
            // The last piece may be shorter: 300 KiB goes out as 256 and then 44.
            const qint64 n = qMin<qint64>(chunk.size(), *left);
            s->write(chunk.constData(), n);
            *left -= n;
            // Counts bytes handed to the socket, which may be more than the client has read.
            m_endlessSent += n;
        }
        if (*left <= 0)
            s->disconnectFromHost();
    };
    connect(s, &QTcpSocket::bytesWritten, this, topUp);
    // Counts only connections that ended with body still to be queued. A finished body and the
    // time limit both bring the count to zero before they close.
    connect(s, &QTcpSocket::disconnected, this, [this, left] {
        if (*left > 0) {
            *left = 0;
            ++m_endlessCut;
        }
    });
    // The socket is the timer's context, so the call is dropped if the socket is deleted first.
    QTimer::singleShot(kEndlessLimitMs, s, [s, left] {
        if (*left > 0) {
            *left = 0;
            s->disconnectFromHost();
        }
    });
    topUp();
}

// Several requests in one read are answered in order, and an unfinished head waits in the buffer
// for the next read. Once that remainder passes the limit the connection is aborted.
void OfferFileServer::onRead(QTcpSocket *s)
{
    QByteArray &buf = m_buffers[s];
    buf += s->readAll();
    if (!takeRequestHeads(
            buf, [&](const QByteArray &head) { answer(s, head); }, kMaxOfferRequestHead)) {
        m_buffers.remove(s);
        s->abort();
    }
}

void OfferFileServer::answer(QTcpSocket *s, const QByteArray &head)
{
    // Splitting at the line feed leaves a carriage return on each line, which trimmed() removes.
    // value() yields an empty part where one is missing, so a short request line needs no length
    // check.
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    Request r;
    r.method = requestLine.value(0);
    r.target = requestLine.value(1);
    for (const QByteArray &l : lines)
        if (l.toLower().startsWith("host:"))
            r.host = l.mid(5).trimmed();
    m_requests << r;

    const auto found = m_answers.constFind(r.target);
    const bool known = found != m_answers.constEnd() && (r.method == "GET" || r.method == "HEAD");
    if (known && found->endlessBytes >= 0) {
        answerEndless(s, *found, r.method == "HEAD");
        return;
    }
    const Answer a = known ? *found : Answer{QByteArray("not here\n"), QByteArray(), 404};
    QByteArray out = "HTTP/1.1 " + QByteArray::number(a.status) + ' ' + offerStatusText(a.status) + "\r\n";
    if (!a.location.isEmpty())
        out += "Location: " + a.location + "\r\n";
    else if (a.status == 200)
        out += "Content-Type: application/octet-stream\r\n";
    // The connection stays open after a fixed reply, so this length tells the client where the
    // body ends. HEAD gets the length GET would, without the content.
    out += "Content-Length: " + QByteArray::number(a.content.size()) + "\r\n\r\n";
    if (r.method != "HEAD")
        out += a.content;
    s->write(out);
}

} // namespace receiversim
