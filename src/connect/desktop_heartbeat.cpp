/*
 * Polls the receiver with OPTIONS requests from a worker thread and turns commands in the replies
 * into signals. run() owns the connection and its pacing, sendOptions() does one request and
 * reply, and handleBody() reads the command from the reply's JSON. The result of sendOptions()
 * decides whether run() keeps the connection, counts a failure or reconnects. Other threads can
 * change the casting status through an atomic, which takes effect with the next request.
 */
#include "connect/desktop_heartbeat.h"

#include "connect/port8121request.h"
#include "platform/tick.h"
#include "shell/httprequest.h"
#include "shell/jsonvalue.h"
#include "shell/logging/qslog.h"
#include "shell/sendersettings.h"
#include "shell/socketporttool.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QThread>

#include <memory>

desktop_heartbeat::desktop_heartbeat(const char *ip, int port)
    : m_ip(QString::fromLatin1(ip))
    , m_port(port)
{
}

desktop_heartbeat::~desktop_heartbeat()
{
    stop();
}

void desktop_heartbeat::setStatus(bool casting)
{
    m_status.storeRelease(casting ? 1 : 0);
}

QByteArray desktop_heartbeat::buildRequest(const QString &ip, quint16 cseq, const QString &name, int status)
{
    const QString safeName = Port8121Request::withoutLineBreaks(name);
    // One pass over the template: a name holding "%4" must go out as written.
    return QStringLiteral("OPTIONS rtsp://%1 RTSP/1.0\r\nCSeq: %2\r\nName: %3\r\nStatus: %4\r\nSystem: 1\r\n"
                          "Content-Length: %5\r\n\r\n")
        .arg(ip, QString::number(cseq), safeName, QString::number(status), QString::number(0))
        .toUtf8();
}

bool desktop_heartbeat::handleBody(const QByteArray &body)
{
    const QJsonDocument doc = jsonFromNetwork(body);
    if (!doc.isObject())
        return false;
    const QJsonValue v = doc.object().value(QLatin1String("command"));
    if (v.isUndefined() || v.isNull())
        return false;
    // The command may be a number or text: 768 and " 768 " are both accepted. Other types and text
    // that is no number leave 0, which matches no case.
    int command = 0;
    if (v.isDouble())
        command = v.toInt();
    else if (v.isString())
        command = v.toString().trimmed().toInt();
    switch (command) {
    case 768:
        QLOG_DEBUG() << "recv start command from receiver";
        emit signalCmdFromAirplay(34);
        return true;
    case 769:
        QLOG_DEBUG() << "recv stop command from receiver";
        // A stop still returns false, so sendOptions() emits answeredWithoutStart as well; 768
        // alone suppresses that signal.
        emit signalCmdFromAirplay(35);
        break;
    case 770:
        QLOG_DEBUG() << "recv pause command from receiver";
        break;
    default:
        break;
    }
    return false;
}

int desktop_heartbeat::sendOptions(QTcpSocket *socket)
{
    if (socket->readBufferSize() != ReadBufferBytes)
        socket->setReadBufferSize(ReadBufferBytes);
    // The number runs on across reconnects and wraps from 65535 to 0; a failed write uses one up
    // too.
    const quint16 cseq = m_cseq++;
    const QByteArray request = buildRequest(m_ip, cseq, readClientName(), m_status.loadAcquire());
    if (socket->write(request) < 0) {
        QLOG_INFO() << "HeartBeat failed " << socket->errorString();
        return -1;
    }
    socket->flush();
    // One answer window from the request on: an answer cut across segments is read
    // on only while the window lasts.
    const QDeadlineTimer deadline(AnswerWaitMs);
    socket->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    // Set once, after the first wait: without bytes by then the loop is skipped, and with them it
    // ends only through its breaks.
    const bool gotBytes = socket->bytesAvailable() > 0;
    auto reply = std::make_unique<HttpRequest>();
    while (gotBytes) {
        while (socket->bytesAvailable() > 0 && reply->getStatus() != HttpRequest::complete
               && reply->getStatus() != HttpRequest::abort)
            reply->readFromSocket(socket);
        if (reply->getStatus() == HttpRequest::complete || reply->getStatus() == HttpRequest::abort
            || deadline.hasExpired() || socket->state() != QAbstractSocket::ConnectedState)
            break;
        if (!socket->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            break;
    }
    if (reply->getStatus() == HttpRequest::abort) {
        // What follows a broken reply cannot be told from the next one: start afresh.
        QLOG_WARN() << "HeartBeat reply from" << m_ip << "unreadable or longer than the limit; closing the connection";
        socket->abort();
        return ReplyAborted;
    }
    const QByteArray body = reply->getBody();
    bool startAsked = false;
    if (!body.isEmpty())
        startAsked = handleBody(body);
    else
        QLOG_INFO() << "HeartBeat get body null!";
    if (gotBytes && !startAsked)
        emit answeredWithoutStart();
    // Bytes that did not form a complete reply within the window still count as an answer, because
    // they show that the receiver is alive.
    return gotBytes ? 0 : -1;
}

void desktop_heartbeat::run()
{
    // Kept outside the connection loop so that the 500 ms spacing between requests also holds
    // across a reconnect.
    quint32 lastRequest = 0;
    bool firstRequest = true;
    QElapsedTimer attempt;
    while (keepRunning()) {
        attempt.start();
        // Looked up for each attempt when m_port is 0, so a changed port table takes effect at the
        // next reconnect.
        const int port = m_port > 0 ? m_port : socketPortTool::getInstance()->getHeartbeatPort();
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(m_ip, quint16(port));
        if (socket->waitForConnected(ConnectWaitMs)) {
            // Counts unanswered requests in a row; any answer resets it. Five are tolerated and
            // the sixth drops the connection, about 6 s after the first when each waits the full
            // 1000 ms.
            int failures = 0;
            while (keepRunning()) {
                const quint32 now = platform::tickMs();
                if (!firstRequest && quint32(now - lastRequest) < quint32(MinRequestSpacingMs)) {
                    QThread::msleep(100);
                    continue;
                }
                firstRequest = false;
                // Taken before the request is sent, so the wait for the answer counts towards the
                // spacing: after a 1000 ms silence the next request goes out at once.
                lastRequest = now;
                const int result = sendOptions(socket.get());
                if (result == 0) {
                    failures = 0;
                } else if (result == ReplyAborted) {
                    break;
                } else if (++failures > MaxFailures) {
                    QLOG_DEBUG() << "heartbeat timeout...";
                    break;
                }
            }
        } else {
            QLOG_DEBUG() << "desktop_heartbeat: no connection to" << m_ip << port << socket->errorString();
        }
        // The old connection is closed before the pause below. That pause counts from the start of
        // the attempt: a refusal after 10 ms waits about 990 ms more, while a connection that
        // lasted over a second is retried immediately.
        socket.reset();
        // Linux refuses at once where the attempt took a while elsewhere: keep the pace.
        while (keepRunning() && attempt.elapsed() < RetryIntervalMs)
            QThread::msleep(20);
    }
}
