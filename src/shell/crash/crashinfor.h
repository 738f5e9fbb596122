#pragma once
#include <QObject>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;

// Posts one crash report form to the crash-report service.
class CrashInfor : public QObject
{
    Q_OBJECT
public:
    explicit CrashInfor(const QString &reportUrl, QObject *parent = nullptr);
    ~CrashInfor() override;

    // The PC's identity for the form (hardware address text and LAN address).
    void setIdentity(const QString &macAddress, const QString &localIp);

    // Form fields in order, each percent-encoded, as UTF-8.
    static QByteArray crashReportForm(const QString &mac, const QString &ip, const QString &host,
                                      const QString &logCode, const QString &logMessage);

    void sendCrashMessage(const QString &logCode, const QString &logMessage);
    bool replyArrived() const { return mArrived; }
    bool replyPending() const { return mReply != nullptr; }
    // Processes events for ms milliseconds, whether or not the reply came.
    void waitFlat(int ms);

public slots:
    void sendCrashMessage_Finish(QNetworkReply *reply);

private:
    QString mReportUrl;
    QNetworkReply *mReply = nullptr;
    QNetworkAccessManager *mManager = nullptr;
    QString mMac = QStringLiteral("UNKNOWN MAC");
    QString mIp;
    bool mArrived = false;
};
