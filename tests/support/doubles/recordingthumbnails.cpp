/*
 * Plays a thumbnail compositor in memory: a registration gets an id and stays in a map until it is
 * unregistered, and each call is logged with the result it returned. Register and update first ask
 * takeFailure() whether the test has scheduled a failure; unregister does not. The state sits
 * behind one mutex, and readers get copies.
 */
#include "doubles/recordingthumbnails.h"

#include <QMutexLocker>

namespace platform {
namespace {
// Uses up one scheduled failure of this kind. After failNext(call, 2, code) two calls get code and
// the third gets ThumbnailOk. The caller must hold m_lock.
int takeFailure(QMap<int, QPair<int, int>> &failures, RecordingThumbnails::Call call)
{
    auto it = failures.find(int(call));
    if (it == failures.end() || it->first <= 0)
        return ThumbnailOk;
    --it->first;
    return it->second;
}
} // namespace

int RecordingThumbnails::registerThumbnail(WindowHandle destination, WindowHandle source, ThumbnailId *id)
{
    QMutexLocker lock(&m_lock);
    Entry e{Call::Register, 0, destination, source, {}, takeFailure(m_failures, Call::Register)};
    *id = 0;
    // A failed registration leaves the caller's id at 0 and uses up no number, so ids of
    // successful ones stay consecutive.
    if (e.result == ThumbnailOk) {
        e.id = *id = m_next++;
        m_live.insert(e.id, Registration{destination, source, {}, false});
    }
    m_calls << e;
    return e.result;
}

int RecordingThumbnails::updateThumbnail(ThumbnailId id, const ThumbnailProperties &properties)
{
    QMutexLocker lock(&m_lock);
    auto it = m_live.find(id);
    Entry e{Call::Update, id, 0, 0, properties, takeFailure(m_failures, Call::Update)};
    // An unknown id overrides a scheduled failure, which has already been used up by then.
    if (it == m_live.end()) {
        e.result = ThumbnailBadId;
    } else {
        e.destination = it->destination;
        e.source = it->source;
        if (e.result == ThumbnailOk) {
            it->properties = properties;
            it->updated = true;
        }
    }
    m_calls << e;
    return e.result;
}

int RecordingThumbnails::unregisterThumbnail(ThumbnailId id)
{
    QMutexLocker lock(&m_lock);
    Entry e{Call::Unregister, id, 0, 0, {}, ThumbnailOk};
    auto it = m_live.find(id);
    if (it == m_live.end()) {
        e.result = ThumbnailBadId;
    } else {
        // Copied into the log entry before erase() makes the iterator invalid.
        e.destination = it->destination;
        e.source = it->source;
        m_live.erase(it);
    }
    m_calls << e;
    return e.result;
}

void RecordingThumbnails::failNext(Call call, int n, int code)
{
    QMutexLocker lock(&m_lock);
    // Replaces what was left of an earlier schedule for this kind instead of adding to it.
    m_failures[int(call)] = qMakePair(n, code);
}

QList<RecordingThumbnails::Entry> RecordingThumbnails::calls() const
{
    QMutexLocker lock(&m_lock);
    return m_calls;
}

int RecordingThumbnails::count(Call call, WindowHandle source) const
{
    QMutexLocker lock(&m_lock);
    int n = 0;
    // Counts successful calls only; a source of 0 matches every source.
    for (const Entry &e : m_calls)
        if (e.call == call && (!source || e.source == source) && e.result == ThumbnailOk)
            ++n;
    return n;
}

void RecordingThumbnails::clear()
{
    QMutexLocker lock(&m_lock);
    // Forgets the log only: live registrations, pending failures and the id counter stay.
    m_calls.clear();
}

QMap<ThumbnailId, RecordingThumbnails::Registration> RecordingThumbnails::live() const
{
    QMutexLocker lock(&m_lock);
    return m_live;
}

bool RecordingThumbnails::liveFor(WindowHandle source, Registration *out) const
{
    QMutexLocker lock(&m_lock);
    // The map iterates in id order, so with several registrations of one source the oldest is
    // found.
    for (const Registration &r : m_live)
        if (r.source == source) {
            if (out)
                *out = r;
            return true;
        }
    return false;
}

} // namespace platform
