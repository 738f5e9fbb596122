/*
 * Keeps a TCP connection to a receiver going and exchanges newline-ended messages over it. run()
 * makes one attempt after another; on success serve() sends what write() has queued and lets
 * read() take in data while it waits. The socket and the line buffer belong to the worker thread
 * alone, so they have no lock; the queue and the address have a mutex each, and a close asked for
 * on another thread is passed on through an atomic flag.
 */
#include "connect/socketowner.h"

#include "shell/logging/peerlograte.h"
#include "shell/logging/qslog.h"
#include "shell/socketporttool.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpSocket>
#include <QThread>

SocketOwner::SocketOwner(const QString &ip, int port)
    : m_ip(ip)
    , m_port(port > 0 ? port : socketPortTool::getInstance()->getMessagePort())
{
}

// The stop has to happen here: by the time the base destructor runs, the members used by run() are
// destroyed.
SocketOwner::~SocketOwner()
{
    stop();
}

void SocketOwner::write(QByteArray data)
{
    // Line breaks inside a message would split it in two for the peer; the one appended marks its
    // end.
    data.replace('\n', QByteArray());
    data.append('\n');
    QMutexLocker lock(&m_queueMutex);
    m_queue.append(data);
}

bool SocketOwner::takeNextInto(QByteArray &out)
{
    QMutexLocker lock(&m_queueMutex);
    if (m_queue.isEmpty())
        return false;
    out = m_queue.takeFirst();
    return true;
}

QByteArray SocketOwner::takeNext()
{
    QByteArray out;
    takeNextInto(out);
    return out;
}

void SocketOwner::clearQueue()
{
    QMutexLocker lock(&m_queueMutex);
    m_queue.clear();
}

int SocketOwner::queuedCount()
{
    QMutexLocker lock(&m_queueMutex);
    return m_queue.size();
}

// Only stores the address: a connection already up stays, and run() reads the new address at its
// next attempt.
void SocketOwner::connectServer(QString ip)
{
    QMutexLocker lock(&m_addressMutex);
    m_ip = ip;
}

void SocketOwner::read()
{
    if (!m_socket || m_socket->bytesAvailable() <= 0)
        return;
    QLOG_PEER_DEBUG(m_socket->peerAddress().toString(), "JSON channel reads")
        << "SocketOwner::read" << " currentThreadId" << QThread::currentThread();
    QByteArray chunk = m_socket->readAll();
    const int zero = chunk.indexOf('\0');
    if (zero >= 0)
        chunk.truncate(zero);
    // With "ab" held back and "c\nde" arriving, "abc\n" is emitted and "de" stays. Cutting at line
    // ends also keeps a multi-byte UTF-8 character from being split.
    m_lineBuffer.append(chunk);
    // Only whole lines go on; the unfinished tail waits for the next read.
    const int lastEnd = m_lineBuffer.lastIndexOf('\n');
    if (lastEnd >= 0) {
        const QByteArray lines = m_lineBuffer.left(lastEnd + 1);
        m_lineBuffer.remove(0, lastEnd + 1);
        emit receCmd(QString::fromUtf8(lines));
    }
    if (m_lineBuffer.size() > MaxLineBytes) {
        QLOG_ERROR() << "SocketOwner: line from" << m_socket->peerAddress().toString() << "exceeds"
                     << MaxLineBytes << "bytes; closing the connection";
        m_lineBuffer.clear();
        m_socket->abort();
    }
}

void SocketOwner::disconnectServer()
{
    // A QTcpSocket may only be used on its own thread, so other callers leave a flag that serve()
    // picks up on its next round.
    if (QThread::currentThread() != m_workerThread.loadAcquire()) {
        m_closeRequested.storeRelease(1);
        return;
    }
    if (!m_socket)
        return;
    if (m_socket->state() == QAbstractSocket::ConnectedState) {
        m_socket->disconnectFromHost();
        if (m_socket->state() != QAbstractSocket::UnconnectedState)
            m_socket->waitForDisconnected(1000);
    } else {
        QLOG_DEBUG() << "socketOwner is disconnect";
    }
}

void SocketOwner::serve()
{
    QByteArray message;
    // After a stop the queue is still sent out, as long as the connection holds.
    while (keepRunning() || queuedCount() > 0) {
        if (m_closeRequested.fetchAndStoreOrdered(0))
            disconnectServer();
        if (!takeNextInto(message)) {
            // read() runs from inside this wait through readyRead. A dropped connection
            // returns from the wait at once; it is noticed at the next send.
            if (m_socket->state() == QAbstractSocket::ConnectedState)
                m_socket->waitForReadyRead(100);
            else
                QThread::msleep(100);
            continue;
        }
        if (m_socket->state() != QAbstractSocket::ConnectedState) {
            QLOG_DEBUG() << " break socket disconnect";
            break;
        }
        QLOG_DEBUG() << "write pkt data" << message;
        m_socket->write(message);
        m_socket->flush();
        m_socket->waitForBytesWritten(100);
    }
}

void SocketOwner::run()
{
    QLOG_DEBUG() << "SocketOwner::run" << QThread::currentThread();
    m_workerThread.storeRelease(QThread::currentThread());
    QElapsedTimer attempt;
    while (keepRunning()) {
        QString ip;
        {
            QMutexLocker lock(&m_addressMutex);
            ip = m_ip;
        }
        QLOG_DEBUG() << "current_ip " << ip;
        attempt.start();
        // Half a line from the last connection must not join the first line of this one; likewise
        // an old close request must not end the new connection.
        m_lineBuffer.clear();
        m_closeRequested.storeRelease(0);
        m_socket = new QTcpSocket;
        // Keeps what a peer can make us hold near the line limit.
        m_socket->setReadBufferSize(2 * MaxLineBytes);
        m_socket->connectToHost(ip, quint16(m_port));
        if (m_socket->waitForConnected(ConnectWaitMs)) {
            QLOG_DEBUG() << "connected ";
            m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            // Direct, so that read() runs on the worker; an automatic connection would queue it to
            // the thread the SocketOwner object lives in.
            connect(m_socket, &QTcpSocket::readyRead, this, &SocketOwner::read, Qt::DirectConnection);
            emit socketConnectSignal();
            serve();
            disconnect(m_socket, &QTcpSocket::readyRead, this, &SocketOwner::read);
        } else {
            QLOG_DEBUG() << "Connect 57395 failed!" << "port" << m_port << m_socket->errorString();
        }
        // Messages left from this attempt are dropped, so the next connection does not start with
        // old ones.
        clearQueue();
        disconnectServer();
        delete m_socket;
        m_socket = nullptr;
        // A refused or dropped connection comes back at once on Linux: keep the pace.
        while (keepRunning() && attempt.elapsed() < m_retryIntervalMs)
            QThread::msleep(20);
    }
    QLOG_DEBUG() << "desktop_event thread exit.";
}
