#include "update/downloadmanager.h"

#include "platform/folders/ownedfile.h"
#include "shell/logging/qslog.h"
#include "update/updatelogger.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

const int kRegistered = qRegisterMetaType<QNetworkReply::NetworkError>("QNetworkReply::NetworkError");

QString infoPath(const QString &target) { return target + QStringLiteral(".part.info"); }

int httpStatus(QNetworkReply *reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// "bytes START-END/TOTAL": the first byte of a partial answer, or -1.
qint64 contentRangeStart(const QByteArray &value)
{
    static const QRegularExpression re(QStringLiteral("^\\s*bytes\\s+(\\d+)-\\d+/(\\d+|\\*)\\s*$"),
                                       QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(QString::fromLatin1(value));
    if (!m.hasMatch())
        return -1;
    bool ok = false;
    const qint64 start = m.captured(1).toLongLong(&ok);
    return ok ? start : -1;
}

bool isHttp(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// What the Host header says for url: its name, and its port when it names one.
QByteArray hostHeader(const QUrl &url)
{
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']';
    if (url.port() != -1)
        host += ':' + QByteArray::number(url.port());
    return host;
}

} // namespace

DownloadManagerHTTP::DownloadManagerHTTP(QObject *parent) : QObject(parent)
{
    Q_UNUSED(kRegistered);
    connect(&m_timer, &PromptTimer::timeout, this, &DownloadManagerHTTP::timeout);
}

DownloadManagerHTTP::~DownloadManagerHTTP()
{
    abortLookup();
    if (m_reply)
        stopRequest();
    if (m_file) {
        m_file->close();
        delete m_file;
    }
}

void DownloadManagerHTTP::DownloadSaveFileName(QString path) { m_savePath = path; }

void DownloadManagerHTTP::download(QUrl url)
{
    qDebug() << "download: URL=" << url.toString();
    if (m_reply || m_lookupId >= 0)
        stopRequest();
    if (m_file) {
        m_file->close();
        delete m_file;
        m_file = nullptr;
    }
    m_url = url;
    m_fileName = QStringLiteral("Vornix_") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmss"))
                 + QStringLiteral(".exe");
    m_bytesSoFar = 0;
    m_offset = 0;
    m_finished = false;
    m_errorReported = false;
    m_validator.clear();
    m_peerHost.clear();
    m_peer.clear();
    m_hops = 0;
    restartStallBudget();

    // Only network transfers: file:, qrc:, data: and the like are never fetched.
    if (!url.isValid() || !isHttp(url)) {
        updateLog("download refused, not an http(s) URL: %s", qPrintable(url.toString()));
        emit EventDownloadStart();
        emit EventDownloadError();
        return;
    }

    if (!m_manager)
        m_manager = new QNetworkAccessManager(this);
    m_request = QNetworkRequest(url);
    // Never follow a redirect from https down to http; under a policy each hop
    // is checked here (followRedirect).
    m_request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                           checked() ? QNetworkRequest::ManualRedirectPolicy
                                     : QNetworkRequest::NoLessSafeRedirectPolicy);
    if (!peerKnown()) {
        // Started first: a refused host is then a failure of a started transfer.
        emit EventDownloadStart();
        lookUp(&DownloadManagerHTTP::startHead);
        return;
    }
    startHead();
    emit EventDownloadStart();
}

void DownloadManagerHTTP::startHead()
{
    m_reply = send(m_request, true);
    m_timer.start(m_limits.inactivityMs);
    connect(m_reply, &QNetworkReply::finished, this, &DownloadManagerHTTP::finishedHead);
}

bool DownloadManagerHTTP::peerKnown() const
{
    return !checked() || (!m_peer.isNull() && m_request.url().host() == m_peerHost);
}

void DownloadManagerHTTP::lookUp(void (DownloadManagerHTTP::*next)())
{
    const QString host = m_request.url().host();
    const quint32 round = ++m_lookupRound;
    m_lookupId = -2; // pending; the id follows
    m_timer.start(m_limits.inactivityMs);
    const int id = QHostInfo::lookupHost(host, this, [this, next, round](const QHostInfo &info) {
        if (round == m_lookupRound) // else stopped or replaced meanwhile
            lookedUp(info, next);
    });
    if (m_lookupId == -2)
        m_lookupId = id;
}

void DownloadManagerHTTP::lookedUp(const QHostInfo &info, void (DownloadManagerHTTP::*next)())
{
    m_lookupId = -1;
    m_timer.stop();
    const QString host = m_request.url().host();
    const QList<QHostAddress> addresses = info.addresses();
    if (info.error() != QHostInfo::NoError || addresses.isEmpty()) {
        failWith(QStringLiteral("download failed: cannot look up %1: %2").arg(host, info.errorString()));
        return;
    }
    // Any refused address refuses the name: which of them a connection would
    // take is the name's owner's choice, not ours.
    const QHostAddress refused = m_policy.refusedAmong(addresses);
    if (!refused.isNull()) {
        refuse(QStringLiteral("%1 is %2, an address this download may not reach").arg(host, refused.toString()));
        return;
    }
    m_peerHost = host;
    m_peer = addresses.first();
    (this->*next)();
}

QNetworkReply *DownloadManagerHTTP::send(QNetworkRequest request, bool head)
{
    if (checked()) {
        const QUrl named = request.url();
        QUrl direct = named;
        direct.setHost(m_peer.toString());
        request.setUrl(direct);
        request.setRawHeader("Host", hostHeader(named));
        if (named.scheme().toLower() == QLatin1String("https"))
            request.setPeerVerifyName(named.host());
    }
    QNetworkReply *reply = head ? m_manager->head(request) : m_manager->get(request);
    // Whatever the server sends, no more than this waits in memory for the transfer.
    reply->setReadBufferSize(m_limits.readBufferBytes);
    return reply;
}

bool DownloadManagerHTTP::isRedirectToFollow(QNetworkReply *reply) const
{
    const int status = httpStatus(reply);
    const bool redirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    return checked() && redirect && reply->hasRawHeader("Location");
}

void DownloadManagerHTTP::followRedirect(QNetworkReply *reply, void (DownloadManagerHTTP::*next)())
{
    const int status = httpStatus(reply);
    const QUrl from = m_request.url();
    const QUrl to = from.resolved(QUrl::fromEncoded(reply->rawHeader("Location").trimmed()));
    if (++m_hops > m_policy.maxRedirects) {
        refuse(QStringLiteral("more than %1 redirects, the next to %2").arg(m_policy.maxRedirects).arg(to.toString()));
        return;
    }
    const bool downToHttp = from.scheme().toLower() == QLatin1String("https")
                            && to.scheme().toLower() == QLatin1String("http");
    if (!to.isValid() || !isHttp(to) || to.host().isEmpty() || downToHttp) {
        refuse(QStringLiteral("a redirect to %1").arg(to.toString()));
        return;
    }
    updateLog("redirect %d to %s", status, qPrintable(to.toString()));
    m_request.setUrl(to);
    if (peerKnown())
        (this->*next)();
    else
        lookUp(next);
}

void DownloadManagerHTTP::refuse(const QString &why)
{
    failWith(QStringLiteral("download refused: ") + why);
}

void DownloadManagerHTTP::failWith(const QString &line)
{
    QLOG_WARN() << qPrintable(line);
    stopRequest();
    m_errorReported = true;
    emit EventDownloadError();
}

void DownloadManagerHTTP::abortLookup()
{
    if (m_lookupId >= 0)
        QHostInfo::abortHostLookup(m_lookupId);
    m_lookupId = -1;
    ++m_lookupRound;
}

void DownloadManagerHTTP::finishedHead()
{
    m_timer.stop();
    m_resumable = false;
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    if (!reply)
        return;
    reply->deleteLater();
    for (const QNetworkReply::RawHeaderPair &h : reply->rawHeaderPairs())
        qDebug() << (h.first + " = " + h.second);
    if (isRedirectToFollow(reply)) {
        followRedirect(reply, &DownloadManagerHTTP::startHead);
        return;
    }

    const int status = httpStatus(reply);
    if (reply->error() != QNetworkReply::NoError && status == 0) {
        // No server answered at all (refused, unknown host, TLS failure): the GET would
        // fail the same way, so the transfer stops here with one error.
        updateLog("%s %d", "DownloadManagerHTTP::error", int(reply->error()));
        m_errorReported = true;
        emit EventDownloadError();
        return;
    }

    m_contentLength = 0;
    if (status >= 200 && status < 300) {
        bool ok = false;
        const qint64 length = reply->rawHeader("Content-Length").trimmed().toLongLong(&ok);
        m_contentLength = ok && length > 0 ? length : 0;
        if (reply->hasRawHeader("Accept-Ranges")) {
            const QByteArray value = reply->rawHeader("Accept-Ranges").trimmed();
            m_resumable = value.compare("bytes", Qt::CaseInsensitive) == 0;
            qDebug() << "Accept-Ranges = " << value << (m_resumable ? "true" : "false");
        }
        const QByteArray etag = reply->rawHeader("ETag").trimmed();
        m_validator = (!etag.isEmpty() && !etag.startsWith("W/")) ? etag : reply->rawHeader("Last-Modified").trimmed();
    }
    m_request.setRawHeader("Connection", "Keep-Alive");
    m_request.setAttribute(QNetworkRequest::HttpPipeliningAllowedAttribute, true);

    m_targetPath = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation) + QLatin1Char('/') + m_fileName;
    if (!m_savePath.isEmpty())
        m_targetPath = m_savePath;
    QDir().mkpath(QFileInfo(m_targetPath).absolutePath());

    m_partPath = m_targetPath + QStringLiteral(".part");
    // The folder may be writable by others: the partial file is continued only
    // when it is our own plain file, never through a link put at its name.
    bool kept = false;
    m_file = new QFile(this);
    if (!platform::openOwnedFileForAppend(*m_file, m_partPath, m_resumable && partialMatchesInfo(), &kept)) {
        updateLog("cannot open %s", qPrintable(m_partPath));
        delete m_file;
        m_file = nullptr;
        m_errorReported = true;
        emit EventDownloadError();
        return;
    }
    if (kept && m_file->size() >= m_contentLength)
        m_file->resize(0);
    writeInfo();
    m_offset = m_file->size();
    download();
}

