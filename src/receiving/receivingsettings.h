#pragma once
// Deployment settings of the receiving service, in Palvento.ini of the
// per-user data folder (group "receiver"):
//   rsaKeyFile      path of the RSA private key (PKCS#1 PEM), readable by the user only
//   hardwareAddress six bytes as "AA:BB:CC:DD:EE:FF"
//   listenAddress   IPv4 address the servers bind to (default 0.0.0.0, every address)
//   coreLog         true routes the service core's log lines into the client's log
// Every call reads anew.

#include "receiving/service/raop_service.h"

#include <QByteArray>
#include <QString>

QString receivingSettingsPath();
// The PEM text of the key file, empty (and the reason logged) when it is
// missing, unreadable, readable by others or larger than a key can be.
QByteArray readReceiverKeyPem(const QString &path);
// Parses "AA:BB:CC:DD:EE:FF" (":" or "-" between bytes); false when malformed.
bool parseHardwareAddress(const QString &text, unsigned char out[6]);
raop_service_config readReceivingServiceConfig();
