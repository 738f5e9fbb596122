#pragma once
#include <QByteArray>
#include <QHostAddress>
#include <QHostInfo>
#include <QObject>
#include <QString>

class QUdpSocket;

// Passive multicast-DNS endpoint on UDP 5353: picks out the announcements of
// the family's receivers (recognised by the family marker) and reports the
// sender's address with the receiver name from the service instance name.
// It never sends: there is no host name to answer for.
class qMDNS : public QObject
{
    Q_OBJECT
public:
    struct Config
    {
        quint16 port = 5353;
        QHostAddress groupV4 = QHostAddress(QStringLiteral("224.0.0.251"));
        QHostAddress groupV6 = QHostAddress(QStringLiteral("ff02::fb"));
        QHostAddress bindV4 = QHostAddress::AnyIPv4;
        QHostAddress bindV6 = QHostAddress::AnyIPv6;
        QByteArray familyMarker = defaultFamilyMarker();
    };

    static qMDNS *instance();
    explicit qMDNS(const Config &config, QObject *parent = nullptr);
    ~qMDNS() override;

    // The marker of the build; a run-time marker is given through Config.
    static QByteArray defaultFamilyMarker();

    // The first name of a response, read from byte 13 to the first zero byte,
    // with '.' in place of a byte whose value equals the length built so far.
    static QString nameText(const QByteArray &datagram);
    // The text between the first '@' and the separator before "_raop", cleaned
    // as DiscoveryReply::displayName cleans a broadcast reply's name.
    static QString receiverName(const QString &nameText);

    bool isBoundV4() const;
    bool isBoundV6() const;
    quint16 portV4() const;
    quint16 portV6() const;

signals:
    void hostFound(QHostInfo &info);
    void test();
    void hostNameFound(QString ip, QString name);

public slots:
    void setTTL(uint ttl);
    void lookup(QString name);
    void setHostName(QString name);
    void onReadyRead();
    void readQuery(QByteArray data);
    void sendPacket(QByteArray data);
    void readResponse(QByteArray data, QHostAddress &address);
    void sendResponse(ushort query_id);

private:
    void examine(const QByteArray &datagram, QHostAddress &sender);

    Config m_config;
    quint32 m_ttl = 4500;
    QString m_hostName;
    QUdpSocket *m_v4 = nullptr;
    QUdpSocket *m_v6 = nullptr;
};
