#pragma once

#include "shell/prompttimer.h"

#include <QFile>
#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;

// Where a transfer may connect, for addresses handed over by a peer (a
// receiver's file offer). With a policy the transfer looks each host up itself,
// refuses it when any of its addresses is refused, and connects to the checked
// address itself (the Host header and, for https, the certificate's name stay
// the host's name), so no second lookup can point the connection elsewhere.
// Redirects are followed by the transfer, each hop checked the same way; a
// refused hop fails the transfer. Without a policy (the updater) a transfer
// works as ever: Qt looks up and follows redirects that are no less safe.
struct DownloadAddressPolicy
{
    // The first of a host's addresses the transfer may not connect to, or a
    // null address when it may connect to all of them.
    std::function<QHostAddress(const QList<QHostAddress> &)> refusedAmong;
    // Redirects one request follows. A file offer names its file directly; a few
    // hops let an http to https move or a moved path through, while a loop or a
    // long chain ends quickly.
    int maxRedirects = 5;
};

// How long a transfer waits for a silent server before it gives up, and how much
// of what a server sends it takes.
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
    // A file longer than this (2 GiB less one byte) ends the transfer as failed,
    // whether its length was announced or not.
    qint64 maxFileBytes = 2147483647;
    // Of an answer that is not the file (an error page), this much is read and
    // dropped; a longer one ends the transfer at once.
    qint64 maxErrorBodyBytes = 64 * 1024;
    // What a reply may hold that the transfer has not taken yet: beyond it Qt
    // stops reading from the connection.
    qint64 readBufferBytes = 256 * 1024;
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
// (DownloadLimits), and leaves it paused for resume(). An answer that is not the file
// (an error status), a file over the length limit or a failed write ends the
// transfer with that one report and removes the partial file.
class DownloadManagerHTTP : public QObject
{
    Q_OBJECT
public:
    explicit DownloadManagerHTTP(QObject *parent = nullptr);
    ~DownloadManagerHTTP() override;

    void setLimits(const DownloadLimits &limits) { m_limits = limits; }
    void setAddressPolicy(const DownloadAddressPolicy &policy) { m_policy = policy; }
    QString targetPath() const { return m_targetPath; }
    bool isRunning() const { return m_reply != nullptr || m_lookupId >= 0; }
    // Bytes of the file written to the partial file so far.
    qint64 bytesHeld() const { return m_file ? m_file->size() : 0; }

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
    bool checked() const { return bool(m_policy.refusedAmong); }
    // The host of m_request's URL was looked up and checked (always, without a policy).
    bool peerKnown() const;
    // Looks up m_request's host, checks its addresses and then calls next.
    void lookUp(void (DownloadManagerHTTP::*next)());
    void lookedUp(const QHostInfo &info, void (DownloadManagerHTTP::*next)());
    // The HEAD or GET of m_request, to the checked address when there is a policy.
    QNetworkReply *send(QNetworkRequest request, bool head);
    void startHead();
    void startGet();
    // A redirect answer the transfer follows itself (under a policy).
    bool isRedirectToFollow(QNetworkReply *reply) const;
    // The next hop is checked and asked (next), or the transfer fails.
    void followRedirect(QNetworkReply *reply, void (DownloadManagerHTTP::*next)());
    void refuse(const QString &why);
    // Logs line and stops the transfer with its one error report.
    void failWith(const QString &line);
    void abortLookup();
    void onGetMetaData();
    void appendAvailable();
    void stopRequest();
    // Stops this GET with one error report; the partial file stays.
    void abandonGet(const char *why);
    // Drops what an answer that is not the file sent so far; past the limit the
    // transfer ends.
    void dropRejectedBody();
    // Ends the transfer with its one error report; the partial file goes.
    void endWithError(const QString &why);
    bool partialMatchesInfo() const;
    void writeInfo();
    void restartFromZero();
    void giveUp(const char *why);
    void restartStallBudget();
    qint64 msSinceByte() const { return PromptTimer::nowMs() - m_lastByteMs; }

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
    PromptTimer m_timer; // the inactivity limit
    QString m_savePath;
    QByteArray m_validator; // ETag or Last-Modified of the probed file
    bool m_rangeSent = false;
    bool m_bodyAccepted = false; // the GET's status and range were checked
    qint64 m_droppedBytes = 0;   // of the GET's answer when it is not the file
    bool m_errorReported = false;
    bool m_finished = false;
    DownloadLimits m_limits;
    int m_stallResumes = 0;    // resumes since the last new byte
    qint64 m_lastByteMs = 0;   // PromptTimer::nowMs() at the last new byte (or the start)
    DownloadAddressPolicy m_policy;
    QString m_peerHost;  // the host whose checked address m_peer is
    QHostAddress m_peer; // what the transfer connects to under a policy
    int m_lookupId = -1;      // the lookup out, or -1
    quint32 m_lookupRound = 0; // answers of older lookups are dropped
    int m_hops = 0; // redirects followed by the current request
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
    void setAddressPolicy(const DownloadAddressPolicy &policy) { m_policy = policy; }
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
    DownloadAddressPolicy m_policy;
};
