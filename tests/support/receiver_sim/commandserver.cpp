/*
 * Parses a stream of text commands and answers them. consume() takes as many whole requests as the
 * connection buffer holds and removes each one before passing it to handle(). A partial request
 * stays in the buffer and is parsed again from its start on the next call, while input that cannot
 * be parsed ends with false and an error text. handle() logs the command in the simulator, prefers
 * a scripted reply to the built-in one, and sends it at once or after a delay.
 */
#include "receiver_sim/commandserver.h"

#include "receiver_sim/receiversim.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace receiversim {

// Checked only while a request is incomplete, so it limits how much unfinished input may pile up.
static const int kMaxLine = 64 * 1024;

CommandServer::CommandServer(ReceiverSim *sim, QObject *parent)
    : TcpChannelServer(sim, Channel::Command, parent)
{
}

// Names match exactly, including case. The count excludes the command line itself, so "sayByebye"
// takes three lines in all. Without a count the end of a request cannot be found, which is why
// consume() gives up on an unknown name.
int CommandServer::argumentLines(const QByteArray &command)
{
    static const QHash<QByteArray, int> table = {
        {"GETPASSWORDCONFIG", 1}, {"getServerInfo", 1}, {"getListenedPort", 1},
        {"CHECKPASSWORD", 1},     {"sayByebye", 2},     {"auth", 1},
        {"Openfile", 1},          {"KEYEVENT", 1},      {"MIRRORTOUCHEVENT", 2},
        {"SWICHEVENT", 1},        {"TOUCHLOGNPRESS", 1}, {"PAINT_MSG", 1},
        {"PEN_STYLE", 2},         {"DRAW", 1},          {"CLEAR", 1},
        {"CONTENT", 2},           {"TVMirrorStart", 1}, {"TVMirrorStop", 1},
    };
    return table.value(command, -1);
}

// Finds the end of the line starting at `from`; returns the index of the line
// feed, or -1 when the line is not complete yet.
static int lineEnd(const QByteArray &buf, int from)
{
    return buf.indexOf('\n', from);
}

static QByteArray lineText(const QByteArray &buf, int from, int lf)
{
    int end = lf;
    // Accepts a bare line feed as well as CR LF. The end > from test keeps an empty line from
    // looking at the byte before its start.
    if (end > from && buf.at(end - 1) == '\r')
        --end;
    return buf.mid(from, end - from);
}

// The text of CONTENT is "<n> <text>" where n counts UTF-16 code units; the
// text itself may hold line breaks, so its end is found by that count.
static int contentArgEnd(const QByteArray &buf, int from, bool &bad)
{
    bad = false;
    const int space = buf.indexOf(' ', from);
    const int firstLf = buf.indexOf('\n', from);
    // Without a space before the line feed there is no count, which is an error; if no line feed
    // has come either, the answer is just "not yet".
    if (space < 0 || (firstLf >= 0 && firstLf < space)) {
        if (firstLf >= 0)
            bad = true;
        return -1;
    }
    bool ok = false;
    const int n = buf.mid(from, space - from).toInt(&ok);
    if (!ok || n < 0) {
        bad = true;
        return -1;
    }
    int pos = space + 1;
    while (true) {
        const int crlf = buf.indexOf("\r\n", pos);
        if (crlf < 0)
            return -1;
        // Each CR LF is tried as the end until the decoded text has n units; line breaks inside
        // the text count as two. For "5 ab\r\nc\r\n" the first try gives 2 units and the second
        // gives 5, a match. With a count of 3 the second try overshoots, which is an error. The
        // bytes are decoded first because a UTF-8 character may take more bytes than UTF-16 units.
        const QString text = QString::fromUtf8(buf.mid(space + 1, crlf - space - 1));
        // Returns the index of the line feed, as lineEnd() does, so the caller can treat both
        // results alike.
        if (text.size() == n)
            return crlf + 1;
        if (text.size() > n) {
            bad = true;
            return -1;
        }
        pos = crlf + 2;
    }
}

