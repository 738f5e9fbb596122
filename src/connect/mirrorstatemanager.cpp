#include "connect/mirrorstatemanager.h"

#include "shell/logging/logtext.h"
#include "shell/logging/peerlograte.h"
#include "shell/logging/qslog.h"
#include "shell/socketporttool.h"

#include <QTcpSocket>

#include <exception>

namespace {
const QString kStopNotice = QStringLiteral("STOP_MIRROR");
}

MirrorStateManager::MirrorStateManager(const QString &ip, int port)
    : QThread(nullptr)
    , m_ip(ip)
    , m_port(port > 0 ? port : socketPortTool::getInstance()->getMirrorStatePort())
{
    start(QThread::InheritPriority);
    QLOG_DEBUG() << "MirrorStateManager::MirrorStateManager" << "port" << m_port;
}

MirrorStateManager::~MirrorStateManager()
{
    quit();
    wait();
}

void MirrorStateManager::run()
{
    m_socket = new QTcpSocket;
    // Notices are a word long: the socket holds a little at a time, the word is
    // looked for across the pieces.
    m_socket->setReadBufferSize(ReadBufferBytes);
    m_socket->connectToHost(m_ip, quint16(m_port), QIODevice::ReadWrite);
    m_socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    // Both run in this thread: the socket lives here, this object's slots are called directly.
    connect(m_socket, &QTcpSocket::readyRead, this, &MirrorStateManager::getMessage, Qt::DirectConnection);
    connect(this, &MirrorStateManager::SignalStateMessag, this, &MirrorStateManager::dealStateMessage,
            Qt::DirectConnection);
    try {
        exec();
    } catch (...) {
        QLOG_ERROR() << QString::asprintf("(%p): an uncatched exception occured in the thread",
                                          static_cast<void *>(this));
    }
    m_socket->close();
    delete m_socket;
    m_socket = nullptr;
    QLOG_DEBUG() << "MirrorStateManager thread stopped";
}

void MirrorStateManager::getMessage()
{
    if (!m_socket || m_socket->bytesAvailable() <= 0)
        return;
    QByteArray chunk = m_socket->readAll();
    const int zero = chunk.indexOf('\0');
    const bool cut = zero >= 0;
    if (cut)
        chunk.truncate(zero);
    const QString text = QString::fromUtf8(chunk);
    // Every read is the receiver's to cause: its lines pass at a peer's rate.
    QLOG_PEER_DEBUG(m_ip, "mirroring state reads")
        << "Receive command: " << qUtf8Printable(boundedForLog(chunk, LoggedBytes));
    emit SignalStateMessag(text);
    if (cut)
        m_tail.clear(); // what followed the zero byte was dropped: do not join across it
}

void MirrorStateManager::dealStateMessage(QString cmd)
{
    const QString window = m_tail + cmd;
    if (window.contains(kStopNotice))
        m_mirroring.storeRelease(0);
    m_tail = window.right(kStopNotice.size() - 1);
}
