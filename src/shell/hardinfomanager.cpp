/*
 * Answers questions about the PC's addresses and network by walking the platform's adapter list
 * anew on each call. The address methods share the small helpers for usable IPs and wired
 * adapters, while the hardware address comes from a separate walk over wireless adapters only.
 * Failure is told by value: an empty text or list for addresses, "UNKNOWN MAC" or the text "NULL"
 * elsewhere.
 */
#include "shell/hardinfomanager.h"

#include "platform/net/networkadapters.h"
#include "shell/common.h"
#include "shell/logging/qslog.h"

#include <cmath>

namespace {
bool usable(const QString &ip)
{
    // Rules out adapters without an address and the loopback address.
    return !ip.isEmpty() && ip != QLatin1String("0.0.0.0") && ip != QLatin1String("127.0.0.1");
}

bool isWired(const platform::NetworkAdapter &a)
{
    // Any one of the three signs is enough; "ethernet" matches in any case, "PCI" only in
    // capitals.
    return a.description.toLower().contains(QLatin1String("ethernet"))
           || a.description.contains(QLatin1String("PCI")) || a.type == platform::NetworkAdapter::Ethernet;
}

QString hexDigits(const QByteArray &bytes)
{
    // At most 12 lowercase digits without separators; fewer bytes give a shorter text.
    return QString::fromLatin1(bytes.left(6).toHex());
}
} // namespace

HardInfoManager::HardInfoManager(QObject *parent)
    : QObject(parent)
{
}

QString HardInfoManager::getLocalIp()
{
    const QList<platform::NetworkAdapter> adapters = platform::networkAdapters();
    QString wired, wireless;
    if (adapters.size() <= MaxAdapters) {
        for (const platform::NetworkAdapter &a : adapters) {
            // Adapters of virtual machines are passed over, since their addresses need not be
            // reachable from the local network.
            const QString desc = a.description.toLower();
            if (desc.contains(QLatin1String("vmware")) || desc.contains(QLatin1String("virtual")))
                continue;
            if (isWired(a)) {
                if (usable(a.ipv4)) {
                    wired = a.ipv4;
                    break;
                }
            } else if (a.type == platform::NetworkAdapter::Wireless && usable(a.ipv4)) {
                // No break here, because a wired adapter further down the list still takes
                // priority.
                wireless = a.ipv4;
            }
        }
    }
    if (!wired.isEmpty())
        return wired;
    if (!wireless.isEmpty())
        return wireless;
    debugPrintf("ip is NULL");
    return QString();
}

QStringList HardInfoManager::getLocalIpList()
{
    QStringList list;
    const QList<platform::NetworkAdapter> adapters = platform::networkAdapters();
    if (adapters.size() > MaxAdapters)
        return list;
    for (const platform::NetworkAdapter &a : adapters) {
        if (!isWired(a) && a.type != platform::NetworkAdapter::Wireless)
            continue;
        // A gateway is required here, unlike in getLocalIp(), which leaves out adapters with only
        // a local link.
        if (usable(a.ipv4) && !a.gateway.isEmpty() && a.gateway != QLatin1String("0.0.0.0"))
            list.append(a.ipv4);
    }
    return list;
}

QString HardInfoManager::getMacAddress() { return queryWifiMacAddress(); }

QString HardInfoManager::queryWifiMacAddress()
{
    QString result;
    const QList<platform::NetworkAdapter> adapters = platform::networkAdapters();
    for (const platform::NetworkAdapter &a : adapters) {
        const QString desc = a.description.toLower();
        // Leaves built-in Wi-Fi: USB sticks can be unplugged, and virtual or Wi-Fi Direct adapters
        // are not the card itself.
        if (a.type != platform::NetworkAdapter::Wireless || a.usb || desc.contains(QLatin1String("virtual"))
            || desc.contains(QLatin1String("direct")) || desc.contains(QLatin1String("vmware")))
            continue;
        debugPrintf("\tAdapter Name: \t%s\n", qPrintable(a.name));
        debugPrintf("\tAdapter Desc: \t%s\n", qPrintable(a.description));
        // Stands in until an adapter with a permanent address turns up, which replaces it and ends
        // the walk.
        result = hexDigits(a.currentMac);
        debugPrintf("\tAdapter current address: \t%s\n", qPrintable(result));
        if (a.permanentMac.size() >= 6) {
            result = insertMacSeparators(hexDigits(a.permanentMac));
            debugPrintf("\tAdapter origin mac address: \t%s\n", qPrintable(result));
            break;
        }
    }
    for (const QChar c : qAsConst(result)) {
        if (c != QLatin1Char('0')) {
            debugPrintf("MAC:%s", qPrintable(result));
            return result;
        }
    }
    // The same text that CrashInfor and the crash reporter use as their default.
    return QStringLiteral("UNKNOWN MAC");
}

QString HardInfoManager::insertMacSeparators(const QString &digits)
{
    QString text = digits;
    const int n = digits.size();
    // Twelve digits give lround(6.5) - 2 = 5 colons, and an empty text gives -1, so the loop does
    // not run.
    const int count = int(std::lround(n / 2.0 + 0.5)) - 2;
    int pos = 2;
    // Each step passes two digits and the colon just inserted: positions 2, 5, 8, 11 and 14 turn
    // "001122aabbcc" into "00:11:22:aa:bb:cc".
    for (int i = 0; i < count && pos <= text.size(); ++i, pos += 3)
        text.insert(pos, QLatin1Char(':'));
    return text;
}

QString HardInfoManager::getHostName() { return platform::localHostName(); }

QString HardInfoManager::getNetworkName()
{
    bool online = false;
    const QList<platform::NetworkConfiguration> configs = platform::activeNetworkConfigurations(&online);
    // The literal word "NULL", not a null string, so isEmpty() does not detect it.
    if (!online)
        return QStringLiteral("NULL");
    // Two passes, so that Wi-Fi wins over Ethernet whatever the order of the list.
    for (const platform::NetworkConfiguration &c : configs) {
        if (c.bearerTypeName == QLatin1String("WLAN"))
            return c.name;
    }
    for (const platform::NetworkConfiguration &c : configs) {
        if (c.bearerTypeName == QLatin1String("Ethernet"))
            return QStringLiteral("Ethernet");
    }
    return QStringLiteral("NULL");
}