void DownloadManagerHTTP::download()
{
    qDebug() << "download()";
    if (!m_file || m_finished)
        return;
    m_hops = 0;
    startGet();
}

void DownloadManagerHTTP::startGet()
{
    if (!peerKnown()) {
        lookUp(&DownloadManagerHTTP::startGet);
        return;
    }
    QNetworkRequest request = m_request;
    m_rangeSent = false;
    if (m_resumable && m_offset > 0) {
        request.setRawHeader("Range", "bytes=" + QByteArray::number(m_offset) + "-");
        if (!m_validator.isEmpty())
            request.setRawHeader("If-Range", m_validator);
        m_rangeSent = true;
    } else if (m_offset > 0 || m_file->size() > 0) {
        m_file->resize(0);
        m_offset = 0;
    }
    m_bodyAccepted = false;
    m_droppedBytes = 0;
    m_errorReported = false;
    m_reply = send(request, false);
    m_timer.start(m_limits.inactivityMs);
    connect(m_reply, &QNetworkReply::finished, this, &DownloadManagerHTTP::finished);
    connect(m_reply, &QNetworkReply::downloadProgress, this, &DownloadManagerHTTP::downloadProgress);
    connect(m_reply, &QNetworkReply::readyRead, this, &DownloadManagerHTTP::appendAvailable);
    connect(m_reply, &QNetworkReply::errorOccurred, this,
            &DownloadManagerHTTP::error);
}

