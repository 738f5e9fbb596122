/*
 * Keeps one TCP connection alive with blocking calls and reports its state through
 * report_status_signal. After connecting, run() sends the client's name and waits for bytes, whose
 * arrival clears the miss count. A failed connect, a dropped socket, too many misses or a stop
 * request ends the thread; it does not reconnect.
 */
#include "connect/desktop_connect_manager_old.h"

#include "platform/tick.h"
#include "shell/logging/qslog.h"
#include "shell/sendersettings.h"

#include <QTcpSocket>

desktop_connect_manager_old::desktop_connect_manager_old(const QString &address, int portNumber)
    : ip(address)
    , port(portNumber)
{
}

desktop_connect_manager_old::~desktop_connect_manager_old()
{
    stop();
}

void desktop_connect_manager_old::run()
{
    QTcpSocket *socket = new QTcpSocket;
    // Replies are only a sign of life and are dropped: Qt need not hold many of them.
    socket->setReadBufferSize(ReadBufferBytes);
    socket->connectToHost(ip, quint16(port));
    emit report_status_signal(0);
    if (!socket->waitForConnected(ConnectWaitMs)) {
        emit report_status_signal(3);
        socket->deleteLater();
        return;
    }
    int misses = 0;
    quint32 lastSent = 0;
    bool sentOnce = false;
    bool connectedReported = false;
    while (keepRunning()) {
        const quint32 now = platform::tickMs();
        if (!sentOnce || quint32(now - lastSent) >= quint32(KeepAliveSpacingMs)) {
            socket->write(Port8121Request::keepAlive(readClientName()));
            socket->flush();
            lastSent = now;
            sentOnce = true;
            // A send counts as a miss until a reply clears it, and a silent wait adds another:
            // five silent rounds of about a second each count 2, 4, 6, 8, 10 and reach MissLimit.
            ++misses;
        }
        if (socket->state() != QAbstractSocket::ConnectedState) {
            QLOG_DEBUG() << "desktop_connect_manager_old::run" << "the socket is not Connected";
            emit report_status_signal(2);
            break;
        }
        socket->waitForReadyRead(ReadWaitMs);
        if (socket->bytesAvailable() > 0) {
            // Status 1 waits for the first bytes, since an open TCP connection alone does not show
            // that the receiver answers.
            if (!connectedReported) {
                connectedReported = true;
                emit report_status_signal(1);
            }
            socket->readAll();
            misses = 0;
            continue;
        }
        QLOG_DEBUG() << "count ++";
        if (++misses >= MissLimit) {
            QLOG_DEBUG() << "desktop_connect_manager timeout...";
            emit report_status_signal(2);
            break;
        }
    }
    socket->deleteLater();
}
