/*
 * Builds a percent-encoded form from a crash text and posts it over HTTP, then notes in the log
 * how the service answered. sendCrashMessage() starts the post and returns at once; the reply
 * comes back through the event loop to sendCrashMessage_Finish(), so the caller must run events
 * afterwards, which waitFlat() does. The identity has to be set before sending, because the form
 * is built at that moment. A failed post is not retried.
 */
#include "shell/crash/crashinfor.h"

#include "shell/crash/crashhandler.h"
#include "shell/jsonvalue.h"
#include "shell/logging/qslog.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QHostInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QUrl>

CrashInfor::CrashInfor(const QString &reportUrl, QObject *parent)
    : QObject(parent), mReportUrl(reportUrl)
{
}

CrashInfor::~CrashInfor()
{
    // The manager is created without a parent, so it has to be deleted by hand.
    delete mManager;
}

void CrashInfor::setIdentity(const QString &macAddress, const QString &localIp)
{
    mMac = macAddress;
    mIp = localIp;
}

QByteArray CrashInfor::crashReportForm(const QString &mac, const QString &ip, const QString &host,
                                       const QString &logCode, const QString &logMessage)
{
    // A list rather than a map, because the fields must go out in this order.
    const QList<QPair<QByteArray, QString>> fields{
        {"tv_mac_address", mac},       {"tv_ip_address", ip}, {"tv_device_name", host},
        {"tv_check_table", QStringLiteral("1")}, {"log_code", logCode},
        {"log_message", logMessage}};
    QByteArray body;
    for (const auto &f : fields) {
        if (!body.isEmpty())
            body += '&';
        // Encoding the value keeps a '&' or '=' in the crash text from being read as a field
        // boundary: "a&b" goes out as "a%26b".
        body += f.first + '=' + QUrl::toPercentEncoding(f.second);
    }
    return body;
}

void CrashInfor::sendCrashMessage(const QString &logCode, const QString &logMessage)
{
    // One post at a time: a call made while a reply is still running is dropped, not queued.
    if (mReply && mReply->isRunning())
        return;
    const QUrl url(mReportUrl);
    // A service that was never configured is not looked up at all.
    if (!url.isValid() || url.host().isEmpty() || url.host().endsWith(QLatin1String(".invalid"))) {
        QLOG_WARN() << "crash report not sent: no crash-report service configured" << mReportUrl;
        return;
    }
    // Reached only with a valid address that has a host, so this turns away other schemes.
    if (!isCrashReportUrlAccepted(mReportUrl)) {
        QLOG_WARN() << "crash report not sent: the service address is not http or https";
        return;
    }
    delete mManager;
    mManager = new QNetworkAccessManager();
    connect(mManager, &QNetworkAccessManager::finished, this, &CrashInfor::sendCrashMessage_Finish);

    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QStringLiteral("application/x-www-form-urlencoded"));
    mReply = mManager->post(request, crashReportForm(mMac, mIp, QHostInfo::localHostName(),
                                                     logCode, logMessage));
    QLOG_DEBUG() << "carsh message:" << logMessage;
}

void CrashInfor::sendCrashMessage_Finish(QNetworkReply *reply)
{
    // Set for failed replies too, so replyArrived() means the post has ended, not that it was
    // accepted.
    mArrived = true;
    qDebug() << "sendCrashMessage_Finish";
    if (reply->error() == QNetworkReply::NoError) {
        const QByteArray body = reply->readAll();
        qDebug() << body;
        QJsonParseError error;
        const QJsonDocument doc = jsonFromNetwork(body, &error);
        // The answer only decides which line is logged; a body that is not a JSON object is passed
        // over.
        if (error.error == QJsonParseError::NoError && doc.isObject()) {
            if (doc.object().value(QStringLiteral("status")).toString() == QLatin1String("OK"))
                qDebug() << " result status OK";
            else
                qDebug() << " result status error";
        }
    }
    // The reply is still emitting its signal here, so its deletion is left to the event loop.
    reply->deleteLater();
    if (reply == mReply)
        mReply = nullptr;
}

void CrashInfor::waitFlat(int ms)
{
    // Without these events the reply could not be delivered. Zero or a negative ms returns before
    // any event is processed.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}
