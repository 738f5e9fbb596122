/*
 * Sends frames over a blocking TCP socket: push() writes a header, then the payload in chunks, and
 * lets each chunk drain before the next so that little piles up in the socket's buffer. open()
 * creates the socket in the calling thread, so push() and close() belong in that thread too. The
 * cancel callback is asked during the payload, so a stop need not wait for a whole frame.
 */
#include "sender/socketframesink.h"

#include "platform/tick.h"
#include "sender/frameheader.h"
#include "shell/logging/qslog.h"

#include <QElapsedTimer>
#include <QTcpSocket>

SocketFrameSink::SocketFrameSink(const QString &address, int port, std::function<bool()> cancelled)
    : m_address(address), m_port(port), m_cancelled(std::move(cancelled))
{
}

SocketFrameSink::~SocketFrameSink() = default;

bool SocketFrameSink::connected() const
{
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

bool SocketFrameSink::open()
{
    m_socket = std::make_unique<QTcpSocket>();
    m_socket->connectToHost(m_address, quint16(m_port), QIODevice::ReadWrite);
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, SendBufferSize);
    if (!m_socket->waitForConnected(ConnectWaitMs)) {
        QLOG_INFO() << "frame connection to" << m_address << m_port << "failed:" << m_socket->errorString();
        return false;
    }
    // Repeated because Qt ignores an option set while the socket has no engine yet, which can be
    // so before the connection stands.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    return true;
}

void SocketFrameSink::close() { m_socket.reset(); }

IFrameSink::Push SocketFrameSink::push(const unsigned char *data, int length, quint16 type)
{
    if (!connected()) {
        QLOG_INFO() << "state is disconnect";
        return Push::Lost;
    }
    unsigned char header[FrameHeader::Size];
    FrameHeader::forTicks(quint32(length), type, platform::tickMs()).writeTo(header);
    if (m_socket->write(reinterpret_cast<const char *>(header), FrameHeader::Size) != FrameHeader::Size)
        return Push::Lost;
    m_socket->flush();

    for (int offset = 0; offset < length; offset += ChunkSize) {
        // Returning here leaves the frame shorter than its header announced, so the receiver could
        // not find the start of a further frame on this connection.
        if (m_cancelled())
            return Push::Cancelled;
        if (!connected())
            return Push::Lost;
        const int n = qMin(ChunkSize, length - offset);
        if (m_socket->write(reinterpret_cast<const char *>(data) + offset, n) != n)
            return Push::Lost;
        m_socket->flush();
        m_maxPending.storeRelease(qMax(m_maxPending.loadAcquire(), m_socket->bytesToWrite()));
        // Up to WriteWaitMs for the chunk to leave; a stalled receiver must not make the
        // write buffer grow, so beyond a small bound the wait goes on.
        QElapsedTimer waited;
        waited.start();
        while (m_socket->bytesToWrite() > 0 && !m_cancelled() && connected()) {
            const qint64 left = WriteWaitMs - waited.elapsed();
            if (left <= 0 && m_socket->bytesToWrite() <= MaxPendingWrite)
                break;
            // Once the time is up, left is negative and the wait becomes 20 ms slices (left = -50
            // gives 20), so cancellation and disconnects are still noticed while too much is
            // pending.
            m_socket->waitForBytesWritten(int(qBound<qint64>(20, left, WriteWaitMs)));
        }
    }
    // Sent does not mean delivered: up to MaxPendingWrite bytes may still be in the socket's
    // buffer.
    return connected() ? Push::Sent : Push::Lost;
}
