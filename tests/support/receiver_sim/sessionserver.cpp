/*
 * Answers the requests of a casting session's control connection and records those it accepts.
 * consume() takes complete requests off the connection's buffer and branches on the method: SETUP
 * and OPTIONS build their replies from simulator settings, SET_PARAMETER gets an empty 200, and
 * TEARDOWN is recorded without a reply. The settings are read under the simulator's mutex, which
 * is released before a reply is recorded or sent. A request that does not parse or is not expected
 * makes consume() return false with an error text.
 */
#include "receiver_sim/sessionserver.h"

#include "receiver_sim/plistvariant.h"
#include "receiver_sim/receiversim.h"
#include "receiver_sim/rtsprequest.h"

#include <QJsonDocument>

namespace receiversim {

static const QByteArray kPlistType = "application/x-apple-binary-plist";

SessionServer::SessionServer(ReceiverSim *sim, QObject *parent)
    : TcpChannelServer(sim, Channel::Session, parent)
{
}

// Only the body is broken: Content-Length 12 matches the 8 bytes of "bplist00" plus four 0xff
// bytes, so the reply is framed correctly and fails at decoding.
QByteArray SessionServer::malformed(const QByteArray &reply) const
{
    Q_UNUSED(reply)
    return QByteArray("RTSP/1.0 200 OK\r\nCSeq: 0\r\nContent-Length: 12\r\n\r\nbplist00") + QByteArray(4, '\xff');
}

bool SessionServer::consume(Conn &c, QString &error)
{
    // The buffer may hold several requests, so the loop runs until no complete one is left; the
    // closing flag is checked again before each.
    while (!c.closing) {
        RtspRequest r;
        const RtspRequest::Result res = RtspRequest::take(c.buffer, r, error);
        if (res == RtspRequest::Bad)
            return false;
        if (res == RtspRequest::Incomplete)
            return true;
        if (r.method == "SETUP") {
            if (!handleSetup(c, r, error))
                return false;
        } else if (r.method == "OPTIONS") {
            handleOptions(c, r);
        } else if (r.method == "SET_PARAMETER") {
            QVariantMap f = r.headerMap();
            f.insert(QStringLiteral("uri"), QString::fromLatin1(r.uri));
            m_sim->recorder()->record(Channel::Session, QStringLiteral("set-parameter"), r.raw, f, c.peer);
            replyTo(c, r.method, rtspReply(r.header("CSeq"), QByteArray()));
        } else if (r.method == "TEARDOWN") {
            QVariantMap f = r.headerMap();
            f.insert(QStringLiteral("uri"), QString::fromLatin1(r.uri));
            QVariant body;
            // A body is optional here, but one that is sent must decode.
            if (!r.body.isEmpty()) {
                if (!binaryPlistToVariant(r.body, body)) {
                    error = QStringLiteral("TEARDOWN body is not a binary property list");
                    return false;
                }
                f.insert(QStringLiteral("body"), body);
            }
            m_sim->recorder()->record(Channel::Session, QStringLiteral("teardown"), r.raw, f, c.peer);
        } else {
            error = QStringLiteral("unexpected method %1").arg(QString::fromLatin1(r.method.left(32)));
            return false;
        }
    }
    return true;
}

bool SessionServer::handleSetup(Conn &c, const RtspRequest &r, QString &error)
{
    QVariant root;
    if (!binaryPlistToVariant(r.body, root) || root.userType() != QMetaType::QVariantMap) {
        error = QStringLiteral("SETUP body is not a binary property-list dictionary");
        return false;
    }
    // On an empty list value(0) gives an invalid QVariant and so an empty map, which lets the size
    // be checked afterwards.
    const QVariantList streams = root.toMap().value(QStringLiteral("streams")).toList();
    const QVariantMap stream = streams.value(0).toMap();
    if (streams.size() != 1 || !stream.contains(QStringLiteral("type"))) {
        error = QStringLiteral("SETUP body without one stream with a type");
        return false;
    }
    const qint64 type = stream.value(QStringLiteral("type")).toLongLong();
    QVariantMap f = r.headerMap();
    f.insert(QStringLiteral("uri"), QString::fromLatin1(r.uri));
    f.insert(QStringLiteral("stream"), stream);

    QByteArray body;
    if (type == 110) {
        m_sim->recorder()->record(Channel::Session, QStringLiteral("setup-video"), r.raw, f, c.peer);
        std::optional<QByteArray> scripted;
        QVariantMap m;
        {
            QMutexLocker lock(&m_sim->m_mutex);
            scripted = m_sim->m_videoSetupReply;
            // The video reply carries its numbers as strings, so a width of 1920 goes out as
            // "1920"; the OPTIONS reply inserts the same settings unconverted.
            m.insert(QStringLiteral("casting_win_width"), QString::number(m_sim->m_castWidth));
            m.insert(QStringLiteral("casting_win_height"), QString::number(m_sim->m_castHeight));
            m.insert(QStringLiteral("Framerate"), QString::number(m_sim->m_castFps));
            m.insert(QStringLiteral("feature"), QString::number(m_sim->m_castFeature));
        }
        // A scripted body replaces the built one whole, even when it is set but empty.
        body = scripted ? *scripted : variantToBinaryPlist(m);
    } else if (type == 96) {
        m_sim->recorder()->record(Channel::Session, QStringLiteral("setup-audio"), r.raw, f, c.peer);
        std::optional<QByteArray> scripted;
        QVariantMap s;
        {
            QMutexLocker lock(&m_sim->m_mutex);
            scripted = m_sim->m_audioSetupReply;
            // A setting of -2 selects the port actually bound; other values go out as they are,
            // whether or not anything listens there.
            const int data = m_sim->m_audioDataPort == -2 ? m_sim->m_bound.audioData : m_sim->m_audioDataPort;
            const int control = m_sim->m_audioControlPort == -2 ? m_sim->m_bound.audioControl
                                                                : m_sim->m_audioControlPort;
            s.insert(QStringLiteral("dataPort"), qint64(data));
            s.insert(QStringLiteral("controlPort"), qint64(control));
            // Unlike the two ports above, a negative value other than -2, such as -1, leaves the
            // key out of the reply.
            if (m_sim->m_mousePort == -2)
                s.insert(QStringLiteral("mousePort"), qint64(m_sim->m_bound.cursor));
            else if (m_sim->m_mousePort >= 0)
                s.insert(QStringLiteral("mousePort"), qint64(m_sim->m_mousePort));
        }
        body = scripted ? *scripted
                        : variantToBinaryPlist(QVariantMap{{QStringLiteral("streams"), QVariantList{s}}});
    } else {
        error = QStringLiteral("SETUP for unknown stream type %1").arg(type);
        return false;
    }
    const QByteArray out = rtspReply(r.header("CSeq"), body, kPlistType);
    // Logged before replyTo(), so the event holds the regular reply even when a fault changes what
    // is sent.
    m_sim->recorder()->record(Channel::Session, QStringLiteral("reply"), out, {}, c.peer);
    replyTo(c, r.method, out);
    return true;
}

void SessionServer::handleOptions(Conn &c, const RtspRequest &r)
{
    QVariantMap f = r.headerMap();
    f.insert(QStringLiteral("uri"), QString::fromLatin1(r.uri));
    m_sim->recorder()->record(Channel::Session, QStringLiteral("options"), r.raw, f, c.peer);
    QJsonObject o;
    std::optional<QByteArray> scripted;
    {
        QMutexLocker lock(&m_sim->m_mutex);
        scripted = m_sim->m_optionsReplyBody;
        o = m_sim->m_optionsExtra;
        // Inserted after the extras, so these values replace extras with the same key.
        o.insert(QStringLiteral("casting_win_width"), m_sim->m_castWidth);
        o.insert(QStringLiteral("casting_win_height"), m_sim->m_castHeight);
        o.insert(QStringLiteral("Framerate"), m_sim->m_castFps);
        o.insert(QStringLiteral("feature"), m_sim->m_castFeature);
        // One-shot: the flag is read and cleared under one lock, so setting it marks at most one
        // reply. It is used up even when a scripted body is sent instead.
        if (m_sim->m_idrOnce) {
            o.insert(QStringLiteral("idr_req"), 1);
            m_sim->m_idrOnce = false;
        }
    }
    const QByteArray out = rtspReply(r.header("CSeq"), scripted ? *scripted : QJsonDocument(o).toJson(QJsonDocument::Compact));
    m_sim->recorder()->record(Channel::Session, QStringLiteral("reply"), out, {}, c.peer);
    replyTo(c, r.method, out);
}

// An empty list lets the fault act on every method. With only OPTIONS listed, an OPTIONS reply
// goes through reply() and a SETUP reply through writeRaw().
void SessionServer::replyTo(Conn &c, const QByteArray &method, const QByteArray &bytes)
{
    QStringList only;
    {
        QMutexLocker lock(&m_sim->m_mutex);
        only = m_sim->m_sessionFaultRequests;
    }
    if (only.isEmpty() || only.contains(QString::fromLatin1(method)))
        reply(c, bytes);
    else
        writeRaw(c, bytes);
}

} // namespace receiversim
