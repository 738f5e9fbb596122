/*
 * Keeps a bounded event log with counts per channel and kind, plus a capped raw byte log, and lets
 * tests wait for entries. One mutex guards the events, counts, raw bytes and list of waiters, so
 * recording and querying may happen in different threads. record() stores and counts an event and
 * wakes the waiters in one locked step, then emits eventRecorded(). waitFor() is waitUntil() with
 * a count() test, and the queries return copies.
 */
#include "receiver_sim/simrecorder.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMutexLocker>
#include <QThread>
#include <QTimer>

namespace receiversim {

QString channelName(Channel c)
{
    switch (c) {
    case Channel::Discovery: return QStringLiteral("discovery");
    case Channel::Mdns: return QStringLiteral("mdns");
    case Channel::Command: return QStringLiteral("command");
    case Channel::Json: return QStringLiteral("json");
    case Channel::Heartbeat: return QStringLiteral("heartbeat");
    case Channel::MirrorState: return QStringLiteral("mirrorstate");
    case Channel::Session: return QStringLiteral("session");
    case Channel::Frames: return QStringLiteral("frames");
    case Channel::Audio: return QStringLiteral("audio");
    case Channel::Cursor: return QStringLiteral("cursor");
    case Channel::RemoteInput: return QStringLiteral("remoteinput");
    case Channel::Logs: return QStringLiteral("logs");
    }
    return QStringLiteral("?");
}

static const int kRawCap = 8 * 1024 * 1024;

SimRecorder::SimRecorder(QObject *parent) : QObject(parent)
{
    // Queued connections need the registered type to carry an event to another thread.
    qRegisterMetaType<receiversim::SimEvent>();
    m_clock.start();
}

void SimRecorder::record(Channel channel, const QString &kind, const QByteArray &data,
                         const QVariantMap &fields, const QString &peer)
{
    SimEvent e;
    e.timeMs = m_clock.elapsed();
    e.wallTime = QDateTime::currentDateTime();
    e.channel = channel;
    e.kind = kind;
    e.data = data;
    e.fields = fields;
    e.peer = peer;
    {
        QMutexLocker lock(&m_mutex);
        m_events.append(e);
        ++m_channelCounts[int(channel)];
        ++m_kindCounts[qMakePair(int(channel), kind)];
        // Drops a tenth at once so the vector is not shifted for each new event: with limit
        // 200000, event 200001 removes 20000 and leaves 180001. The counts go down with them, so
        // count() covers kept events only.
        if (m_events.size() > m_limit) {
            const int drop = qMax(1, m_limit / 10);
            for (int i = 0; i < drop; ++i) {
                const SimEvent &old = m_events.at(i);
                --m_channelCounts[int(old.channel)];
                --m_kindCounts[qMakePair(int(old.channel), old.kind)];
            }
            m_events.remove(0, drop);
            m_dropped += drop;
        }
        // Waking under the lock keeps the pointers valid, since waitUntil() removes its dispatcher
        // under the same lock before returning.
        for (QAbstractEventDispatcher *waiter : qAsConst(m_waiters))
            waiter->wakeUp();
    }
    // Emitted with the lock released: the mutex is not recursive, and a directly connected slot
    // may query the recorder.
    emit eventRecorded(e);
}

void SimRecorder::recordRaw(Channel channel, const QByteArray &bytes)
{
    QMutexLocker lock(&m_mutex);
    QByteArray &r = m_raw[int(channel)];
    if (r.size() < kRawCap)
        r.append(bytes.left(kRawCap - r.size()));
}

QVector<SimEvent> SimRecorder::events() const
{
    QMutexLocker lock(&m_mutex);
    return m_events;
}

QVector<SimEvent> SimRecorder::events(Channel channel, const QString &kind) const
{
    QMutexLocker lock(&m_mutex);
    QVector<SimEvent> out;
    for (const SimEvent &e : m_events)
        if (e.channel == channel && (kind.isEmpty() || e.kind == kind))
            out.append(e);
    return out;
}

int SimRecorder::count(Channel channel, const QString &kind) const
{
    QMutexLocker lock(&m_mutex);
    if (kind.isEmpty())
        return m_channelCounts.value(int(channel));
    return m_kindCounts.value(qMakePair(int(channel), kind));
}

SimEvent SimRecorder::last(Channel channel, const QString &kind) const
{
    QMutexLocker lock(&m_mutex);
    for (int i = m_events.size() - 1; i >= 0; --i) {
        const SimEvent &e = m_events.at(i);
        if (e.channel == channel && (kind.isEmpty() || e.kind == kind))
            return e;
    }
    // Without a match the result is a default SimEvent, whose channel is Command; its empty kind
    // tells it apart, not the channel.
    return SimEvent();
}

void SimRecorder::setLimit(int maxEvents)
{
    QMutexLocker lock(&m_mutex);
    // Takes effect in record(), one batch per event: with 1000 events stored and a new limit of
    // 100, each record() adds one and removes ten.
    m_limit = qMax(10, maxEvents);
}

int SimRecorder::dropped() const
{
    QMutexLocker lock(&m_mutex);
    return m_dropped;
}

QByteArray SimRecorder::raw(Channel channel) const
{
    QMutexLocker lock(&m_mutex);
    return m_raw.value(int(channel));
}

void SimRecorder::clear()
{
    // The dropped count and the clock carry on across a clear.
    QMutexLocker lock(&m_mutex);
    m_events.clear();
    m_channelCounts.clear();
    m_kindCounts.clear();
    m_raw.clear();
}

bool SimRecorder::waitFor(Channel channel, const QString &kind, int n, int timeoutMs) const
{
    return waitUntil([&] { return count(channel, kind) >= n; }, timeoutMs);
}

bool SimRecorder::waitUntil(const std::function<bool()> &condition, int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    // The calling thread sleeps in its event loop and looks again when something
    // happened: an event recorded (record() wakes every waiting thread's event
    // dispatcher, from whichever thread records), any other event it processes, or a
    // tick for conditions on state that changes without an event here.
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    if (dispatcher) {
        // Registered before the first check, so an event recorded between a check and the sleep
        // still wakes this thread.
        QMutexLocker lock(&m_mutex);
        m_waiters.append(dispatcher);
    }
    QTimer tick;
    // Also ends the wait in processEvents() regularly, so the deadline is noticed when nothing is
    // recorded.
    tick.start(10);
    bool met;
    while (!(met = condition())) {
        if (deadline.hasExpired()) {
            // One last look, for a condition that came true just as the time ran out.
            met = condition();
            break;
        }
        if (dispatcher) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        } else {
            // A thread without an event loop can only look again after a while.
            QThread::msleep(2);
        }
    }
    if (dispatcher) {
        QMutexLocker lock(&m_mutex);
        m_waiters.removeOne(dispatcher);
    }
    return met;
}

} // namespace receiversim