bool CommandServer::consume(Conn &c, QString &error)
{
    QByteArray &buf = c.buffer;
    while (!c.closing) {
        // Skip empty lines between requests.
        int p = 0;
        while (p < buf.size() && (buf.at(p) == '\r' || buf.at(p) == '\n'))
            ++p;
        if (p)
            buf.remove(0, p);
        if (buf.isEmpty())
            return true;

        if (buf.startsWith('{')) {
            // The stop request is a bare JSON object without line end.
            const int close = buf.indexOf('}');
            if (close < 0) {
                if (buf.size() > kMaxLine) {
                    error = QStringLiteral("unterminated JSON request");
                    return false;
                }
                return true;
            }
            const QByteArray raw = buf.left(close + 1);
            buf.remove(0, close + 1);
            QJsonParseError pe;
            const QJsonDocument doc = QJsonDocument::fromJson(raw, &pe);
            if (pe.error != QJsonParseError::NoError || !doc.isObject()) {
                error = QStringLiteral("bad JSON request: %1").arg(QString::fromLatin1(raw.left(64)));
                return false;
            }
            const QStringList keys = doc.object().keys();
            // The first key, in sorted order, becomes the command name and its value the single
            // argument: {"a":"b"} is handled as command "a" with argument "b".
            handle(c, keys.value(0), {doc.object().value(keys.value(0)).toVariant().toString()}, raw);
            continue;
        }

        const int lf0 = lineEnd(buf, 0);
        if (lf0 < 0) {
            if (buf.size() > kMaxLine) {
                error = QStringLiteral("command line longer than %1 bytes").arg(kMaxLine);
                return false;
            }
            return true;
        }
        const QByteArray command = lineText(buf, 0, lf0);
        const int nargs = argumentLines(command);
        if (nargs < 0) {
            error = QStringLiteral("unknown command \"%1\"").arg(QString::fromLatin1(command.left(64)));
            return false;
        }
        QStringList args;
        int pos = lf0 + 1;
        bool complete = true;
        for (int i = 0; i < nargs; ++i) {
            int lf;
            if (command == "CONTENT" && i == 1) {
                bool bad = false;
                lf = contentArgEnd(buf, pos, bad);
                if (bad) {
                    error = QStringLiteral("bad CONTENT length");
                    return false;
                }
            } else {
                lf = lineEnd(buf, pos);
            }
            if (lf < 0) {
                complete = false;
                break;
            }
            // For CONTENT the second argument keeps its leading count and the space after it.
            args << QString::fromUtf8(lineText(buf, pos, lf));
            pos = lf + 1;
        }
        if (!complete) {
            if (buf.size() > kMaxLine) {
                error = QStringLiteral("request longer than %1 bytes").arg(kMaxLine);
                return false;
            }
            return true;
        }
        const QByteArray raw = buf.left(pos);
        buf.remove(0, pos);
        handle(c, QString::fromLatin1(command), args, raw);
    }
    return true;
}

