/*
 * Decides from the service's JSON reply whether to offer an update, then downloads and checks the
 * package. parseUpdateReply stores the package URL and MD5, which downloadPackage and the checks
 * use, so a reply must be parsed first. When the download ends, Slot_EventDownloadFinish checks
 * the MD5 and, if a key file is set, fetches the signature, which signatureArrived tests before
 * the finish signal goes out. The signature and key file stay in members so that verifyPackage can
 * repeat the check.
 */
#include "update/versionupdate.h"

#include "shell/jsonvalue.h"
#include "update/downloadmanager.h"
#include "update/packageverifier.h"
#include "update/updatelogger.h"
#include "update/updatesettings.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace {
// A detached signature is small; anything larger is not one.
constexpr qint64 kMaxSignatureBytes = 64 * 1024;

bool isHttps(const QUrl &url) { return url.isValid() && url.scheme().compare("https", Qt::CaseInsensitive) == 0; }
} // namespace

VersionUpdate::VersionUpdate(QObject *parent) : QObject(parent), m_download(new DownloadManager)
{
    // The manager is created without a parent and adopted here, so it is deleted with this object.
    m_download->setParent(this);
    connect(m_download, &DownloadManager::EventDownloadStart, this, &VersionUpdate::Slot_EventDownloadStart);
    connect(m_download, &DownloadManager::EventDownloadError, this, &VersionUpdate::Slot_EventDownloadError);
    connect(m_download, &DownloadManager::EventDownloadFinish, this, &VersionUpdate::Slot_EventDownloadFinish);
    connect(m_download, &DownloadManager::EventDownloadProgress, this, &VersionUpdate::Slot_EventDownloadProgress);
}

int VersionUpdate::readSkipVersion() { return updatesettings::skipVersion(); }

// Only a JSON string is read: "120" gives 120, while the bare number 120, "1.2.0" or a missing key
// gives 0.
int VersionUpdate::versionCodeOf(const QJsonObject &reply)
{
    const QJsonValue v = reply.value(QStringLiteral("versionCode"));
    if (!v.isString())
        return 0;
    bool ok = false;
    const int n = v.toString().trimmed().toInt(&ok, 10);
    return ok ? n : 0;
}

void VersionUpdate::parseUpdateReply(const QByteArray &body)
{
    // The body is an argument and not the format, so a percent sign in it is printed as it stands;
    // at most 4000 bytes are logged.
    updateLog("%s", body.left(4000).constData());
    QJsonParseError err{};
    const QJsonDocument doc = jsonFromNetwork(body, &err);
    // Replies that cannot be used end as "already newest", so every call emits exactly one of the
    // two outcome signals.
    if (err.error != QJsonParseError::NoError) {
        updateLog("%s", "version check failed");
        emit EventAlreadyNewestVersion();
        return;
    }
    if (!doc.isObject()) {
        emit EventAlreadyNewestVersion();
        return;
    }
    const QJsonObject reply = doc.object();
    if (jsonToInt(reply.value(QStringLiteral("code"))) != 0) {
        emit EventAlreadyNewestVersion();
        return;
    }
    // Both values are stored before the decision, so a reply that needs no update also replaces
    // the previous offer.
    m_packageUrl = QUrl(reply.value(QStringLiteral("packageUrl")).toString(), QUrl::TolerantMode);
    m_md5Code = reply.value(QStringLiteral("md5Code")).toString();
    const bool needUpdate = reply.value(QStringLiteral("needUpdate")).toBool(false);
    const int skip = readSkipVersion();
    // With no usable versionCode and no stored skip version both numbers are 0, and the offer
    // counts as skipped.
    const int versionCode = versionCodeOf(reply);
    if (!needUpdate) {
        emit EventAlreadyNewestVersion();
    } else if (versionCode == skip) {
        updateLog("%s", "this is skip version");
        emit EventAlreadyNewestVersion();
    } else {
        emit EventNewVersion(body);
    }
}

bool VersionUpdate::checkFileMd5(const QString &path, const QString &md5Code)
{
    return packageverifier::md5Matches(path, md5Code);
}

void VersionUpdate::downloadPackage()
{
    if (!isHttps(m_packageUrl)) {
        // Code fetched without an authenticated channel is never run.
        updateLog("package URL refused, not https: %s", qPrintable(m_packageUrl.toString()));
        // A refused URL is reported as a failed check, not as a download error, and no download
        // signal comes before it.
        emit EventCheckingFileFailed();
        return;
    }
    // A signature left from an earlier package must not reach verifyPackage. The key file is read
    // once here, so a settings change during the download does not alter the running check.
    m_signature.clear();
    m_keyFile = updatesettings::signingPublicKeyFile();
    m_download->setDownloadSaveFile(updatesettings::packageFolder() + QStringLiteral("/Vornix_")
                                    + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmss"))
                                    + QStringLiteral(".exe"));
    m_download->download(m_packageUrl);
}

void VersionUpdate::Slot_EventDownloadStart() { emit EventDownloadStart(); }
void VersionUpdate::Slot_EventDownloadProgress(qint64 received, qint64 total)
{
    emit EventDownloadProgress(received, total);
}
void VersionUpdate::Slot_EventDownloadError() { emit EventDownloadError(); }

void VersionUpdate::checkFailed(const char *why)
{
    updateLog("%s", why);
    emit EventCheckingFileFailed();
}

void VersionUpdate::Slot_EventDownloadFinish(QString file)
{
    emit EventCheckingFile();
    // Only the owner may read or write the file from here on, and no execute bit is set.
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
                                    | QFileDevice::WriteUser);
    // The MD5 goes first because it needs no network: a damaged file ends here without a signature
    // request.
    if (!checkFileMd5(file, m_md5Code)) {
        checkFailed("MD5 check failed");
        return;
    }
    if (m_keyFile.isEmpty()) {
        emit EventDownloadFinish(file);
        return;
    }
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    QUrl sigUrl = m_packageUrl;
    // Only the path is extended, so "/pkg/a.exe" becomes "/pkg/a.exe.sig" and a query in the URL
    // stays behind it.
    sigUrl.setPath(sigUrl.path() + QStringLiteral(".sig"));
    QNetworkRequest request(sigUrl);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(15000);
    m_signatureReply = m_network->get(request);
    QNetworkReply *reply = m_signatureReply;
    // The abort makes the reply finish with an error, so an oversized signature takes the failure
    // branch below.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > kMaxSignatureBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, file] {
        reply->deleteLater();
        // After redirects url() holds the final address, so the https rule covers where the data
        // really came from.
        if (reply->error() != QNetworkReply::NoError || !isHttps(reply->url())) {
            updateLog("signature download failed: %d", int(reply->error()));
            checkFailed("signature check failed");
            return;
        }
        m_signature = reply->read(kMaxSignatureBytes + 1);
        signatureArrived(file);
    });
}

void VersionUpdate::signatureArrived(const QString &path)
{
    if (!packageverifier::signatureValid(path, m_signature, m_keyFile)) {
        // A rejected signature is dropped, so a later verifyPackage cannot use it.
        m_signature.clear();
        checkFailed("signature check failed");
        return;
    }
    emit EventDownloadFinish(path);
}

// Works on the MD5, signature and key file of the current offer, so call it after
// EventDownloadFinish and before another downloadPackage, which clears the signature.
bool VersionUpdate::verifyPackage(const QString &path) const
{
    if (!checkFileMd5(path, m_md5Code))
        return false;
    return m_keyFile.isEmpty() || packageverifier::signatureValid(path, m_signature, m_keyFile);
}
