/*
 * Stands in for a receiver by keeping or just counting packets in memory, with one mutex over all
 * changing state. open() and loseStream() decide what push() answers, and each accepted packet
 * wakes waitForCount(). Closing or reopening clears neither packets nor count, and does not undo
 * loseStream().
 */
#include "sender/recordingframesink.h"

#include <QDeadlineTimer>

RecordingFrameSink::RecordingFrameSink(bool openResult, bool keep)
    : m_openResult(openResult), m_keep(keep)
{
}

bool RecordingFrameSink::open()
{
    QMutexLocker lock(&m_mutex);
    m_open = m_openResult;
    return m_openResult;
}

IFrameSink::Push RecordingFrameSink::push(const unsigned char *data, int length, quint16 type)
{
    // Copied under the lock but called outside it, so the callback may use the sink itself without
    // deadlocking on the mutex.
    std::function<void(const unsigned char *, int, quint16)> onPacket;
    {
        QMutexLocker lock(&m_mutex);
        if (m_lost || !m_open)
            return Push::Lost;
        onPacket = m_onPacket;
    }
    if (onPacket)
        onPacket(data, length, type);
    QMutexLocker lock(&m_mutex);
    if (m_keep)
        m_packets.append(Packet{type, QByteArray(reinterpret_cast<const char *>(data), length)});
    // Counts packets that are not stored too, so with keep off count() grows while packets() stays
    // empty.
    ++m_count;
    m_arrived.wakeAll();
    return Push::Sent;
}

void RecordingFrameSink::close()
{
    QMutexLocker lock(&m_mutex);
    m_open = false;
}

void RecordingFrameSink::setOnPacket(std::function<void(const unsigned char *, int, quint16)> onPacket)
{
    QMutexLocker lock(&m_mutex);
    m_onPacket = std::move(onPacket);
}

void RecordingFrameSink::loseStream()
{
    QMutexLocker lock(&m_mutex);
    m_lost = true;
}

QList<RecordingFrameSink::Packet> RecordingFrameSink::packets() const
{
    QMutexLocker lock(&m_mutex);
    return m_packets;
}

int RecordingFrameSink::count() const
{
    QMutexLocker lock(&m_mutex);
    return m_count;
}

bool RecordingFrameSink::isOpen() const
{
    QMutexLocker lock(&m_mutex);
    return m_open;
}

bool RecordingFrameSink::waitForCount(int n, int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    QMutexLocker lock(&m_mutex);
    // Each push wakes the waiter, which sleeps again until n is reached: for n = 3, the first two
    // wake-ups only loop. All rounds share one deadline.
    while (m_count < n) {
        if (!m_arrived.wait(&m_mutex, deadline))
            return m_count >= n;
    }
    return true;
}