// Decides once per GET whether its body continues the partial file, replaces it,
// or is not file content at all (an error page).
void DownloadManagerHTTP::onGetMetaData()
{
    if (m_bodyAccepted || !m_reply)
        return;
    const int status = httpStatus(m_reply);
    if (status == 206) {
        const qint64 start = contentRangeStart(m_reply->rawHeader("Content-Range"));
        if (!m_rangeSent) {
            // Part of a file nobody asked for: starting again would only ask the same.
            abandonGet("a partial answer (206) to a request for the whole file");
            return;
        }
        if (start != m_offset) {
            // Once from byte 0 without a range; a 206 to that ends above.
            updateLog("range answer starts at %lld, expected %lld: starting again", (long long)start,
                      (long long)m_offset);
            restartFromZero();
            return;
        }
        m_bodyAccepted = true;
    } else if (status == 200) {
        if (m_offset > 0 || m_file->size() > 0) {
            // The whole file came instead of the rest: it replaces the partial file,
            // and a stall later waits rather than start it all over again.
            updateLog("%s", "range not honoured, whole file follows");
            m_file->resize(0);
            m_offset = 0;
            m_resumable = false;
        }
        m_bodyAccepted = true;
    }
    if (!m_bodyAccepted)
        return;
    // What the file will be, as far as the answer says: the rest it announces after
    // the offset, or else the probe's length.
    bool announced = false;
    const qint64 rest = m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&announced);
    const qint64 whole = announced ? m_offset + rest : m_contentLength;
    if (whole > m_limits.maxFileBytes)
        endWithError(QStringLiteral("the file is %1 bytes, more than the limit of %2")
                         .arg(whole)
                         .arg(m_limits.maxFileBytes));
}

