/*
 * Fetches a pushed file over a blocking socket and picks the details for that fetch out of
 * space-separated argument lines. The port from authPort and the path from openfileTarget have the
 * form httpGet takes, and no state is kept between calls.
 */
#include "receiver_sim/pcfetch.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QTcpSocket>

namespace receiversim {

SimFetch httpGet(const QHostAddress &host, quint16 port, const QByteArray &rawTarget, int timeoutMs)
{
    SimFetch out;
    QTcpSocket socket;
    socket.connectToHost(host, port);
    if (!socket.waitForConnected(timeoutMs)) {
        out.error = QStringLiteral("connect: ") + socket.errorString();
        return out;
    }
    // HTTP/1.0 lets the end of the connection mark the end of the body, so the loop below reads
    // until the socket leaves the connected state.
    socket.write("GET " + rawTarget + " HTTP/1.0\r\nHost: " + host.toString().toLatin1() + "\r\n\r\n");
    QByteArray all;
    QElapsedTimer clock;
    clock.start();
    while (socket.state() == QAbstractSocket::ConnectedState && clock.elapsed() < timeoutMs) {
        if (socket.waitForReadyRead(int(qMax<qint64>(1, timeoutMs - clock.elapsed()))))
            all += socket.readAll();
    }
    // Picks up bytes that arrived together with the disconnect, after the loop's last read.
    all += socket.readAll();
    const int headEnd = all.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        out.error = QStringLiteral("no HTTP answer");
        return out;
    }
    const QList<QByteArray> statusLine = all.left(all.indexOf("\r\n")).split(' ');
    out.status = statusLine.value(1).toInt();
    out.body = all.mid(headEnd + 4);
    return out;
}

quint16 authPort(const QString &authArgument)
{
    const QStringList words = authArgument.split(QLatin1Char(' '));
    // "test 8080 phone " gives 8080; another first word or a missing second one gives 0.
    return words.size() >= 2 && words.at(0) == QLatin1String("test") ? quint16(words.at(1).toUInt()) : 0;
}

QByteArray openfileTarget(const QString &openArgument)
{
    const QStringList words = openArgument.split(QLatin1Char(' '));
    return words.size() >= 2 && words.at(0) == QLatin1String("Open") ? words.at(1).toLatin1() : QByteArray();
}

QString openfileType(const QString &openArgument) { return openArgument.section(QLatin1Char(' '), 2, 2); }

} // namespace receiversim
