/*
 * Turns the receiver group of the settings file into a raop_service_config. Bad values do not stop
 * the reading: each is logged and leaves an empty key, an unset address length or the default
 * listen address. The caller therefore has to check key_pem and hwaddr_len before relying on them.
 */
#include "receiving/receivingsettings.h"

#include "shell/logging/qslog.h"
#include "shell/settingsfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QSettings>
#include <QStringList>

#include <arpa/inet.h>
#include <atomic>

QString receivingSettingsPath()
{
    return settingsfiles::path(SettingsFile::Palvento);
}

// An empty result stands for each kind of failure; the checks run from cheap to costly and the
// file is opened last.
QByteArray readReceiverKeyPem(const QString &path)
{
    if (path.isEmpty()) {
        QLOG_WARN() << "receiving service: no key file set (receiver/rsaKeyFile)";
        return QByteArray();
    }
    QFileInfo info(path);
    if (!info.isFile()) {
        QLOG_WARN() << "receiving service: key file" << path << "not found";
        return QByteArray();
    }
    const QFile::Permissions open = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                    QFile::WriteOther | QFile::ExeOther;
    // The owner's bits are not looked at: mode 0600 passes, 0640 is refused for its group read
    // bit.
    if (info.permissions() & open) {
        QLOG_WARN() << "receiving service: key file" << path << "is accessible to other users; not used";
        return QByteArray();
    }
    QFile file(path);
    // Exactly 65536 bytes are still accepted; the limit keeps a wrongly named large file out of
    // memory.
    if (info.size() > 64 * 1024 || !file.open(QIODevice::ReadOnly)) {
        QLOG_WARN() << "receiving service: key file" << path << "cannot be read";
        return QByteArray();
    }
    return file.readAll();
}

// Takes six parts of two characters in either case, so "0a-1B-2c-3D-4e-5F" passes and a part such
// as "A" fails. On failure `out` may already hold the leading bytes, so it counts only when true
// is returned.
bool parseHardwareAddress(const QString &text, unsigned char out[6])
{
    QString t = text.trimmed();
    t.replace(QLatin1Char('-'), QLatin1Char(':'));
    const QStringList parts = t.split(QLatin1Char(':'));
    if (parts.size() != 6)
        return false;
    for (int i = 0; i < 6; ++i) {
        bool ok = false;
        const uint v = parts[i].toUInt(&ok, 16);
        if (!ok || parts[i].size() != 2 || v > 255)
            return false;
        out[i] = static_cast<unsigned char>(v);
    }
    return true;
}

raop_service_config readReceivingServiceConfig()
{
    QSettings settings(receivingSettingsPath(), QSettings::IniFormat);
    raop_service_config config;
    const QString keyFile = settings.value(QStringLiteral("receiver/rsaKeyFile")).toString();
    const QString hw = settings.value(QStringLiteral("receiver/hardwareAddress")).toString();
    // The length is set on success alone and later serves as the sign that the address is valid.
    if (parseHardwareAddress(hw, config.hwaddr))
        config.hwaddr_len = 6;
    if (keyFile.isEmpty()) {
        // A feature this account has not set up, not a fault: said once a process.
        static std::atomic_bool said{false};
        if (!said.exchange(true))
            QLOG_INFO() << qPrintable(
                QStringLiteral("receiving service: not set up, so a receiver's screen cannot be shown on this PC; "
                               "to set it up, name the key file (receiver/rsaKeyFile)%1 in %2")
                    .arg(config.hwaddr_len == 6 ? QString()
                                                : QStringLiteral(" and the hardware address (receiver/hardwareAddress)"),
                         QDir::toNativeSeparators(receivingSettingsPath())));
    } else {
        // A refused key file ends up as an empty string here, with the reason already logged.
        config.key_pem = readReceiverKeyPem(keyFile).toStdString();
        if (config.hwaddr_len != 6)
            QLOG_WARN() << "receiving service: receiver/hardwareAddress missing or malformed in"
                        << QDir::toNativeSeparators(receivingSettingsPath());
    }
    const QString listen = settings.value(QStringLiteral("receiver/listenAddress"), QStringLiteral("0.0.0.0")).toString();
    QHostAddress address;
    if (address.setAddress(listen) && address.protocol() == QAbstractSocket::IPv4Protocol) {
        // toIPv4Address gives host byte order, while this field is kept in network order.
        config.bind_address_be = htonl(address.toIPv4Address());
    } else {
        QLOG_WARN() << "receiving service: receiver/listenAddress" << listen << "is not an IPv4 address; using 0.0.0.0";
        config.bind_address_be = htonl(INADDR_ANY);
    }
    config.route_core_log = settings.value(QStringLiteral("receiver/coreLog"), false).toBool();
    return config;
}
