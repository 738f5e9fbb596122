/*
 * Cuts what a client sends into lines, parses each as a JSON object and answers it when automatic
 * replies are on. consume() does the framing and hands each object to handle(), which copies the
 * scripted settings under the simulator's mutex and builds the reply from the copies. push() and
 * pushRaw() send to the connections without being asked.
 */
#include "receiver_sim/jsonchannelserver.h"

#include "receiver_sim/receiversim.h"

#include <QJsonDocument>

namespace receiversim {

// Checked only while the buffer holds no line feed, so a longer line that arrives together with
// its end is still parsed.
static const int kMaxLine = 256 * 1024;

JsonChannelServer::JsonChannelServer(ReceiverSim *sim, QObject *parent)
    : TcpChannelServer(sim, Channel::Json, parent)
{
}

// Compact output has no line breaks and JSON escapes those inside strings, so the appended line
// feed is the only one and marks the end of the message.
QByteArray JsonChannelServer::line(const QJsonObject &message)
{
    return QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n';
}

void JsonChannelServer::push(const QJsonObject &message)
{
    const QByteArray bytes = line(message);
    m_sim->recorder()->record(Channel::Json, QStringLiteral("pushed"), bytes, message.toVariantMap());
    broadcast(bytes);
}

// The bytes go out as given, without an added line feed or a check that they are JSON, so a caller
// can send broken or partial lines.
void JsonChannelServer::pushRaw(const QByteArray &bytes)
{
    m_sim->recorder()->record(Channel::Json, QStringLiteral("pushed"), bytes);
    for (const ConnPtr &c : connections())
        writeRaw(*c, bytes);
}

// Returns true when the rest of the buffer is an unfinished line to keep for the next call, and
// false with the error set when a line is too long, is not JSON or is not an object.
bool JsonChannelServer::consume(Conn &c, QString &error)
{
    while (!c.closing) {
        const int lf = c.buffer.indexOf('\n');
        if (lf < 0) {
            if (c.buffer.size() > kMaxLine) {
                error = QStringLiteral("line longer than %1 bytes").arg(kMaxLine);
                return false;
            }
            return true;
        }
        // raw keeps its line end for the record. The trimmed copy also loses a carriage return,
        // and a blank line is skipped without an error.
        const QByteArray raw = c.buffer.left(lf + 1);
        c.buffer.remove(0, lf + 1);
        const QByteArray text = raw.trimmed();
        if (text.isEmpty())
            continue;
        QJsonParseError pe;
        const QJsonDocument doc = QJsonDocument::fromJson(text, &pe);
        if (pe.error != QJsonParseError::NoError) {
            error = QStringLiteral("line is not JSON (%1): %2").arg(pe.errorString(), QString::fromUtf8(text.left(80)));
            return false;
        }
        if (!doc.isObject()) {
            error = QStringLiteral("line is not a JSON object: %1").arg(QString::fromUtf8(text.left(80)));
            return false;
        }
        handle(c, doc.object(), raw);
    }
    return true;
}

void JsonChannelServer::handle(Conn &c, const QJsonObject &o, const QByteArray &raw)
{
    bool autoReply;
    int castAnswer;
    QList<QJsonObject> greeting;
    {
        // The lock covers only the copying, so the mutex is not held while recording and replying.
        QMutexLocker lock(&m_sim->m_mutex);
        m_sim->m_jsonReceived.append(o);
        autoReply = m_sim->m_jsonAutoReply;
        castAnswer = m_sim->m_castRequestAnswer;
        // A negative value leaves the message out of the greeting; 0 is sent.
        if (m_sim->m_identity.proVersion >= 0)
            greeting << QJsonObject{{QStringLiteral("isProVersion"), m_sim->m_identity.proVersion}};
        if (m_sim->m_identity.supportMirror >= 0)
            greeting << QJsonObject{{QStringLiteral("supportMirror"), m_sim->m_identity.supportMirror}};
        greeting += m_sim->m_jsonGreeting;
    }
    m_sim->recorder()->record(Channel::Json, QStringLiteral("json"), raw, o.toVariantMap(), c.peer);
    if (!autoReply)
        return;

    // The tests below are independent, and their lines leave in one reply: heartbeat 5 and
    // requestCast in one object, with castAnswer 0, give replyHeartbeat 5 and then
    // replyCastRequest 0.
    QByteArray out;
    if (o.contains(QStringLiteral("clientName")) || o.contains(QStringLiteral("reportClientInfo"))) {
        out += line({{QStringLiteral("replyClientInfo"), QStringLiteral("N")}});
        for (const QJsonObject &g : qAsConst(greeting))
            out += line(g);
    }
    if (o.contains(QStringLiteral("heartbeat")))
        out += line({{QStringLiteral("replyHeartbeat"), o.value(QStringLiteral("heartbeat"))}});
    if (o.contains(QStringLiteral("requestCast")) && castAnswer >= 0)
        out += line({{QStringLiteral("replyCastRequest"), castAnswer}});
    if (!out.isEmpty()) {
        m_sim->recorder()->record(Channel::Json, QStringLiteral("reply"), out, {}, c.peer);
        reply(c, out);
    }
}

} // namespace receiversim
