#pragma once
#include <QString>
#include <QUrl>

// Fetches the receiver's log archive into a file. Runs to its end in the
// calling thread (its own access manager and event loop), so it is made and
// run in the worker thread that collects the logs.
class ReceiverLogDownload
{
public:
    enum Result { Saved, Failed, TooLarge };
    static constexpr qint64 DefaultMaxBytes = 200ll * 1024 * 1024;

    // inactivityMs: how long the receiver may send nothing before the fetch fails.
    ReceiverLogDownload(const QUrl &url, const QString &path, int inactivityMs, qint64 maxBytes = DefaultMaxBytes);

    Result run();

private:
    QUrl m_url;
    QString m_path;
    int m_inactivityMs;
    qint64 m_maxBytes;
};
