#pragma once
#include <QObject>
#include <QStringList>

// Who this PC is on the local network. Every answer is worked out afresh from the
// adapters (platform/net), nothing is cached; each owner uses its own instance from
// one thread at a time.
class HardInfoManager : public QObject
{
    Q_OBJECT
public:
    explicit HardInfoManager(QObject *parent = nullptr);

    // The preferred local IPv4 address: the first usable wired adapter, else the last
    // usable wireless one, else an empty text.
    QString getLocalIp();
    // The IPv4 addresses of the wired and wireless adapters that have a gateway.
    QStringList getLocalIpList();
    // The permanent hardware address of the built-in Wi-Fi adapter, or "UNKNOWN MAC".
    QString getMacAddress();
    QString getHostName();
    // The Wi-Fi network name, "Ethernet", or "NULL".
    QString getNetworkName();

    QString queryWifiMacAddress();
    static QString insertMacSeparators(const QString &digits);

    // Adapters beyond this many are more than the walk takes: it then considers none.
    static constexpr int MaxAdapters = 32;
};
