/*
 * Sends a request over one TCP socket and blocks until the reply has ended. connectTo replaces any
 * earlier socket; exchange then writes the request and gathers bytes until the completion rule, a
 * quiet pause, the deadline, a cancel or a lost connection ends the reply. exchangeText and
 * exchangeJson call it with a ready-made rule. Without a live connection an exchange returns empty
 * at once, so connectTo must have succeeded first, and again after an oversized reply has closed
 * the socket.
 */
#include "connect/port8121client.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QTcpSocket>

#include "shell/jsonvalue.h"
#include "shell/logging/logtext.h"
#include "shell/logging/qslog.h"

namespace {
constexpr int Slice = 20; // ms between cancel checks
}

Port8121Client::Port8121Client(CancelCheck cancelled) : m_cancelled(std::move(cancelled)) {}

Port8121Client::~Port8121Client()
{
    close();
}

bool Port8121Client::cancelled() const
{
    // A client built without a check is never cancelled; calling an empty std::function would
    // throw.
    return m_cancelled && m_cancelled();
}

bool Port8121Client::connectTo(const QString &host, quint16 port, int timeoutMs)
{
    close();
    // The socket belongs to the thread that calls connectTo, so exchanges and close must run on
    // that thread too.
    m_socket = std::make_unique<QTcpSocket>();
    // Qt's own buffer would grow with whatever the receiver sends.
    m_socket->setReadBufferSize(MaxReplyBytes);
    m_socket->connectToHost(host, port);
    QDeadlineTimer deadline(timeoutMs);
    while (!cancelled()) {
        if (m_socket->waitForConnected(int(qMin<qint64>(Slice, qMax<qint64>(deadline.remainingTime(), 0)))))
            return true;
        if (m_socket->state() == QAbstractSocket::UnconnectedState || deadline.hasExpired())
            break;
    }
    close();
    return false;
}

bool Port8121Client::isConnected() const
{
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

QByteArray Port8121Client::exchangeText(const QByteArray &request, int waitMs, const QByteArray &word,
                                        bool *dataArrived)
{
    return exchange(request, waitMs, lineOrWord(word), dataArrived, TextQuietMs);
}

QByteArray Port8121Client::exchangeJson(const QByteArray &request, int waitMs)
{
    // No quiet time is passed, so a pause inside the document does not end it; when waitMs runs
    // out, the unfinished text is returned.
    return exchange(request, waitMs, &Port8121Client::jsonComplete);
}

QByteArray Port8121Client::exchange(const QByteArray &request, int waitMs, const CompleteRule &complete,
                                    bool *dataArrived, int quietMs)
{
    if (dataArrived)
        *dataArrived = false;
    if (!isConnected() || request.isEmpty() || cancelled())
        return QByteArray();
    // The rest of an earlier reply that came after its wait must not be
    // taken as the start of this one.
    if (m_socket->bytesAvailable() > 0 || m_socket->waitForReadyRead(0)) {
        const QByteArray stale = m_socket->readAll();
        QLOG_DEBUG() << "port 8121: dropped" << stale.size() << "late reply bytes";
    }
    m_socket->write(request);
    m_socket->flush();
    QByteArray reply;
    QDeadlineTimer deadline(waitMs);
    // The pause counts only from the first bytes on, so a receiver slow to start answering still
    // gets the whole of waitMs.
    QDeadlineTimer quiet(QDeadlineTimer::Forever);
    while (!cancelled()) {
        if (m_socket->bytesAvailable() > 0 || m_socket->waitForReadyRead(int(qMin<qint64>(
                                                  Slice, qMax<qint64>(deadline.remainingTime(), 0))))) {
            // Asks for one byte past the limit, so that 65537 bytes can be told from a reply of
            // exactly 65536, which is still accepted.
            reply += m_socket->read(MaxReplyBytes + 1 - reply.size());
            if (reply.size() > MaxReplyBytes) {
                QLOG_WARN() << "port 8121: reply from" << m_socket->peerAddress().toString() << "longer than"
                            << MaxReplyBytes << "bytes; closing the connection; it began" << qUtf8Printable(logText(reply));
                close();
                if (dataArrived)
                    *dataArrived = true;
                return QByteArray();
            }
            // The rule sees everything gathered so far, not just the new piece, so an end mark
            // split between two reads is found.
            if (complete && complete(reply))
                break;
            if (quietMs > 0)
                quiet.setRemainingTime(quietMs);
        } else if (!reply.isEmpty() && quiet.hasExpired()) {
            break;
        }
        if (m_socket->state() != QAbstractSocket::ConnectedState) {
            reply += m_socket->read(MaxReplyBytes - reply.size());
            break;
        }
        if (deadline.hasExpired())
            break;
    }
    if (dataArrived)
        *dataArrived = !reply.isEmpty();
    // A timeout or cancel also ends here with whatever had come, so a non-empty result does not
    // prove that the reply is complete.
    return reply;
}

void Port8121Client::close()
{
    if (m_socket) {
        m_socket->abort();
        m_socket.reset();
    }
}

bool Port8121Client::jsonComplete(const QByteArray &reply)
{
    const int zero = reply.indexOf('\0');
    const QByteArray text = zero < 0 ? reply : reply.left(zero);
    // A whole document ends in "}" or "]" (and white space): without one the
    // growing reply is not parsed again.
    int last = text.size() - 1;
    while (last >= 0 && (text[last] == ' ' || text[last] == '\t' || text[last] == '\r' || text[last] == '\n'))
        --last;
    if (last < 0 || (text[last] != '}' && text[last] != ']'))
        return false;
    // The last character is only a hint: {"a":{"b":1} ends in a brace but fails to parse, so
    // reading goes on until the outer brace arrives.
    QJsonParseError error;
    jsonFromNetwork(text, &error);
    return error.error == QJsonParseError::NoError;
}

Port8121Client::CompleteRule Port8121Client::lineOrWord(const QByteArray &word)
{
    // The word is captured by value, since the rule may outlive the argument. A line end counts
    // only as the last thing received: "a\nb" is not yet complete.
    return [word](const QByteArray &reply) {
        return reply.endsWith("\r\n") || reply.endsWith('\n') || (!word.isEmpty() && reply.contains(word));
    };
}

QString Port8121Client::logText(const QByteArray &reply)
{
    return boundedForLog(reply, LoggedReplyBytes);
}

QString Port8121Client::replyText(const QByteArray &reply)
{
    const int zero = reply.indexOf('\0');
    return QString::fromUtf8(zero < 0 ? reply : reply.left(zero));
}
