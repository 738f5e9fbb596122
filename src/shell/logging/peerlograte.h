#pragma once
// How many lines one peer can make the client write. What a host sends or how
// often it connects is its own to choose; the log is the user's one record of what
// happened, so a line caused by a peer passes at most a few times a second for each
// peer and kind of line. The rest of that second is counted, and the count written as
// one line with the peer's next line of that kind. Peers sit in a bounded table: when
// every row is in use, the hosts beyond share one row a kind.

#include "shell/logging/qslog.h"

#include <QMutex>
#include <QString>
#include <QVector>

namespace QsLogging {

class PeerLogRate
{
public:
    static constexpr int DefaultLines = 5;      // a peer's lines of one kind an interval
    static constexpr int DefaultIntervalMs = 1000;
    static constexpr int DefaultPeers = 32;     // rows of the table; the shared rows come on top
    static constexpr int MaxKinds = 32;         // shared rows, one a kind
    static constexpr quint32 ForgetIntervals = 10; // a quiet row's count is dropped after these
    // The peer text of the shared row.
    static QString otherPeers() { return QStringLiteral("other hosts"); }

    explicit PeerLogRate(int lines = DefaultLines, int intervalMs = DefaultIntervalMs, int peers = DefaultPeers);

    struct Verdict
    {
        bool write = false;  // the line may be written
        int leftOut = 0;     // lines of the row left out in its last interval, to report first
        quint32 spanMs = 0;  // how long that interval lasted
        QString peer;        // the row's peer (otherPeers() for a shared row)
    };
    // One line of `peer` and `kind` (a text that lives as long as the program: a
    // literal) at nowMs of a wrapping millisecond clock.
    Verdict admit(const QString &peer, const char *kind, quint32 nowMs);
    int rows() const;
    // Forgets every row and count (a test starts from an empty table).
    void clear();

private:
    struct Row
    {
        QString peer;
        const char *kind = nullptr;
        quint32 start = 0;
        int lines = 0;
        int leftOut = 0;
    };
    Verdict pass(Row &row, quint32 nowMs);
    bool idle(const Row &row, quint32 nowMs) const;

    const int m_lines;
    const quint32 m_intervalMs;
    const int m_peers;
    mutable QMutex m_mutex;
    QVector<Row> m_rows;
    QVector<Row> m_shared;
};

// The process's table, on the program's tick clock.
PeerLogRate &peerLogRate();

// Whether a line of `peer` and `kind` at `level` may be written now; when lines of
// that row were left out before, the count goes to the log first.
bool admitPeerLine(Level level, const QString &peer, const char *kind);

// The line of a count of lines left out.
QString leftOutLine(const PeerLogRate::Verdict &verdict, const char *kind);

} // namespace QsLogging

// A statement like QLOG_AT whose line a peer caused: it passes only when the
// peer's rate for that kind allows it.
#define QLOG_PEER_AT(lvl, peer, kind)                                                               \
    for (bool qslogOnce = QsLogging::Logger::instance().loggingLevel() <= (lvl)                     \
                          && QsLogging::admitPeerLine((lvl), (peer), (kind));                      \
         qslogOnce; qslogOnce = false)                                                              \
        QsLogging::Logger::Helper(lvl).stream() << QsLogging::sourcePath(__FILE__) << '@' << __LINE__

#define QLOG_PEER_DEBUG(peer, kind) QLOG_PEER_AT(QsLogging::DebugLevel, peer, kind)
#define QLOG_PEER_INFO(peer, kind) QLOG_PEER_AT(QsLogging::InfoLevel, peer, kind)
#define QLOG_PEER_WARN(peer, kind) QLOG_PEER_AT(QsLogging::WarnLevel, peer, kind)
