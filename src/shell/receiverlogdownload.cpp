/*
 * Downloads a URL into a file piece by piece, holding the caller in a local event loop until the
 * reply has finished. The reply's signals do the work: the headers can end it early, arriving data
 * is drained to the file, and the end drains the rest and quits the loop. Two flags keep the
 * reason for an abort and are looked at before the reply's own error, because abort() sets an
 * error too.
 */
#include "shell/receiverlogdownload.h"

#include "shell/logging/qslog.h"

#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <memory>

namespace {
// What the reply may hold before the next write to the file.
constexpr qint64 ChunkBytes = 256 * 1024;
} // namespace

ReceiverLogDownload::ReceiverLogDownload(const QUrl &url, const QString &path, int inactivityMs, qint64 maxBytes)
    : m_url(url), m_path(path), m_inactivityMs(inactivityMs), m_maxBytes(maxBytes)
{
}

ReceiverLogDownload::Result ReceiverLogDownload::run()
{
    QNetworkAccessManager manager;
    QNetworkRequest request(m_url);
    request.setTransferTimeout(m_inactivityMs);
    QLOG_INFO() << "download logfile from url: " << m_url.toString();
    const std::unique_ptr<QNetworkReply> reply(manager.get(request));
    reply->setReadBufferSize(ChunkBytes); // the rest waits in the connection
    QFile file(m_path);
    qint64 written = 0;
    bool tooLarge = false;
    bool writeFailed = false;
    QEventLoop loop;
    // Streams what arrived to the file; past the cap the transfer is given up.
    const auto drain = [&] {
        while (!tooLarge && !writeFailed && reply->bytesAvailable() > 0) {
            const QByteArray chunk = reply->read(ChunkBytes);
            // Checked before writing, so the file never passes the cap: at 199.9 of 200 MiB a full
            // 256 KiB piece is refused whole, while reaching the cap exactly is allowed.
            if (written + chunk.size() > m_maxBytes) {
                tooLarge = true;
            } else if (!file.isOpen() && !file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                writeFailed = true;
            } else if (file.write(chunk) != chunk.size()) {
                writeFailed = true;
            }
            written += chunk.size();
            if (tooLarge || writeFailed)
                reply->abort();
        }
    };
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &loop, [&] {
        bool known = false;
        const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        // An announced length spares the transfer; without one, the count in drain() keeps the
        // cap.
        if (known && length > m_maxBytes && !tooLarge) {
            tooLarge = true;
            reply->abort();
        }
    });
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, drain);
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, [&] {
        // After an error or an abort what is left in the buffer is not wanted.
        if (reply->error() == QNetworkReply::NoError)
            drain();
        loop.quit();
    });
    // A quit() before exec() has no effect, so waiting on a finished reply would never end.
    if (!reply->isFinished())
        loop.exec();

    Result result = Saved;
    if (tooLarge) {
        QLOG_ERROR() << "logfile Download failed: the receiver's log archive is larger than"
                     << m_maxBytes / (1024 * 1024) << "MiB; stopped";
        result = TooLarge;
    } else if (writeFailed) {
        QLOG_ERROR() << "logfile Failed to open file for writing" << m_path;
        result = Failed;
    } else if (reply->error() != QNetworkReply::NoError) {
        QLOG_ERROR() << "logfile Download failed:" << reply->errorString();
        // An empty reply never opened the file in drain(); it is created here, so Saved means that
        // a file exists.
        result = Failed;
    } else if (!file.isOpen() && !file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        QLOG_ERROR() << "logfile Failed to open file for writing" << m_path;
        result = Failed;
    }
    file.close();
    if (result != Saved) {
        // Part of an archive is no archive.
        file.remove();
        return result;
    }
    QLOG_INFO() << "logfile downloaded and saved to" << m_path;
    return Saved;
}
