#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

class QNetworkAccessManager;

// How long a transfer waits for a silent server before it gives up.
struct DownloadLimits
{
    // Without the probe ending or a new chunk for this long the transfer is stalled:
    // logged, and resumed with a byte range from the partial file where nothing is lost.
    int inactivityMs = 5000;
    // Stall resumes in a row that bring no new byte before the transfer is given up.
    int stallResumes = 10;
    // No new byte of the file for this long (2 minutes) gives the transfer up, whether
    // it resumes or waits on a server without byte ranges.
    int giveUpMs = 2 * 60 * 1000;
};

// One resumable HTTP(S) transfer into "<target>.part", renamed to the target when
// it is complete. The partial file is opened without following links and kept only
// when it is a plain file of this user. A HEAD probe tells the length and whether byte ranges are served.
// A partial file is continued only when it was written from the same URL and the
// same version of the file (length and validator kept beside it in "<target>.part.info"),
// and only when the server answers the range with 206 from that offset; a range from
// another offset starts once again from byte 0 so bytes of two files never mix, and a
// 206 to a request that asked for no range is an error.
// A stall is no failure: EventDownloadError comes once, when the transfer is given up
// (DownloadLimits), and leaves it paused for resume().
class DownloadManagerHTTP : public QObject
{
    Q_OBJECT
public:
    explicit DownloadManagerHTTP(QObject *parent = nullptr);
    ~DownloadManagerHTTP() override;

    void setLimits(const DownloadLimits &limits) { m_limits = limits; }
    QString targetPath() const { return m_targetPath; }
    bool isRunning() const { return m_reply != nullptr; }

signals:
    void EventDownloadStart();
    void EventDownloadFinish(QString file);
    void EventDownloadProgress(qint64 received, qint64 total);
    void EventDownloadError();

public slots:
    void download(QUrl url);
    void pause();
    void resume();
    void DownloadSaveFileName(QString path);
    void download();
    void finishedHead();
    void finished();
    void downloadProgress(qint64 received, qint64 total);
    void error(QNetworkReply::NetworkError code);
    void timeout();

private:
    void onGetMetaData();
    void appendAvailable();
    void stopRequest();
    // Stops this GET with one error report; the partial file stays.
    void abandonGet(const char *why);
    bool partialMatchesInfo() const;
    void writeInfo();
    void restartFromZero();
    void giveUp(const char *why);
    void restartStallBudget();

    QUrl m_url;
    QString m_targetPath;
    QString m_partPath;
    QString m_fileName;
    QNetworkAccessManager *m_manager = nullptr;
    QNetworkRequest m_request;
    QPointer<QNetworkReply> m_reply;
    QFile *m_file = nullptr;
    qint64 m_contentLength = 0;
    bool m_resumable = false;
    qint64 m_bytesSoFar = 0;
    qint64 m_offset = 0;
    QTimer m_timer;
    QString m_savePath;
    QByteArray m_validator; // ETag or Last-Modified of the probed file
    bool m_rangeSent = false;
    bool m_bodyAccepted = false; // the GET's status and range were checked
    bool m_errorReported = false;
    bool m_finished = false;
    DownloadLimits m_limits;
    int m_stallResumes = 0;    // resumes since the last new byte
    QElapsedTimer m_sinceByte; // since the last new byte (or the start)
};

// Front of the downloads: each download() makes one DownloadManagerHTTP child;
// pause() and resume() reach the newest one.
class DownloadManager : public QObject
{
    Q_OBJECT
public:
    explicit DownloadManager(QObject *parent = nullptr);

    // For the transfers started after this call.
    void setLimits(const DownloadLimits &limits) { m_limits = limits; }
    DownloadManagerHTTP *currentTransfer() const { return m_current; }

signals:
    void EventDownloadStart();
    void EventDownloadFinish(QString file);
    void EventDownloadProgress(qint64 received, qint64 total);
    void EventDownloadError();

public slots:
    void download(QUrl url);
    void pause();
    void resume();
    void setDownloadSaveFile(QString path);
    void Slot_EventDownloadStart();
    void Slot_EventDownloadFinish(QString file);
    void Slot_EventDownloadProgress(qint64 received, qint64 total);
    void Slot_EventDownloadError();

private:
    QUrl m_url;
    DownloadManagerHTTP *m_current = nullptr;
    QString m_savePath;
    DownloadLimits m_limits;
};
