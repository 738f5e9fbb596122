#pragma once
// Thread-safe log of everything a simulated receiver received and sent.

#include "receiver_sim/simtypes.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QObject>
#include <QVector>

#include <functional>

class QAbstractEventDispatcher;

namespace receiversim {

class SimRecorder : public QObject {
    Q_OBJECT
public:
    explicit SimRecorder(QObject *parent = nullptr);

    void record(Channel channel, const QString &kind, const QByteArray &data = QByteArray(),
                const QVariantMap &fields = QVariantMap(), const QString &peer = QString());
    // Appends to the per-channel raw byte log (bytes as received from the client).
    void recordRaw(Channel channel, const QByteArray &bytes);

    QVector<SimEvent> events() const;
    QVector<SimEvent> events(Channel channel, const QString &kind = QString()) const;
    int count(Channel channel, const QString &kind = QString()) const;
    SimEvent last(Channel channel, const QString &kind = QString()) const;
    // Everything received on a channel, concatenated over its connections
    // (capped at 8 MiB per channel).
    QByteArray raw(Channel channel) const;
    void clear();

    // Processes events until `count(channel, kind) >= n` or the time-out ends.
    // Works whether the simulator runs in the calling thread or in another.
    bool waitFor(Channel channel, const QString &kind, int n = 1, int timeoutMs = 5000) const;
    bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 5000) const;

    qint64 elapsedMs() const { return m_clock.elapsed(); }
    // At most this many events are kept; the oldest go first (default 200000,
    // enough for any test; long manual runs stay bounded).
    void setLimit(int maxEvents);
    int dropped() const;

signals:
    void eventRecorded(const receiversim::SimEvent &event);

private:
    mutable QMutex m_mutex;
    QVector<SimEvent> m_events;
    // What count() answers, kept as events come and go: the waits ask it often.
    QHash<int, int> m_channelCounts;
    QHash<QPair<int, QString>, int> m_kindCounts;
    // The event dispatchers of the threads waiting in waitUntil(), woken by record().
    mutable QList<QAbstractEventDispatcher *> m_waiters;
    QHash<int, QByteArray> m_raw;
    int m_limit = 200000;
    int m_dropped = 0;
    QElapsedTimer m_clock;
};

} // namespace receiversim
