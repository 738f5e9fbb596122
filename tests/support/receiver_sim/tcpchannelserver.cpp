/*
 * Runs the listening socket of one simulator channel and the connections it accepts. Bytes travel
 * from readyRead, or from the slow timer under SlowReading, through readFrom into the connection's
 * buffer and on to the subclass's consume; answers return through reply, which chooses the
 * delivery by fault. The fault is fetched afresh at accept, read and reply, but the listening
 * socket, buffer limits and slow timer of open connections follow it through applyFault. m_conns
 * holds the connection records by shared pointer, and a record's closing flag stops further reads
 * and writes while it is torn down.
 */
#include "receiver_sim/tcpchannelserver.h"

#include "receiver_sim/receiversim.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSharedPointer>
#include <QTcpSocket>
#include <QtDebug>

namespace receiversim {

// With the default chunk of 600 bytes, 20 ticks a second let a connection deliver at most about
// 12000 bytes per second.
static const int kSlowTickMs = 50;

TcpChannelServer::TcpChannelServer(ReceiverSim *sim, Channel channel, QObject *parent)
    : QObject(parent), m_sim(sim), m_channel(channel), m_server(this)
{
    connect(&m_server, &QTcpServer::newConnection, this, &TcpChannelServer::onNewConnection);
    m_slowTimer.setInterval(kSlowTickMs);
    connect(&m_slowTimer, &QTimer::timeout, this, &TcpChannelServer::onSlowTick);
}

TcpChannelServer::~TcpChannelServer()
{
    // The sockets are children of m_server, which is destroyed after m_conns, so they are detached
    // here; otherwise their disconnected handler could run on a table that is already gone.
    close();
}

bool TcpChannelServer::listen(const QHostAddress &address, quint16 port)
{
    m_address = address;
    if (!m_server.listen(address, port)) {
        qWarning("receiver-sim: %s cannot listen on %s:%u: %s", qPrintable(channelName(m_channel)),
                 qPrintable(address.toString()), port, qPrintable(m_server.errorString()));
        return false;
    }
    // Port 0 lets the system pick a port, so the real number is read back; applyFault needs it to
    // reopen the same port.
    m_port = m_server.serverPort();
    m_listening = true;
    // A fault set beforehand takes hold now. Under RefuseConnections the socket has just been
    // opened and is closed again at once, yet the port is known and the result is true.
    applyFault();
    return true;
}

void TcpChannelServer::close()
{
    m_server.close();
    m_listening = false;
    const auto conns = m_conns.values();
    m_conns.clear();
    for (const ConnPtr &c : conns) {
        c->closing = true;
        // Must come before abort(), whose disconnected() would otherwise run the handler. As a
        // result a close() neither records "disconnected" nor calls onDisconnected.
        c->socket->disconnect(this);
        c->socket->abort();
        c->socket->deleteLater();
    }
}

void TcpChannelServer::applyFault()
{
    // Before a successful listen there is no port to reopen, and after close() the socket has to
    // stay shut.
    if (!m_listening)
        return;
    const FaultSpec f = m_sim->fault(m_channel);
    if (f.fault == Fault::RefuseConnections) {
        // Closing the listening socket makes the kernel refuse new connections.
        if (m_server.isListening())
            m_server.close();
    } else if (!m_server.isListening()) {
        if (!m_server.listen(m_address, m_port))
            qWarning("receiver-sim: %s cannot listen again on port %u", qPrintable(channelName(m_channel)), m_port);
    }
    if (f.fault == Fault::SlowReading) {
        const int chunk = f.param > 0 ? f.param : 600;
        // A full read buffer makes Qt stop taking data from the system, so the backlog presses
        // back on the sender instead of piling up here.
        for (const ConnPtr &c : qAsConst(m_conns))
            c->socket->setReadBufferSize(chunk);
        m_slowTimer.start();
    } else {
        m_slowTimer.stop();
        for (const ConnPtr &c : qAsConst(m_conns)) {
            // Zero lifts the limit. Data already buffered may raise no new readyRead, so the
            // signal is queued by hand, on the socket itself because onReadyRead finds the
            // connection through sender().
            c->socket->setReadBufferSize(0);
            if (c->socket->bytesAvailable() > 0)
                QMetaObject::invokeMethod(c->socket, "readyRead", Qt::QueuedConnection);
        }
    }
}

void TcpChannelServer::onNewConnection()
{
    // One newConnection signal can stand for several waiting clients, so the queue is emptied.
    while (QTcpSocket *s = m_server.nextPendingConnection()) {
        ConnPtr c(new Conn);
        c->socket = s;
        c->peer = QStringLiteral("%1:%2").arg(s->peerAddress().toString()).arg(s->peerPort());
        s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        const FaultSpec f = m_sim->fault(m_channel);
        if (f.fault == Fault::SlowReading)
            s->setReadBufferSize(f.param > 0 ? f.param : 600);
        m_conns.insert(s, c);
        {
            QMutexLocker lock(&m_sim->m_mutex);
            ++m_sim->m_totalConnections;
        }
        connect(s, &QTcpSocket::readyRead, this, &TcpChannelServer::onReadyRead);
        connect(s, &QTcpSocket::disconnected, this, [this, s] {
            // take() yields null when the record has already been removed, so onDisconnected runs
            // once per connection whichever path ends it.
            ConnPtr c = m_conns.take(s);
            if (c) {
                m_sim->recorder()->record(m_channel, QStringLiteral("disconnected"), QByteArray(), {}, c->peer);
                onDisconnected(*c);
            }
            s->deleteLater();
        });
        m_sim->recorder()->record(m_channel, QStringLiteral("connected"), QByteArray(), {}, c->peer);
        onConnected(*c);
    }
}

void TcpChannelServer::onReadyRead()
{
    auto *s = qobject_cast<QTcpSocket *>(sender());
    ConnPtr c = m_conns.value(s);
    if (!c)
        return;
    if (m_sim->fault(m_channel).fault == Fault::SlowReading)
        return; // the slow tick reads
    readFrom(c, -1);
}

// Walks a copy of the table, because readFrom can drop a connection and thereby change m_conns
// during the loop.
void TcpChannelServer::onSlowTick()
{
    const FaultSpec f = m_sim->fault(m_channel);
    const int chunk = f.param > 0 ? f.param : 600;
    const auto conns = m_conns.values();
    for (const ConnPtr &c : conns)
        readFrom(c, chunk);
}

// Takes everything available when maxBytes is negative, otherwise at most that many bytes. The raw
// log is written before the fault check and the parsing, so it also holds bytes that lead to a
// close.
void TcpChannelServer::readFrom(const ConnPtr &c, qint64 maxBytes)
{
    if (c->closing)
        return;
    const QByteArray bytes = maxBytes < 0 ? c->socket->readAll() : c->socket->read(maxBytes);
    if (bytes.isEmpty())
        return;
    c->received += bytes.size();
    m_sim->recorder()->recordRaw(m_channel, bytes);
    c->buffer.append(bytes);

    const FaultSpec f = m_sim->fault(m_channel);
    // received counts the connection's whole life, not the buffer. With a parameter of 10, a first
    // read of 20 bytes closes the connection before consume sees any of it; parameter 0 is handled
    // in reply.
    if (f.fault == Fault::CloseMidStream && f.param > 0 && c->received >= f.param) {
        dropConnection(*c, QStringLiteral("fault: closing after %1 bytes").arg(c->received));
        return;
    }
    QString error;
    if (!consume(*c, error)) {
        qWarning("receiver-sim: %s: bad input from %s: %s", qPrintable(channelName(m_channel)),
                 qPrintable(c->peer), qPrintable(error));
        m_sim->recorder()->record(m_channel, QStringLiteral("error"), c->buffer.left(256),
                                  {{QStringLiteral("error"), error}}, c->peer);
        dropConnection(*c, error);
    }
}

QByteArray TcpChannelServer::malformed(const QByteArray &reply) const
{
    Q_UNUSED(reply)
    return QByteArray("\x01\xfe}{ not a valid reply ]\r\n", 26);
}

void TcpChannelServer::reply(Conn &c, const QByteArray &bytes)
{
    if (c.closing)
        return;
    const FaultSpec f = m_sim->fault(m_channel);
    switch (f.fault) {
    case Fault::Silence:
        // Recorded, so that a test knows which requests went unanswered even when the
        // fault came between a request and its answer.
        m_sim->recorder()->record(m_channel, QStringLiteral("withheld"), bytes, {}, c.peer);
        return;
    case Fault::CloseMidStream:
        if (f.param == 0) {
            dropConnection(c, QStringLiteral("fault: closing instead of replying"));
            return;
        }
        break;
    case Fault::MalformedReplies:
        writeRaw(c, malformed(bytes));
        return;
    case Fault::SplitReplies:
        writeSplit(c, bytes, f.param > 0 ? f.param : 200);
        return;
    case Fault::EndlessReplies:
        // The parameter counts MiB, 256 by default. Widening to qint64 comes first, since 2048 MiB
        // would already overflow an int.
        writeEndless(c, bytes, qint64(f.param > 0 ? f.param : 256) * 1024 * 1024);
        return;
    default:
        break;
    }
    writeRaw(c, bytes);
}

void TcpChannelServer::writeRaw(Conn &c, const QByteArray &bytes)
{
    if (c.closing || bytes.isEmpty())
        return;
    c.socket->write(bytes);
    c.socket->flush();
    c.repliedOnce = true;
}

void TcpChannelServer::writeSplit(Conn &c, const QByteArray &bytes, int delayMs)
{
    if (bytes.size() < 2) {
        writeRaw(c, bytes);
        return;
    }
    // For 5 bytes, 2 go out now and 3 after the delay. The QPointer turns null if the socket is
    // deleted in between, and the state check covers one that is closed but not yet deleted.
    const int half = bytes.size() / 2;
    writeRaw(c, bytes.left(half));
    QPointer<QTcpSocket> s(c.socket);
    const QByteArray rest = bytes.mid(half);
    QTimer::singleShot(delayMs, this, [s, rest] {
        if (s && s->state() == QAbstractSocket::ConnectedState) {
            s->write(rest);
            s->flush();
        }
    });
}

// Sends half of the reply, then filler until capBytes or the time limit is reached, and drops the
// connection. Each bytesWritten refills the queue, so the stream runs at the client's reading
// speed.
void TcpChannelServer::writeEndless(Conn &c, const QByteArray &bytes, qint64 capBytes)
{
    if (c.state.value(QStringLiteral("endless")).toBool())
        return; // one stream per connection: it already never ends
    c.state.insert(QStringLiteral("endless"), true);
    m_sim->recorder()->record(m_channel, QStringLiteral("endless"), QByteArray(), {}, c.peer);
    writeRaw(c, bytes.left(bytes.size() / 2));
    constexpr qint64 kChunk = 64 * 1024;
    constexpr qint64 kQueued = 4 * kChunk; // what waits in our own buffer at most
    constexpr int kLimitMs = 20000;
    const QByteArray filler(int(kChunk), 'x');
    QPointer<QTcpSocket> s(c.socket);
    // The lambda is copied into the signal connection and the timer; shared pointers make the
    // copies work on one byte count and one clock.
    auto sent = QSharedPointer<qint64>::create(0);
    auto started = QSharedPointer<QElapsedTimer>::create();
    started->start();
    const QString peer = c.peer;
    const auto topUp = [this, s, filler, sent, started, capBytes, peer] {
        if (!s || s->state() != QAbstractSocket::ConnectedState)
            return;
        // From an empty queue, four writes of 65536 bytes reach 262144 and the loop pauses until
        // the socket has sent some.
        while (s->bytesToWrite() < kQueued && *sent < capBytes) {
            s->write(filler);
            *sent += filler.size();
        }
        if (*sent >= capBytes || started->elapsed() > kLimitMs) {
            ConnPtr conn = m_conns.value(s.data());
            if (conn)
                dropConnection(*conn, QStringLiteral("fault: endless reply ended after %1 bytes").arg(*sent));
        }
    };
    connect(c.socket, &QTcpSocket::bytesWritten, this, topUp);
    // bytesWritten stops when the client stops reading: the time limit still ends the stream.
    QTimer::singleShot(kLimitMs + 100, this, topUp);
    topUp();
}

qint64 TcpChannelServer::bytesToWrite() const
{
    qint64 n = 0;
    for (const ConnPtr &c : m_conns)
        n += c->socket ? c->socket->bytesToWrite() : 0;
    return n;
}

void TcpChannelServer::broadcast(const QByteArray &bytes)
{
    // A copy again, since reply can drop a connection under CloseMidStream.
    const auto conns = m_conns.values();
    for (const ConnPtr &c : conns)
        reply(*c, bytes);
}

void TcpChannelServer::dropConnection(Conn &c, const QString &why)
{
    if (c.closing)
        return;
    c.closing = true;
    m_sim->recorder()->record(m_channel, QStringLiteral("closed"), QByteArray(),
                              {{QStringLiteral("reason"), why}}, c.peer);
    // abort() emits disconnected(), which removes the connection; the shared
    // pointer held by the caller keeps `c` valid until it returns.
    QTcpSocket *s = c.socket;
    s->abort();
    // Reached with the record still present when abort() did not lead to the disconnected handler;
    // the clean-up is then done here. deleteLater() is used because the socket may still be inside
    // one of its own signals.
    if (m_conns.contains(s)) {
        ConnPtr keep = m_conns.take(s);
        onDisconnected(*keep);
        s->deleteLater();
    }
}

} // namespace receiversim
