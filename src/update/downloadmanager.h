#pragma once

#include <QFile>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

class QNetworkAccessManager;

// One resumable HTTP(S) transfer into "<target>.part", renamed to the target when
// it is complete. The partial file is opened without following links and kept only
// when it is a plain file of this user. A HEAD probe tells the length and whether byte ranges are served.
// A partial file is continued only when it was written from the same URL and the
// same version of the file (length and validator kept beside it in "<target>.part.info"),
// and only when the server answers the range with 206 from that offset; a range from
// another offset starts once again from byte 0 so bytes of two files never mix, and a
// 206 to a request that asked for no range is an error.
class DownloadManagerHTTP : public QObject
{
    Q_OBJECT
public:
    explicit DownloadManagerHTTP(QObject *parent = nullptr);
    ~DownloadManagerHTTP() override;

    // Milliseconds without the probe ending or a new chunk before the transfer is
    // stopped with an error (it stays resumable).
    void setInactivityTimeout(int ms) { m_inactivityMs = ms; }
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
    int m_inactivityMs = 5000;
};

// Front of the downloads: each download() makes one DownloadManagerHTTP child;
// pause() and resume() reach the newest one.
class DownloadManager : public QObject
{
    Q_OBJECT
public:
    explicit DownloadManager(QObject *parent = nullptr);

    void setInactivityTimeout(int ms) { m_inactivityMs = ms; }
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
    int m_inactivityMs = 5000;
};
