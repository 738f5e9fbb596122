/*
 * Limits how many log lines each pair of peer and kind may cause in an interval. admitPeerLine
 * asks the process's table; admit finds or makes the row, pass counts the line, and leftOutLine
 * words the count of suppressed ones. admit holds the mutex while idle and pass work on the rows,
 * as these two take no lock themselves.
 */
#include "shell/logging/peerlograte.h"

#include "platform/tick.h"
#include "shell/logging/logtext.h"

#include <cstring>

namespace QsLogging {

namespace {
// A peer's text is the peer's too (a name, an address it gave).
constexpr int LoggedPeerBytes = 64;

// The texts are compared when the pointers differ, because equal literals in different source
// files may have different addresses.
bool sameKind(const char *a, const char *b) { return a == b || (a && b && std::strcmp(a, b) == 0); }
} // namespace

PeerLogRate::PeerLogRate(int lines, int intervalMs, int peers)
    : m_lines(qMax(1, lines)), m_intervalMs(quint32(qMax(1, intervalMs))), m_peers(qMax(1, peers))
{
    m_rows.reserve(m_peers);
}

bool PeerLogRate::idle(const Row &row, quint32 nowMs) const
{
    // Over: its interval ended and nothing of it is left to report, or its peer has
    // been quiet so long that its count is not worth a row.
    const quint32 span = quint32(nowMs - row.start);
    // The unsigned difference survives the clock's wrap: from 4294967290 to 10 is 16 ms. By
    // default a row with an unreported count is kept for 10000 ms, then may be reused and the
    // count lost.
    return span >= m_intervalMs && (row.leftOut == 0 || span >= ForgetIntervals * m_intervalMs);
}

PeerLogRate::Verdict PeerLogRate::pass(Row &row, quint32 nowMs)
{
    Verdict v;
    v.peer = row.peer;
    const quint32 span = quint32(nowMs - row.start);
    if (row.lines == 0 || span >= m_intervalMs) {
        v.leftOut = row.leftOut;
        v.spanMs = span;
        row.start = nowMs;
        row.lines = 0;
        row.leftOut = 0;
    }
    if (row.lines < m_lines) {
        ++row.lines;
        v.write = true;
    } else {
        ++row.leftOut;
    }
    return v;
}

PeerLogRate::Verdict PeerLogRate::admit(const QString &peer, const char *kind, quint32 nowMs)
{
    QMutexLocker lock(&m_mutex);
    Row *free = nullptr;
    for (Row &r : m_rows) {
        if (sameKind(r.kind, kind) && r.peer == peer)
            return pass(r, nowMs);
        // The search goes on after an idle row is found, since the peer's own row may come later.
        if (!free && idle(r, nowMs))
            free = &r;
    }
    if (!free && m_rows.size() < m_peers) {
        m_rows.append(Row());
        free = &m_rows.last();
    }
    if (free) {
        *free = Row();
        free->peer = peer;
        free->kind = kind;
        return pass(*free, nowMs);
    }
    for (Row &r : m_shared) {
        if (sameKind(r.kind, kind))
            return pass(r, nowMs);
    }
    // With the shared rows used up, a line of a further kind is refused and not counted.
    if (m_shared.size() >= MaxKinds)
        return Verdict();
    Row shared;
    shared.peer = otherPeers();
    shared.kind = kind;
    m_shared.append(shared);
    return pass(m_shared.last(), nowMs);
}

int PeerLogRate::rows() const
{
    QMutexLocker lock(&m_mutex);
    return m_rows.size() + m_shared.size();
}

void PeerLogRate::clear()
{
    QMutexLocker lock(&m_mutex);
    m_rows.clear();
    m_shared.clear();
}

PeerLogRate &peerLogRate()
{
    static PeerLogRate table;
    return table;
}

QString leftOutLine(const PeerLogRate::Verdict &verdict, const char *kind)
{
    const QString what = QString::fromUtf8(kind ? kind : "");
    const QString from = verdict.peer.isEmpty()
                             ? QString()
                             : QStringLiteral(" from ") + boundedForLog(verdict.peer.toUtf8(), LoggedPeerBytes);
    return QStringLiteral("%1 more lines of %2%3 left out in %4 ms").arg(verdict.leftOut).arg(what, from).arg(verdict.spanMs);
}

bool admitPeerLine(Level level, const QString &peer, const char *kind)
{
    const PeerLogRate::Verdict v = peerLogRate().admit(peer, kind, platform::tickMs());
    // Written after admit has released the mutex, and before the caller's own line.
    if (v.leftOut > 0)
        QLOG_AT(level) << qUtf8Printable(leftOutLine(v, kind));
    return v.write;
}

} // namespace QsLogging