void DownloadManagerHTTP::appendAvailable()
{
    if (!m_reply)
        return;
    onGetMetaData();
    if (!m_reply)
        return;
    if (!m_bodyAccepted) {
        // An error page, or a redirect's body: read so that it cannot pile up, and
        // dropped. A redirect is followed once its answer ends.
        dropRejectedBody();
        return;
    }
    const QByteArray data = m_reply->readAll();
    if (!data.isEmpty()) {
        // Bytes, not progress signals (Qt spaces those out), show the server alive.
        restartStallBudget();
        m_timer.start(m_limits.inactivityMs);
    }
    if (m_file->size() + data.size() > m_limits.maxFileBytes) {
        endWithError(QStringLiteral("the file grew past the limit of %1 bytes").arg(m_limits.maxFileBytes));
        return;
    }
    if (!data.isEmpty() && m_file->write(data) != data.size()) {
        // A full disk among others: what was written is of no use without the rest.
        endWithError(QStringLiteral("write to %1 failed: %2").arg(m_partPath, m_file->errorString()));
    }
}

void DownloadManagerHTTP::dropRejectedBody()
{
    m_droppedBytes += m_reply->readAll().size();
    if (m_droppedBytes > m_limits.maxErrorBodyBytes)
        endWithError(QStringLiteral("the server answered %1 with more than %2 bytes, not the file")
                         .arg(httpStatus(m_reply))
                         .arg(m_limits.maxErrorBodyBytes));
}

void DownloadManagerHTTP::endWithError(const QString &why)
{
    updateLog("download failed: %s", qPrintable(why));
    stopRequest();
    if (m_file) {
        m_file->close();
        delete m_file;
        m_file = nullptr;
    }
    if (!m_partPath.isEmpty())
        QFile::remove(m_partPath);
    if (!m_targetPath.isEmpty())
        QFile::remove(infoPath(m_targetPath));
    m_offset = 0;
    if (m_errorReported)
        return;
    m_errorReported = true;
    emit EventDownloadError();
}

void DownloadManagerHTTP::downloadProgress(qint64 received, qint64 total)
{
    // The inactivity limit runs on: bytes restart it only once they are the file's.
    appendAvailable();
    // A failed reply still reports its last count before it finishes: that is no
    // progress, and must not cover the error the user was shown.
    if (!m_reply || !m_bodyAccepted || m_errorReported)
        return;
    m_bytesSoFar = m_offset + received;
    const qint64 whole = total < 0 ? -1 : m_offset + total;
    updateLog("Download Progress: Received=%lld: Total=%lld", (long long)m_bytesSoFar, (long long)whole);
    emit EventDownloadProgress(m_bytesSoFar, whole);
    m_timer.start(m_limits.inactivityMs);
}

