/*
 * Answers one HTTP request and then closes the connection. consume() leaves the buffer alone until
 * the blank line that ends the request head has arrived, records the head, and replies with the
 * status and archive set on the simulator or with a 404.
 */
#include "receiver_sim/logserver.h"

#include "receiver_sim/receiversim.h"

#include <QMutexLocker>
#include <QTcpSocket>

namespace receiversim {

namespace {
const int kMaxHead = 16 * 1024;

QByteArray statusLine(int status)
{
    switch (status) {
    case 200: return "200 OK";
    case 404: return "404 Not Found";
    case 500: return "500 Internal Server Error";
    default: return QByteArray::number(status) + " Status";
    }
}
} // namespace

LogServer::LogServer(ReceiverSim *sim, QObject *parent) : TcpChannelServer(sim, Channel::Logs, parent) {}

bool LogServer::consume(Conn &c, QString &error)
{
    const int end = c.buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        if (c.buffer.size() > kMaxHead) {
            error = QStringLiteral("HTTP request head longer than %1 bytes").arg(kMaxHead);
            return false;
        }
        return true;
    }
    const QByteArray head = c.buffer.left(end + 4);
    c.buffer.remove(0, end + 4);
    // The request line must split into three parts at single spaces; a doubled space makes an
    // empty fourth part and is refused.
    const QList<QByteArray> request = head.left(head.indexOf("\r\n")).split(' ');
    if (request.size() != 3 || !request.at(2).startsWith("HTTP/1.")) {
        error = QStringLiteral("bad HTTP request line");
        return false;
    }
    const QString method = QString::fromLatin1(request.at(0));
    const QString target = QString::fromLatin1(request.at(1));
    m_sim->recorder()->record(m_channel, QStringLiteral("log-request"), head,
                              {{QStringLiteral("method"), method}, {QStringLiteral("target"), target}}, c.peer);
    // This stays for another method or target, with an empty body. The target is compared whole,
    // so a further query parameter also gives 404.
    int status = 404;
    QByteArray body;
    if (method == QLatin1String("GET") && target == QLatin1String("/remote/logcat?operation=11")) {
        QMutexLocker lock(&m_sim->m_mutex);
        status = m_sim->m_logStatus;
        body = m_sim->m_logArchive;
    }
    const QByteArray out = "HTTP/1.1 " + statusLine(status) + "\r\nContent-Type: application/zip\r\nContent-Length: "
                           + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    reply(c, out);
    // Under Silence the socket stays open, so the client keeps waiting instead of seeing the
    // connection end. Otherwise disconnectFromHost() closes once the pending bytes are written.
    if (m_sim->fault(m_channel).fault != Fault::Silence)
        c.socket->disconnectFromHost();
    return true;
}

} // namespace receiversim
