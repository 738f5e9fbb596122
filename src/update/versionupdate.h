#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QUrl>

class DownloadManager;
class QNetworkAccessManager;
class QNetworkReply;

// The update service's reply turned into one decision, the package download it
// leads to, and the package check before the installer may run: https only, the
// MD5 from the (authenticated) reply, and, when a signing key is configured, a
// detached signature fetched from the package URL with ".sig" appended.
class VersionUpdate : public QObject
{
    Q_OBJECT
public:
    explicit VersionUpdate(QObject *parent = nullptr);

    void parseUpdateReply(const QByteArray &body);
    static int readSkipVersion();
    static bool checkFileMd5(const QString &path, const QString &md5Code);
    // The versionCode of a reply: a JSON string holding a decimal integer, else 0.
    static int versionCodeOf(const QJsonObject &reply);

    DownloadManager *downloadManager() const { return m_download; }
    QUrl packageUrl() const { return m_packageUrl; }
    QString md5Code() const { return m_md5Code; }
    // Starts the package download of the latest offer (refused unless https).
    void downloadPackage();
    // The whole check again, on the file as it is now (right before it is started).
    bool verifyPackage(const QString &path) const;

signals:
    void EventDownloadStart();
    void EventDownloadFinish(QString file);
    void EventDownloadProgress(qint64 received, qint64 total);
    void EventDownloadError();
    void EventCheckingFile();
    void EventCheckingFileFailed();
    void EventNewVersion(QByteArray body);
    void EventAlreadyNewestVersion();

public slots:
    void Slot_EventDownloadStart();
    void Slot_EventDownloadFinish(QString file);
    void Slot_EventDownloadProgress(qint64 received, qint64 total);
    void Slot_EventDownloadError();

private:
    void checkFailed(const char *why);
    void signatureArrived(const QString &path);

    DownloadManager *m_download;
    QString m_md5Code;
    QUrl m_packageUrl;
    QNetworkAccessManager *m_network = nullptr;
    QPointer<QNetworkReply> m_signatureReply;
    QByteArray m_signature;
    QString m_keyFile; // the signing key in force for the running check
};