void DownloadManagerHTTP::finished()
{
    updateLog("%s ", "DownloadManagerHTTP::finished");
    if (m_reply)
        appendAvailable();
    m_timer.stop();
    if (!m_reply)
        return;
    if (!m_bodyAccepted && isRedirectToFollow(m_reply)) {
        QNetworkReply *reply = m_reply;
        m_reply = nullptr;
        disconnect(reply, nullptr, this, nullptr);
        reply->deleteLater();
        followRedirect(reply, &DownloadManagerHTTP::startGet);
        return;
    }
    const int status = httpStatus(m_reply);
    if (!m_bodyAccepted && status != 0) {
        // An answer, but not the file (an error status): nothing to resume from.
        endWithError(QStringLiteral("the server answered %1, not the file").arg(status));
        return;
    }
    const bool ok = m_reply->error() == QNetworkReply::NoError && m_bodyAccepted && (status == 200 || status == 206);
    m_file->flush();
    const bool complete = m_contentLength <= 0 || m_file->size() == m_contentLength;
    if (!ok || !complete) {
        // Paused: the partial file stays for a resume.
        if (ok && !complete)
            updateLog("transfer ended at %lld of %lld bytes", (long long)m_file->size(), (long long)m_contentLength);
        const bool reported = m_errorReported;
        stopRequest();
        if (!reported) {
            m_errorReported = true;
            emit EventDownloadError();
        }
        return;
    }
    m_reply->deleteLater();
    m_reply = nullptr;
    const bool renamed = platform::renameOpenFile(*m_file, m_partPath, m_targetPath);
    m_file->close();
    delete m_file;
    m_file = nullptr;
    updateLog("%s rename over %d", qPrintable(m_targetPath), renamed ? 1 : 0);
    if (!renamed) {
        // The file did not arrive under its name: that is no finished download.
        emit EventDownloadError();
        return;
    }
    QFile::remove(infoPath(m_targetPath));
    m_finished = true;
    emit EventDownloadFinish(m_targetPath);
}

void DownloadManagerHTTP::error(QNetworkReply::NetworkError code)
{
    updateLog("%s %d", "DownloadManagerHTTP::error", int(code));
    appendAvailable(); // what arrived before the failure stays in the partial file
    if (m_errorReported)
        return;
    m_errorReported = true;
    emit EventDownloadError();
}

// A stall is logged, not reported: a slow server often goes on. The GET is asked
// again where that loses nothing (a range from the partial file, or nothing written
// yet); otherwise the request is waited for. Only the limits end the transfer.
void DownloadManagerHTTP::timeout()
{
    updateLog("%s timeout", "DownloadManagerHTTP::timeout");
    if (!m_reply && m_lookupId < 0)
        return;
    if (msSinceByte() >= m_limits.giveUpMs) {
        giveUp("no data within the time limit");
        return;
    }
    const bool getRunning = m_file != nullptr && m_reply; // else the probe or a lookup is still out
    if (getRunning && (m_resumable || m_file->size() == 0)) {
        if (m_stallResumes >= m_limits.stallResumes) {
            giveUp("no data after the last resume");
            return;
        }
        ++m_stallResumes;
        stopRequest();
        updateLog("stalled at %lld bytes, resume %d of %d", (long long)m_offset, m_stallResumes,
                  m_limits.stallResumes);
        download();
        return;
    }
    m_timer.start(m_limits.inactivityMs);
}

void DownloadManagerHTTP::giveUp(const char *why)
{
    updateLog("download given up after %lld s without data and %d resumes: %s",
              (long long)(msSinceByte() / 1000), m_stallResumes, why);
    stopRequest();
    m_errorReported = true;
    emit EventDownloadError();
}

