/*
 * Computes the names and bytes that copies of the client must agree on: the shared name, and the
 * opening record with its checksum. Changing a byte here stops differing copies from recognising
 * each other.
 */
#include "shell/single_instance/instanceprotocol.h"

#include <QCryptographicHash>
#include <QtEndian>

namespace instanceprotocol {

QString blockName()
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData("SingleApplication", 17);
    hash.addData("VornixScreenShareApp", 20);
    QString name = QString::fromLatin1(hash.result().toBase64());
    // The name also serves as a socket file name, where a slash would start a new folder.
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    return name;
}

quint16 crc16x25(const QByteArray &data)
{
    quint16 crc = 0xFFFF;
    for (const char ch : data) {
        crc ^= quint8(ch);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0x8408) : quint16(crc >> 1);
    }
    return quint16(~crc);
}

QByteArray checksumText(quint16 crc)
{
    QByteArray digits;
    quint16 c = crc;
    // Runs at least once, so 0 gives "0". For 2563 the digits are 10 and 3, giving "a3"; the text
    // is one or two bytes long.
    do {
        const int d = c % 256;
        digits.prepend(char(quint8(d < 10 ? '0' + d : 'a' - 10 + d)));
        c /= 256;
    } while (c != 0);
    return digits;
}

QByteArray initialRecord(const QString &name, char type, quint32 instanceNumber)
{
    QByteArray record = name.toLatin1();
    record.append(type);
    char number[4];
    qToLittleEndian(instanceNumber, number);
    record.append(number, 4);
    record.append(checksumText(crc16x25(record)));
    return record;
}

} // namespace instanceprotocol
