/*
 * Collects a peer's bytes into lines and turns each JSON object line into controller commands.
 * handleMessage() appends to the Stream kept for the socket, asks refusal() about each complete
 * line and passes accepted ones to handleLine(), which dispatches to the controller. Replies take
 * the other way: the controller's sendMsg signal calls write(). The flags in Stream decide which
 * tests the next line still faces, so they are updated only after a line has passed.
 */
#include "api/apimessagehandler.h"

#include "api/apicommandnames.h"
#include "api/apicontroller.h"
#include "api/httpframing.h"
#include "shell/jsonvalue.h"
#include "shell/logging/logtext.h"
#include "shell/logging/peerlograte.h"
#include "shell/logging/qslog.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTcpSocket>

ApiMessageHandler::ApiMessageHandler(QTcpSocket *socket, const QString &key)
    : m_controller(ApiController::instance()), m_socket(socket), m_key(key)
{
    m_replyConnection = connect(m_controller, &ApiController::sendMsg, this, &ApiMessageHandler::write);
    QLOG_INFO() << "ApiMessageHandler::ApiMessageHandler";
}

// m_socket is left alone here: the handler holds it in a QPointer and does not own it.
ApiMessageHandler::~ApiMessageHandler() { disconnect(m_replyConnection); }

// Drops the buffered bytes and all flags, closed included. The next handleMessage() for this
// socket starts with a default Stream.
void ApiMessageHandler::reset(QTcpSocket *socket) { m_streams.remove(socket); }

const char *ApiMessageHandler::refusal(const Stream &stream, const QByteArray &line) const
{
    // Tested first because it holds for the whole connection, also after an object has run. A line
    // of exactly 65536 bytes passes, one of 65537 does not.
    if (line.size() > MaxLineBytes)
        return "line longer than the limit";
    // Once one JSON object has run, the peer counts as a JSON client and the HTTP tests stop.
    if (stream.sawObject)
        return nullptr;
    // Only the first non-blank line can be a request line, while the header test goes on until an
    // object is seen.
    if (!stream.sawLine && looksLikeHttpRequestLine(line))
        return "an HTTP request line";
    if (looksLikeHttpHeaderLine(line))
        return "an HTTP header line";
    return nullptr;
}

bool ApiMessageHandler::handleMessage(QTcpSocket *socket, const QByteArray &bytes)
{
    // Creates a default Stream on first use. The reference is used up to the end of the call, so
    // reset() must not remove this entry while lines are being run.
    Stream &stream = m_streams[socket];
    if (stream.closed)
        return false;
    const int nul = bytes.indexOf('\0');
    // The chunk "ab", NUL, "cd" adds "ab" and a line feed. Bytes already pending from earlier
    // reads become part of that same line.
    stream.pending.append(nul >= 0 ? bytes.left(nul) : bytes);
    if (nul >= 0)
        stream.pending.append('\n'); // a NUL ends the line
    int start = 0;
    for (;;) {
        const int end = stream.pending.indexOf('\n', start);
        if (end < 0)
            break;
        const QByteArray line = stream.pending.mid(start, end - start);
        start = end + 1;
        // Asked before the line runs and before sawLine changes, as the answer depends on what
        // came earlier. Lines ahead of it in the same chunk have already been run.
        if (const char *why = refusal(stream, line)) {
            QLOG_ERROR() << "ApiMessageHandler: closing the connection, it sent" << why;
            // Frees the buffer, then leaves only the closed mark, which makes later calls return
            // false without buffering anything.
            stream = Stream();
            stream.closed = true;
            return false;
        }
        // Blank lines do not count, so a request line that follows a few of them is still
        // recognised.
        if (!line.trimmed().isEmpty())
            stream.sawLine = true;
        if (handleLine(line))
            stream.sawObject = true;
    }
    stream.pending.remove(0, start);
    // What remains has no line feed yet and so never reached refusal(). Without this test an
    // endless line would grow the buffer without limit.
    if (stream.pending.size() > MaxLineBytes) {
        QLOG_ERROR() << "ApiMessageHandler: line longer than" << MaxLineBytes << "bytes, closing the connection";
        stream = Stream();
        stream.closed = true;
        return false;
    }
    return true;
}

QStringList ApiMessageHandler::commandsOf(const QVariantMap &params)
{
    QStringList run;
    // The order comes from ApiCommandNames(), not from the message, whose map is sorted by key. A
    // key with a JSON null value is skipped as if it were absent.
    for (const QString &name : ApiCommandNames()) {
        const auto it = params.constFind(name);
        if (it != params.constEnd() && it->isValid() && it->userType() != QMetaType::Nullptr)
            run << name;
    }
    return run;
}

QString ApiMessageHandler::lineForLog(const QByteArray &line)
{
    // A key naming a password or code, quoted or not, then ":" or "="; its value is a
    // quoted text (escapes and all, up to the line end when unterminated) or a bare
    // token. An object or array value is left: the keys inside it are looked at in turn.
    static const QRegularExpression secret(
        QStringLiteral("(\"?[\\w-]*(?:password|passwd|pincode|pin|code)[\\w-]*\"?\\s*[:=]\\s*)"
                       "(?:\"(?:[^\"\\\\]|\\\\.)*(?:\"|\\\\?$)|[^,{}\\[\\]\\s\"][^,}\\]\\s]*)"),
        QRegularExpression::CaseInsensitiveOption);
    QString masked = QString::fromUtf8(line);
    // The key with its separator is group 1 and stays, only the value is replaced: pin=1234
    // becomes pin="***".
    masked.replace(secret, QStringLiteral("\\1\"***\""));
    return boundedForLog(masked.toUtf8(), LoggedLineBytes);
}

bool ApiMessageHandler::handleLine(const QByteArray &line)
{
    // Covers the lone carriage return left by an empty CRLF line, which would otherwise be logged
    // as a parse error.
    if (line.trimmed().isEmpty())
        return false;
    QJsonParseError error;
    const QJsonDocument doc = jsonFromNetwork(line, &error);
    if (error.error != QJsonParseError::NoError) {
        // Any local program may send lines: what they make the log hold is bounded.
        if (QsLogging::admitPeerLine(QsLogging::ErrorLevel, QString(), "local API errors")) {
            QLOG_ERROR() << "JsonParseError::" << int(error.error);
            QLOG_ERROR() << qUtf8Printable(lineForLog(line));
        }
        return false;
    }
    // Valid JSON such as [1] parses without error but holds no named commands. False keeps the
    // HTTP tests switched on for the next line.
    if (!doc.isObject()) {
        QLOG_PEER_AT(QsLogging::ErrorLevel, QString(), "local API errors")
            << "Json is Null" << qUtf8Printable(lineForLog(line));
        return false;
    }
    const QVariantMap params = doc.object().toVariantMap();
    // One object may carry several commands, and each gets the full map, so it can read parameters
    // stored under other keys.
    for (const QString &name : commandsOf(params)) {
        QLOG_INFO() << "Message: " + name;
        m_controller->dispatch(name, params);
    }
    return true;
}

void ApiMessageHandler::write(const QByteArray &Data)
{
    // The QPointer turns null when the socket is destroyed. A reply that finds no connected socket
    // is dropped, not kept for later.
    if (m_socket && m_socket->state() == QAbstractSocket::ConnectedState) {
        QLOG_DEBUG() << "ApiMessageHandler::write" << Data;
        m_socket->write(Data);
        // Hands the bytes to the system now, without waiting for the thread's event loop.
        m_socket->flush();
    } else {
        QLOG_DEBUG() << "ApiMessageHandler::write" << "socket disconnect!";
    }
}