void DownloadManagerHTTP::restartStallBudget()
{
    m_stallResumes = 0;
    m_lastByteMs = PromptTimer::nowMs();
}

void DownloadManagerHTTP::pause()
{
    qDebug() << "pause() = " << m_bytesSoFar;
    if (m_reply || m_lookupId >= 0)
        stopRequest();
}

void DownloadManagerHTTP::resume()
{
    qDebug() << "resume() = " << m_offset;
    if (m_reply || m_lookupId >= 0 || m_finished)
        return;
    restartStallBudget();
    if (!m_file) {
        // The probe never got an answer: start the transfer again.
        if (m_url.isValid())
            download(m_url);
        return;
    }
    download();
}

void DownloadManagerHTTP::stopRequest()
{
    m_timer.stop();
    abortLookup();
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    if (reply) {
        disconnect(reply, nullptr, this, nullptr);
        reply->abort();
        reply->deleteLater();
    }
    if (m_file) {
        m_file->flush();
        m_offset = m_file->size();
    }
    m_bytesSoFar = 0;
}

void DownloadManagerHTTP::abandonGet(const char *why)
{
    updateLog("download failed: %s", why);
    stopRequest();
    if (m_errorReported)
        return;
    m_errorReported = true;
    emit EventDownloadError();
}

void DownloadManagerHTTP::restartFromZero()
{
    stopRequest();
    m_resumable = false;
    if (m_file)
        m_file->resize(0);
    m_offset = 0;
    download();
}

bool DownloadManagerHTTP::partialMatchesInfo() const
{
    QFile info(infoPath(m_targetPath));
    if (!info.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> lines = info.readAll().split('\n');
    return lines.size() >= 3 && lines[0] == m_url.toEncoded() && lines[1] == QByteArray::number(m_contentLength)
           && lines[2] == m_validator;
}

void DownloadManagerHTTP::writeInfo()
{
    QSaveFile info(infoPath(m_targetPath));
    if (!info.open(QIODevice::WriteOnly))
        return;
    info.write(m_url.toEncoded() + '\n' + QByteArray::number(m_contentLength) + '\n' + m_validator + '\n');
    info.commit();
}

// ---------------------------------------------------------------------------

DownloadManager::DownloadManager(QObject *parent) : QObject(parent) {}

void DownloadManager::download(QUrl url)
{
    qDebug() << "DownloadManager::download" << url.toString();
    m_url = url;
    m_current = new DownloadManagerHTTP(this);
    m_current->setLimits(m_limits);
    m_current->setAddressPolicy(m_policy);
    connect(m_current, &DownloadManagerHTTP::EventDownloadStart, this, &DownloadManager::Slot_EventDownloadStart);
    connect(m_current, &DownloadManagerHTTP::EventDownloadFinish, this, &DownloadManager::Slot_EventDownloadFinish);
    connect(m_current, &DownloadManagerHTTP::EventDownloadProgress, this,
            &DownloadManager::Slot_EventDownloadProgress);
    connect(m_current, &DownloadManagerHTTP::EventDownloadError, this, &DownloadManager::Slot_EventDownloadError);
    m_current->DownloadSaveFileName(m_savePath);
    m_current->download(url);
}

void DownloadManager::pause()
{
    qDebug() << "DownloadManager::pause";
    if (m_current)
        m_current->pause();
}

void DownloadManager::resume()
{
    qDebug() << "DownloadManager::resume";
    if (!m_current)
        return;
    m_current->resume();
    emit EventDownloadStart();
}

void DownloadManager::setDownloadSaveFile(QString path) { m_savePath = path; }
void DownloadManager::Slot_EventDownloadStart() { emit EventDownloadStart(); }
void DownloadManager::Slot_EventDownloadFinish(QString file) { emit EventDownloadFinish(file); }
void DownloadManager::Slot_EventDownloadProgress(qint64 received, qint64 total)
{
    emit EventDownloadProgress(received, total);
}
void DownloadManager::Slot_EventDownloadError() { emit EventDownloadError(); }