void CommandServer::handle(Conn &c, const QString &name, const QStringList &args, const QByteArray &raw)
{
    SimCommand cmd;
    cmd.name = name;
    cmd.args = args;
    cmd.timeMs = m_sim->recorder()->elapsedMs();
    // Optional, so that a scripted empty reply, which suppresses the answer, differs from no
    // script at all, which falls back to defaultReply().
    std::optional<QByteArray> scripted;
    int delayMs = 0;
    {
        // Everything needed is copied out here, so the mutex is not held while recording or
        // replying. The delay applies to built-in replies as well as scripted ones.
        QMutexLocker lock(&m_sim->m_mutex);
        m_sim->m_commands.append(cmd);
        if (m_sim->m_commandReplies.contains(name))
            scripted = m_sim->m_commandReplies.value(name);
        delayMs = m_sim->m_commandReplyDelays.value(name, 0);
    }
    m_sim->recorder()->record(Channel::Command, QStringLiteral("command"), raw,
                              {{QStringLiteral("name"), name}, {QStringLiteral("args"), args}}, c.peer);
    const QByteArray out = scripted ? *scripted : defaultReply(name, args);
    if (!out.isEmpty() && delayMs > 0) {
        replyLater(c, name, out, delayMs);
    } else if (!out.isEmpty()) {
        reply(c, out);
        m_sim->recorder()->record(Channel::Command, QStringLiteral("reply"), out,
                                  {{QStringLiteral("name"), name}}, c.peer);
    } else if (m_sim->fault(m_channel).fault == Fault::CloseMidStream
               && m_sim->fault(m_channel).param == 0) {
        reply(c, QByteArray()); // the fault closes even where no reply is due
    }
}

// The timer callback captures copies and a QPointer instead of the Conn, since the connection may
// be gone when it fires; a deleted or disconnected socket then means no reply and no record.
// Parsing does not wait for the delay, so a later request may be answered first.
void CommandServer::replyLater(Conn &c, const QString &name, const QByteArray &out, int delayMs)
{
    QPointer<QTcpSocket> s(c.socket);
    const QString peer = c.peer;
    QTimer::singleShot(delayMs, this, [this, s, name, out, peer] {
        if (!s || s->state() != QAbstractSocket::ConnectedState)
            return;
        s->write(out);
        s->flush();
        m_sim->recorder()->record(Channel::Command, QStringLiteral("reply"), out, {{QStringLiteral("name"), name}}, peer);
    });
}

// An empty result means that no reply is sent, which is the case for names not handled below, such
// as "KEYEVENT".
QByteArray CommandServer::defaultReply(const QString &name, const QStringList &args) const
{
    const SimIdentity id = m_sim->identity();
    if (name == QLatin1String("GETPASSWORDCONFIG"))
        return id.requirePassword ? QByteArray("password required") : QByteArray("open");
    if (name == QLatin1String("CHECKPASSWORD")) {
        // When no password is required, any argument succeeds, even a missing one.
        const bool ok = !id.requirePassword || args.value(0) == id.password;
        return ok ? QByteArray("success") : QByteArray("fail");
    }
    if (name == QLatin1String("getServerInfo")) {
        QJsonObject o;
        o.insert(QStringLiteral("name"), id.name);
        // Sent as a string of hex digits without a prefix, so 255 becomes "ff".
        o.insert(QStringLiteral("feature"), QString::number(id.effectiveFeature(), 16));
        o.insert(QStringLiteral("productType"), id.productType);
        o.insert(QStringLiteral("lite"), id.lite);
        o.insert(QStringLiteral("versionFeature"), id.versionFeature);
        o.insert(QStringLiteral("extraInfo"), id.extraInfo);
        return QJsonDocument(o).toJson(QJsonDocument::Compact);
    }
    if (name == QLatin1String("getListenedPort")) {
        const SimPorts b = m_sim->boundPorts();
        QJsonObject ports;
        // The keys are fixed strings; only the values vary, taken from boundPorts() on each
        // request.
        ports.insert(QStringLiteral("51030"), b.frames);
        ports.insert(QStringLiteral("51040"), b.session);
        ports.insert(QStringLiteral("51060"), b.heartbeat);
        ports.insert(QStringLiteral("52020"), b.remoteInput);
        ports.insert(QStringLiteral("52030"), b.mirrorState);
        ports.insert(QStringLiteral("57395"), b.json);
        QJsonObject o;
        o.insert(QStringLiteral("hasChanged"), id.dynamicPorts);
        o.insert(QStringLiteral("ports"), ports);
        return QJsonDocument(o).toJson(QJsonDocument::Compact);
    }
    return QByteArray();
}

} // namespace receiversim
