#pragma once
#include <QByteArray>
#include <QString>

// Wire format of the instance channel between copies of the client.
namespace instanceprotocol {

constexpr int BlockSize = 8;       // primary flag, 3 unused bytes, secondary count (LE)
constexpr int NameLength = 44;     // Base64 of a SHA-256 digest
constexpr char TypeNewInstance = 'N';
constexpr char TypeSecondary = 'S';
constexpr char TypeReconnect = 'R';

// SHA-256 over "SingleApplication" + "VornixScreenShareApp", Base64 with "/" as "_".
QString blockName();

// CRC-16/X-25 (reflected 0x1021, init 0xFFFF, final complement).
quint16 crc16x25(const QByteArray &data);

// The checksum as base-256 digits, most significant first, no leading zero digit;
// a digit d is written '0'+d below 10 and 'a'-10+d from 10, modulo 256.
QByteArray checksumText(quint16 crc);

// name, type, instance number (LE) and the checksum text of those bytes.
QByteArray initialRecord(const QString &name, char type, quint32 instanceNumber);

} // namespace instanceprotocol
